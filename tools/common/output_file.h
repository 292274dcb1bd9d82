// Output files that appear whole or not at all: the content goes to a
// temporary file in the target's folder, which is renamed over the target
// only once it is complete. A failed or interrupted run leaves the target as
// it was (absent, or the previous complete file) and removes its temporary;
// SIGINT, SIGTERM and SIGHUP remove the temporaries still open before the
// process ends. Only SIGKILL or a crash can leave one behind, named
// ".NAME.XXXXXX" beside the target, never the target itself half-written.
//
// What the target path names decides how it is written:
//  - absent or a regular file: replaced whole as above;
//  - a symbolic link (or a chain of them): the file it leads to is replaced
//    whole, with the temporary beside that file; the link stays a link;
//  - a FIFO or a character device (a pipe, /dev/null, a terminal): written
//    straight through, no temporary, nothing renamed;
//  - anything else (a directory, a block device, a socket): refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace texcodec::tools {

// Removes the open temporaries on SIGINT, SIGTERM and SIGHUP: blocks them in
// this thread (and so in every thread started later) and takes them on a
// thread of its own, which then ends the process as the signal would. Also
// ignores SIGXFSZ and SIGPIPE, so that a write past the file-size limit or
// into a pipe nobody reads fails (EFBIG, EPIPE) and is reported like any
// other failed write, and records the umask, so that finished files get the
// usual permissions. Call once at start-up, before any other thread is
// started.
void InstallOutputCleanup();

class PendingOutput {
public:
    PendingOutput() = default;
    ~PendingOutput();  // removes the temporary unless Commit() succeeded
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Prepares target for writing: creates the temporary (or opens the FIFO
    // or device). False with a one-line reason in *error when the target
    // cannot be written, which a caller can so learn before any long work.
    bool Open(const std::string& target, std::string* error);

    // Appends bytes, through the file opened by Open (never opened again by
    // name). False with a one-line reason naming the target on failure.
    bool Write(const uint8_t* bytes, size_t count, std::string* error);

    // Closes the file and renames the temporary over the target.
    bool Commit(std::string* error);

    // Closes the file and removes the temporary (also done by the
    // destructor).
    void Discard();

private:
    std::string target_;     // as given, for messages
    std::string replaced_;   // the path the temporary is renamed to
    std::string temporary_;  // empty when written straight through
    int file_ = -1;
};

}  // namespace texcodec::tools
