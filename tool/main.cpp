// texdump's entry point: runs the dump and turns its status into the exit status.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "dump.h"

namespace {

// Prints nothing for a null format and adds nothing to the text.
[[noreturn]] __attribute__((format(printf, 2, 3))) void Fatal(int status, const char* format, ...) {
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }
    std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    const texcodec::texdump::DumpStatus status = texcodec::texdump::RunDump(argc, argv);
    if (status.exitStatus != 0 || !status.message.empty()) {
        Fatal(status.exitStatus, status.message.empty() ? nullptr : "%s", status.message.c_str());
    }
    return 0;
}
