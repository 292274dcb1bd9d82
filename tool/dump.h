// texdump's program sequence as a callable function: it prints the report to
// standard output and hands every fatal condition back instead of exiting, so
// that files written for earlier levels stay and bitmaps are released.
#pragma once

#include <string>

namespace texcodec::texdump {

struct DumpStatus {
    int exitStatus = 0;
    // For standard error, printed as is (no newline added); empty when none.
    std::string message;
};

struct DumpOptions {
    // Off only where the decoded levels are not wanted (the fuzz target):
    // everything else, the bitmap included, runs as usual.
    bool saveBitmaps = true;
};

// argv[0] is the program name, argv[1] the container path.
DumpStatus RunDump(int argc, const char* const* argv, const DumpOptions& options = DumpOptions());

}  // namespace texcodec::texdump
