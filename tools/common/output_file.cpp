#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace texcodec_tools {
namespace {

// The temporaries still open. The signals that end a run are blocked in every
// thread and taken by one thread of their own with sigwait, which removes
// these under the lock like any other code, so a temporary is never created
// or renamed half-way through the clean-up.
std::mutex openLock;
std::set<std::string>& OpenTemporaries() {
    static std::set<std::string> paths;
    return paths;
}
mode_t fileMode = 0644;

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signalNumber);
    return set;
}

[[noreturn]] void RemoveTemporariesOnSignal(sigset_t signals) {
    int signalNumber = SIGTERM;
    while (sigwait(&signals, &signalNumber) != 0) {
    }
    std::lock_guard<std::mutex> lock(openLock);
    for (const std::string& path : OpenTemporaries()) unlink(path.c_str());
    // End the way the signal would have ended the process.
    std::signal(signalNumber, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

}  // namespace

void InstallOutputCleanup() {
    const mode_t mask = umask(0);
    umask(mask);
    fileMode = 0666 & ~mask;
    const sigset_t signals = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread(RemoveTemporariesOnSignal, signals).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);  // no clean-up, but signals still end the run
    }
}

PendingOutput::~PendingOutput() { Discard(); }

bool PendingOutput::Open(const std::string& target, std::string* error) {
    Discard();
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::lock_guard<std::mutex> lock(openLock);
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        *error = "cannot create " + target + ": " + std::strerror(errno);
        return false;
    }
    OpenTemporaries().insert(pattern);
    fchmod(fd, fileMode);
    close(fd);
    target_ = target;
    temporary_ = pattern;
    return true;
}

bool PendingOutput::Commit(std::string* error) {
    if (temporary_.empty()) {
        *error = "nothing to write to " + target_;
        return false;
    }
    std::lock_guard<std::mutex> lock(openLock);
    const bool renamed = std::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!renamed) {
        *error = "cannot write " + target_ + ": " + std::strerror(errno);
        unlink(temporary_.c_str());
    }
    OpenTemporaries().erase(temporary_);
    temporary_.clear();
    return renamed;
}

void PendingOutput::Discard() {
    if (temporary_.empty()) return;
    std::lock_guard<std::mutex> lock(openLock);
    unlink(temporary_.c_str());
    OpenTemporaries().erase(temporary_);
    temporary_.clear();
}

}  // namespace texcodec_tools
