// murbwrite: writes a MURB container of patterned DXT1 levels, optionally
// broken on purpose, for examples and by-hand testing of texdump.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dxt1_pattern.h"
#include "mipmaps.h"
#include "murb_writer.h"

namespace {

const char kUsage[] =
    "usage: murbwrite [options] OUTPUT.mrb\n"
    "  --size WxH          level-1 dimensions (default 64x40)\n"
    "  --levels N          levels per format (default: down to 1x1)\n"
    "  --version N         header version field (default 1)\n"
    "  --format TYPE       add a format record of this type; repeatable (default one of type 0)\n"
    "  --mipmap-count N    header mipmapCount, whatever the levels written\n"
    "  --format-count N    header formatCount, whatever the records written\n"
    "  --truncate BYTES    keep only the first BYTES bytes of the file\n";

bool ParseU64(const char* text, uint64_t* value) {
    if (text == nullptr || *text == '\0' || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *value = parsed;
    return true;
}

bool ParseU32(const char* text, uint32_t* value) {
    uint64_t parsed = 0;
    if (!ParseU64(text, &parsed) || parsed > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseSize(const char* text, uint32_t* width, uint32_t* height) {
    const char* x = text != nullptr ? std::strchr(text, 'x') : nullptr;
    if (x == nullptr) return false;
    const std::string w(text, x);
    return ParseU32(w.c_str(), width) && ParseU32(x + 1, height) && *width > 0 && *height > 0;
}

int Usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "murbwrite: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace texcodec_tools;
    MurbFile file;
    file.width = 64;
    file.height = 40;
    std::optional<uint32_t> levels;
    std::vector<uint32_t> formatTypes;
    const char* output = nullptr;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        uint32_t number = 0;
        uint64_t bytes = 0;
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--size") {
            if (!ParseSize(value, &file.width, &file.height)) return Usage("--size needs WxH, both above 0");
        } else if (option == "--levels") {
            if (!ParseU32(value, &number)) return Usage("--levels needs a number");
            levels = number;
        } else if (option == "--version") {
            if (!ParseU32(value, &file.version)) return Usage("--version needs a number");
        } else if (option == "--format") {
            if (!ParseU32(value, &number)) return Usage("--format needs a number");
            formatTypes.push_back(number);
        } else if (option == "--mipmap-count") {
            if (!ParseU32(value, &number)) return Usage("--mipmap-count needs a number");
            file.mipmapCount = number;
        } else if (option == "--format-count") {
            if (!ParseU32(value, &number)) return Usage("--format-count needs a number");
            file.formatCount = number;
        } else if (option == "--truncate") {
            if (!ParseU64(value, &bytes)) return Usage("--truncate needs a number");
            file.truncateTo = bytes;
        } else if (option.size() > 1 && option[0] == '-') {
            return Usage(("unknown option " + option).c_str());
        } else {
            if (output != nullptr) return Usage("only one output file");
            output = argv[i];
            continue;
        }
        ++i;
    }
    if (output == nullptr) return Usage(nullptr);
    if (formatTypes.empty()) formatTypes.push_back(MurbFormatDxt1);

    const uint32_t levelCount = levels.value_or(MipLevelCount(file.width, file.height));
    for (uint32_t type : formatTypes) {
        MurbFormat format;
        format.formatType = type;
        for (uint32_t level = 1; level <= levelCount; ++level) {
            const uint32_t width = MipLevelSize(file.width, level), height = MipLevelSize(file.height, level);
            format.levels.push_back(MurbLevel{Dxt1PatternLevel(width, height), std::nullopt});
        }
        file.formats.push_back(std::move(format));
    }

    std::string error;
    if (!WriteMurbFile(output, file, &error)) {
        std::fprintf(stderr, "murbwrite: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
