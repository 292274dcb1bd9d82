#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace texcodec_tools {
namespace {

// The temporaries still open, for the signal handler, which may only read
// plain memory and call unlink. A slot is claimed (kFilling), its path
// written, then published (kLive); the handler removes the live ones.
constexpr int kSlots = 256;
constexpr size_t kPathBytes = 4096;
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
std::atomic<int> slotState[kSlots];
char slotPath[kSlots][kPathBytes];
mode_t fileMode = 0644;

void RemoveLiveTemporaries(int signalNumber) {
    for (int i = 0; i < kSlots; ++i)
        if (slotState[i].load() == kLive) unlink(slotPath[i]);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

int ClaimSlot(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slotState[i].compare_exchange_strong(expected, kFilling)) {
            std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
            slotState[i].store(kLive);
            return i;
        }
    }
    return -1;  // more open outputs than slots: still correct, only not cleaned on a signal
}

void ReleaseSlot(int slot) {
    if (slot >= 0) slotState[slot].store(kFree);
}

}  // namespace

void InstallOutputCleanup() {
    const mode_t mask = umask(0);
    umask(mask);
    fileMode = 0666 & ~mask;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action = {};
        action.sa_handler = RemoveLiveTemporaries;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

PendingOutput::~PendingOutput() { Discard(); }

bool PendingOutput::Open(const std::string& target, std::string* error) {
    Discard();
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    // Blocked while the slot is filled, so that a signal never meets a
    // temporary that exists but is not listed yet.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, signalNumber);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    const int fd = mkstemp(&pattern[0]);
    if (fd >= 0) slot_ = ClaimSlot(pattern);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        *error = "cannot create " + target + ": " + std::strerror(errno);
        return false;
    }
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
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        *error = "cannot write " + target_ + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    ReleaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

void PendingOutput::Discard() {
    if (!temporary_.empty()) unlink(temporary_.c_str());
    ReleaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

}  // namespace texcodec_tools
