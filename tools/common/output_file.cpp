#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace texcodec::tools {
namespace {

// The temporaries that exist. The signals that end a run are blocked in every
// thread and taken by one thread of their own with sigwait, which removes
// these under the lock and keeps it until the process is gone. A temporary is
// created and registered under the same lock and never opened again by name,
// so none can appear once the clean-up has begun.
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
    openLock.lock();  // held until the end: nothing is created or renamed after this
    for (const std::string& path : OpenTemporaries()) unlink(path.c_str());
    // End the way the signal would have ended the process.
    std::signal(signalNumber, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

std::string Reason(const std::string& target, int error) { return "cannot write " + target + ": " + std::strerror(error); }

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What target finally names, through any symbolic links: its status in
// *info (st_mode 0 when nothing is there yet) and, for a regular file or
// nothing, in *path the name the temporary is to be renamed to.
bool Resolve(const std::string& target, std::string* path, struct stat* info, std::string* error) {
    *path = target;
    if (lstat(target.c_str(), info) != 0) {
        if (errno != ENOENT) {
            *error = Reason(target, errno);
            return false;
        }
        info->st_mode = 0;
        return true;
    }
    if (!S_ISLNK(info->st_mode)) return true;
    if (stat(target.c_str(), info) == 0) {
        if (!S_ISREG(info->st_mode)) return true;  // written through or refused for what it is
        char* real = realpath(target.c_str(), nullptr);
        if (real == nullptr) {
            *error = Reason(target, errno);
            return false;
        }
        *path = real;
        std::free(real);
        return true;
    }
    if (errno != ENOENT) {
        *error = Reason(target, errno);
        return false;
    }
    // A link that leads nowhere yet: the file is made where the last link of
    // the chain points, each relative to its link's folder.
    info->st_mode = 0;
    for (int links = 0; links < 40; ++links) {
        char link[PATH_MAX];
        const ssize_t length = readlink(path->c_str(), link, sizeof link);
        if (length < 0 && errno == EINVAL) return true;  // not a link: the end of the chain
        if (length < 0 && errno == ENOENT) return true;
        if (length < 0 || static_cast<size_t>(length) >= sizeof link) {
            *error = Reason(target, length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string next(link, static_cast<size_t>(length));
        *path = !next.empty() && next[0] == '/' ? next : FolderOf(*path) + next;
    }
    *error = Reason(target, ELOOP);
    return false;
}

bool IsWrittenThrough(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

}  // namespace

void InstallOutputCleanup() {
    const mode_t mask = umask(0);
    umask(mask);
    fileMode = 0666 & ~mask;
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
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
    std::string path;
    struct stat info;
    if (!Resolve(target, &path, &info, error)) return false;
    if (IsWrittenThrough(info.st_mode)) {
        // Through the links, as the system resolves them (/dev/stdout names
        // a pipe so). Blocks, for a FIFO, until a reader opens the other end.
        const int file = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (file < 0) {
            *error = Reason(target, errno);
            return false;
        }
        if (fstat(file, &info) != 0 || !IsWrittenThrough(info.st_mode)) {
            close(file);
            *error = "cannot write " + target + ": it changed from a FIFO or device while being opened";
            return false;
        }
        try {
            target_ = target;
        } catch (const std::bad_alloc&) {
            close(file);
            throw;
        }
        file_ = file;
        return true;
    }
    if (info.st_mode != 0 && !S_ISREG(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? Reason(target, EISDIR)
                                       : "cannot write " + target + ": not a regular file, FIFO or character device";
        return false;
    }
    const size_t slash = path.rfind('/');
    std::string pattern = FolderOf(path) + "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
    std::string name = target;  // copied before the file exists: nothing can fail once it does
    std::lock_guard<std::mutex> lock(openLock);
    const int file = mkostemp(&pattern[0], O_CLOEXEC);
    if (file < 0) {
        *error = "cannot create " + target + ": " + std::strerror(errno);
        return false;
    }
    try {
        OpenTemporaries().insert(pattern);
    } catch (const std::bad_alloc&) {
        unlink(pattern.c_str());
        close(file);
        throw;
    }
    fchmod(file, fileMode);
    target_ = std::move(name);
    replaced_ = std::move(path);
    temporary_ = std::move(pattern);
    file_ = file;
    return true;
}

bool PendingOutput::Write(const uint8_t* bytes, size_t count, std::string* error) {
    if (file_ < 0) {
        *error = "nothing to write to " + target_;
        return false;
    }
    while (count > 0) {
        const ssize_t written = write(file_, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            *error = Reason(target_, errno);
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool PendingOutput::Commit(std::string* error) {
    if (file_ < 0) {
        *error = "nothing to write to " + target_;
        return false;
    }
    const int closed = close(file_);
    const int closeError = errno;
    file_ = -1;
    if (closed != 0) {
        *error = Reason(target_, closeError);
        Discard();
        return false;
    }
    if (temporary_.empty()) return true;  // written straight through

    std::lock_guard<std::mutex> lock(openLock);
    // What the path names may have changed since Open: still only a regular
    // file (or nothing) is replaced.
    struct stat info;
    int reason = 0;
    if (lstat(replaced_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) reason = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
    if (reason == 0 && std::rename(temporary_.c_str(), replaced_.c_str()) != 0) reason = errno;
    if (reason != 0) {
        *error = reason == EEXIST ? "cannot write " + target_ + ": it is no longer a regular file"
                                  : Reason(target_, reason);
        unlink(temporary_.c_str());
    }
    OpenTemporaries().erase(temporary_);
    temporary_.clear();
    return reason == 0;
}

void PendingOutput::Discard() {
    if (file_ >= 0) {
        close(file_);
        file_ = -1;
    }
    if (temporary_.empty()) return;
    std::lock_guard<std::mutex> lock(openLock);
    unlink(temporary_.c_str());
    OpenTemporaries().erase(temporary_);
    temporary_.clear();
}

}  // namespace texcodec::tools
