// Output files that appear whole or not at all: the content goes to a
// temporary file in the target's folder, which is renamed over the target
// only once it is complete. A failed or interrupted run leaves the target as
// it was (absent, or the previous complete file) and removes its temporary;
// SIGINT, SIGTERM and SIGHUP remove the temporaries still open before the
// process ends. Only SIGKILL or a crash can leave one behind, named
// ".NAME.XXXXXX" beside the target, never the target itself half-written.
#pragma once

#include <functional>
#include <string>

namespace texcodec_tools {

// Removes the open temporaries on SIGINT, SIGTERM and SIGHUP: blocks them in
// this thread (and so in every thread started later) and takes them on a
// thread of its own, which then ends the process as the signal would. Call
// once at start-up, before any other thread is started. Also records the
// umask, so that finished files get the usual permissions.
void InstallOutputCleanup();

class PendingOutput {
public:
    PendingOutput() = default;
    ~PendingOutput();  // removes the temporary unless Commit() succeeded
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the temporary beside target; false with a one-line reason in
    // *error when the folder cannot take it (which a caller can learn before
    // any long work).
    bool Open(const std::string& target, std::string* error);

    // Where the content is to be written (the temporary's path).
    const std::string& TemporaryPath() const { return temporary_; }

    // Renames the temporary over the target.
    bool Commit(std::string* error);

    // Removes the temporary (also done by the destructor).
    void Discard();

private:
    std::string target_;
    std::string temporary_;
};

}  // namespace texcodec_tools
