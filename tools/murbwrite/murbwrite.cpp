// murbwrite: writes a MURB container of patterned DXT1 levels, optionally
// broken on purpose, for examples and by-hand testing of texdump.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "dxt1_pattern.h"
#include "mipmaps.h"
#include "murb_writer.h"
#include "texcodec.h"

namespace {

using namespace texcodec::tools;

// Printed to stdout for --help and to stderr by Usage. It is plain text apart from kLongOptions,
// so a change to an option has to be made in both.
const char kUsage[] =
    "usage: murbwrite [options] OUTPUT.mrb\n"
    "       murbwrite --version     show the program's version\n"
    "  --size WxH          level-1 dimensions (default 64x40)\n"
    "  --levels N          levels per format (default: down to 1x1)\n"
    "  --header-version N  header version field (default 1); --version N says the same\n"
    "  --format TYPE       add a format record of this type; repeatable (default one of type 0)\n"
    "  --mipmap-count N    header mipmapCount, whatever the levels written\n"
    "  --format-count N    header formatCount, whatever the records written\n"
    "  --truncate BYTES    keep only the first BYTES bytes of the file\n"
    "Numbers are decimal.\n";

// Long-only options start at 256, above any character code, so they cannot collide with a short
// option letter. kHelp is 'h' itself, which brings -h and --help to the same case.
enum OptionCode {
    kHelp = 'h',
    kSize = 256,
    kLevels,
    kVersion,
    kHeaderVersion,
    kFormat,
    kMipmapCount,
    kFormatCount,
    kTruncate,
};

// A null flag pointer makes getopt_long return the entry's code, and the all-zero last entry ends
// the table.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"size", required_argument, nullptr, kSize},
    {"levels", required_argument, nullptr, kLevels},
    {"version", required_argument, nullptr, kVersion},
    {"header-version", required_argument, nullptr, kHeaderVersion},
    {"format", required_argument, nullptr, kFormat},
    {"mipmap-count", required_argument, nullptr, kMipmapCount},
    {"format-count", required_argument, nullptr, kFormatCount},
    {"truncate", required_argument, nullptr, kTruncate},
    {nullptr, 0, nullptr, 0},
};

// What the command line asked for. levels and formatTypes stay outside file because the level data
// depends on the final size; main builds file.formats once every option is read, so --levels may
// come before --size. An unset levels means the whole chain, which differs from an explicit 0.
struct Options {
    MurbFile file;
    std::optional<uint32_t> levels;
    std::vector<uint32_t> formatTypes;
    bool help = false;
};

// Splits at the first 'x', so "128x32" is parsed as "128" and "32". Both halves must parse before
// either output is written, so a failure leaves the earlier size in place.
bool ParseSize(const char* text, uint32_t* width, uint32_t* height, std::string* error) {
    const char* x = std::strchr(text, 'x');
    uint64_t w = 0, h = 0;
    if (x == nullptr || !ParseDecimal(std::string(text, x).c_str(), 1, UINT32_MAX, &w) ||
        !ParseDecimal(x + 1, 1, UINT32_MAX, &h)) {
        *error = std::string("--size needs WxH in decimal digits, both above 0, not '") + text + "'";
        return false;
    }
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

// Applies one parsed option; false means *error holds the reason. The first switch takes the
// options that don't fit the shared 32-bit number parsing, and the rest fall through to it. A
// repeated option overwrites its earlier value, except --format, which adds a record each time.
bool HandleOption(Options* options, int code, const char* value, std::string* error) {
    uint64_t number = 0;
    switch (code) {
        case kHelp: options->help = true; return true;
        case kSize: return ParseSize(value, &options->file.width, &options->file.height, error);
        // A byte count rather than a 32-bit header field, so it gets the full 64-bit range.
        case kTruncate:
            if (!ParseDecimalOption("--truncate", value, 0, UINT64_MAX, &number, error)) return false;
            options->file.truncateTo = number;
            return true;
        default: break;
    }
    // The last branch here and the default case below both stand for --format-count, so a new
    // numeric option needs its own entry in each.
    const char* name = code == kLevels        ? "--levels"
                       : code == kVersion     ? "--version"
                       : code == kHeaderVersion ? "--header-version"
                       : code == kFormat      ? "--format"
                       : code == kMipmapCount ? "--mipmap-count"
                                              : "--format-count";
    if (!ParseDecimalOption(name, value, 0, UINT32_MAX, &number, error)) return false;
    const uint32_t value32 = static_cast<uint32_t>(number);
    switch (code) {
        case kLevels: options->levels = value32; break;
        case kVersion:
        case kHeaderVersion: options->file.version = value32; break;
        case kFormat: options->formatTypes.push_back(value32); break;
        case kMipmapCount: options->file.mipmapCount = value32; break;
        default: options->file.formatCount = value32; break;
    }
    return true;
}

// Returns the exit status so that main can return the call directly. An empty problem prints the
// usage text alone.
int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "murbwrite: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.file.width = 64;
    options.file.height = 40;
    std::vector<std::string> operands;
    std::string error;
    // --version with a number sets the header field (scripts rely on it);
    // alone, it asks for the program's version.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // This has to come before the parser, because the option table gives --version a required
        // argument.
        std::printf("murbwrite (texcodec) %s\n", TexcodecVersionString());
        return 0;
    }
    const auto handle = [&options](int code, const char* value, std::string* problem) {
        return HandleOption(&options, code, value, problem);
    };
    if (!ParseCommandLine(argc, argv, "h", kLongOptions, handle, &operands, &error)) return Usage(error);
    // Checked before the operands, so --help needs no output name.
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (operands.size() > 1) return Usage("only one output file");
    if (operands.empty()) return Usage("");
    if (options.formatTypes.empty()) options.formatTypes.push_back(MurbFormatDxt1);

    MurbFile& file = options.file;
    // The default 64x40 gives 7 levels: 64x40, 32x20, 16x10, 8x5, 4x2, 2x1 and 1x1. With --levels
    // 0 each format gets an empty level list.
    const uint32_t levelCount = options.levels.value_or(MipLevelCount(file.width, file.height));
    for (uint32_t type : options.formatTypes) {
        MurbFormat format;
        format.formatType = type;
        for (uint32_t level = 1; level <= levelCount; ++level) {
            const uint32_t width = MipLevelSize(file.width, level), height = MipLevelSize(file.height, level);
            // The data is the DXT1 pattern whatever the record's type number says; a 64x40 level
            // is 16 by 10 blocks of 8 bytes, 1280 bytes.
            format.levels.push_back(MurbLevel{Dxt1PatternLevel(width, height), std::nullopt});
        }
        file.formats.push_back(std::move(format));
    }

    // The command line was valid by now, so a failure here prints its reason without the usage
    // text.
    if (!WriteMurbFile(operands[0], file, &error)) {
        std::fprintf(stderr, "murbwrite: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
