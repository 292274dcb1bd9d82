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

// Installs the signal handlers that remove live temporaries; call once at
// start-up, before any thread is started. Also records the process's umask,
// so that finished files get the usual permissions.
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
    int slot_ = -1;  // entry in the signal handler's list
};

}  // namespace texcodec_tools
