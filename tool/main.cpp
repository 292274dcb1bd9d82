// texdump's entry point: --help and --version, else the dump of one container.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dump.h"
#include "texcodec.h"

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
    // A file named --help or --version is still read as ./--help.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(
            "usage: texdump <file.mrb>\n"
            "\n"
            "Prints the header of a MURB texture container and, for every DXT1 mipmap\n"
            "level, its compressed and decoded bytes, and saves each level as a BMP file\n"
            "beside the input (<file.mrb>_<level>_<w>x<h>.bmp).\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("texdump (texcodec) %s\n", TexcodecVersionString());
        return 0;
    }
    const texcodec::texdump::DumpStatus status = texcodec::texdump::RunDump(argc, argv);
    if (status.exitStatus != 0 || !status.message.empty()) {
        Fatal(status.exitStatus, status.message.empty() ? nullptr : "%s", status.message.c_str());
    }
    return 0;
}
