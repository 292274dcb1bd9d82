// mrbpack: compresses an image file with its mipmap chain into a MURB
// container (DXT1) or a DDS file (any of the thirteen block formats).
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dds_writer.h"
#include "image_io.h"
#include "mipmaps.h"
#include "murb_writer.h"
#include "texcodec.h"

namespace {

using texcodec_tools::ImageArgb8;

struct FormatName {
    const char* name;
    int32_t format;
};

const FormatName kFormatNames[] = {
    {"dxt1", FormatDxt1},
    {"dxt3", FormatDxt3},
    {"dxt5", FormatDxt5},
    {"dxt5-red-in-alpha", FormatDxt5RedInAlpha},
    {"dxt5-green-in-alpha", FormatDxt5GreenInAlpha},
    {"dxt5-green-in-alpha-blue-in-green", FormatDxt5GreenInAlphaBlueInGreen},
    {"dxt5-green-in-alpha-red-in-green", FormatDxt5GreenInAlphaRedInGreen},
    {"dxt5-blue-in-alpha", FormatDxt5BlueInAlpha},
    {"dxt5-red-in-alpha-no-blue", FormatDxt5RedInAlphaNoBlue},
    {"single-channel", FormatSingleChannel},
    {"two-channel-green-first", FormatTwoChannelGreenFirst},
    {"two-channel-red-first", FormatTwoChannelRedFirst},
    {"dxt5-two-channel", FormatDxt5TwoChannel},
};

const char kUsage[] =
    "usage: mrbpack [--format NAME] [--dds] [--levels N] <input image> <output.mrb|output.dds>\n"
    "\n"
    "Compresses an image (PNG, TGA, JPEG, BMP, ...) and its mipmap chain, each level\n"
    "half the size of the one before down to 1x1, box-filtered.\n"
    "\n"
    "  --format NAME  block format, dxt1 by default; a MURB container holds only dxt1\n"
    "  --dds          write a DDS file; an output name ending in .dds does the same\n"
    "  --levels N     store the first N levels (default: all, down to 1x1)\n"
    "  -h, --help     show this text\n"
    "\n"
    "Formats: dxt1, dxt3, dxt5, dxt5-red-in-alpha, dxt5-green-in-alpha,\n"
    "  dxt5-green-in-alpha-blue-in-green, dxt5-green-in-alpha-red-in-green,\n"
    "  dxt5-blue-in-alpha, dxt5-red-in-alpha-no-blue, single-channel,\n"
    "  two-channel-green-first, two-channel-red-first, dxt5-two-channel\n";

struct Options {
    int32_t format = FormatDxt1;
    std::string formatName = "dxt1";
    bool dds = false;
    uint32_t levels = 0;  // 0: the whole chain
    std::string input;
    std::string output;
    bool help = false;
};

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return strcasecmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

bool ParseFormat(const std::string& name, int32_t* format) {
    for (const FormatName& entry : kFormatNames) {
        if (strcasecmp(entry.name, name.c_str()) == 0) {
            *format = entry.format;
            return true;
        }
    }
    return false;
}

bool ParseLevels(const std::string& text, uint32_t* levels) {
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    *levels = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return *levels > 0;
}

bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        const bool takesValue = arg == "--format" || arg == "--levels";
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
        } else if (!takesValue && hasValue) {
            *error = arg + " takes no value";
            return false;
        }
        if (arg == "-h" || arg == "--help") {
            options->help = true;
        } else if (arg == "--dds") {
            options->dds = true;
        } else if (arg == "--format") {
            if (!ParseFormat(value, &options->format)) {
                *error = "unknown format '" + value + "' (see --help)";
                return false;
            }
            options->formatName = value;
        } else if (arg == "--levels") {
            if (!ParseLevels(value, &options->levels)) {
                *error = "--levels needs a whole number of at least 1, not '" + value + "'";
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + arg + " (see --help)";
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (options->help) return true;
    if (positional.size() != 2) {
        *error = "expected an input image and an output file (see --help)";
        return false;
    }
    options->input = positional[0];
    options->output = positional[1];
    if (EndsWithNoCase(options->output, ".dds")) options->dds = true;
    if (!options->dds && options->format != FormatDxt1) {
        *error = "a MURB container holds only dxt1, not " + options->formatName +
                 "; write a DDS file instead (--dds, or an output name ending in .dds)";
        return false;
    }
    return true;
}

// Progress over the whole chain, weighted by each level's share of the
// blocks, drawn as one overwritten line on standard error.
struct Progress {
    std::vector<double> levelBlocks;
    double totalBlocks = 0;
    double blocksBefore = 0;  // blocks of the levels already finished
    uint32_t level = 0;       // counted from 1
    int lastShown = -1;
};

void DrawProgress(Progress* progress, double levelFraction) {
    const double done = progress->blocksBefore + levelFraction * progress->levelBlocks[progress->level - 1];
    const int permille = static_cast<int>(1000.0 * done / progress->totalBlocks);
    const int shown = permille * 64 + static_cast<int>(progress->level);  // redraw on a new level too
    if (shown == progress->lastShown) return;
    progress->lastShown = shown;
    constexpr int kBarWidth = 32;
    const int filled = permille * kBarWidth / 1000;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\rlevel %2u/%zu [%s] %5.1f%%", progress->level, progress->levelBlocks.size(), bar,
                 static_cast<double>(permille) / 10.0);
    std::fflush(stderr);
}

bool ReportProgress(float percent, intptr_t user1, intptr_t /*user2*/) {
    DrawProgress(reinterpret_cast<Progress*>(user1), static_cast<double>(percent) / 100.0);
    return false;
}

Texture MakeTexture(uint32_t width, uint32_t height, int32_t format, uint8_t* data, uint32_t dataSize) {
    Texture t = {};
    t.size = TEXCODEC_TEXTURE_SIZE;
    t.width = width;
    t.height = height;
    t.pitch = 0;
    t.format = format;
    t.data = data;
    t.dataSize = dataSize;
    return t;
}

bool CompressLevel(ImageArgb8& level, uint32_t levelNumber, int32_t format, Progress* progress,
                   std::vector<uint8_t>* blocks, std::string* error) {
    Texture source = MakeTexture(level.width, level.height, FormatArgb8,
                                 reinterpret_cast<uint8_t*>(level.pixels.data()),
                                 static_cast<uint32_t>(level.pixels.size() * 4));
    Texture destination = MakeTexture(level.width, level.height, format, nullptr, 0);
    const uint32_t bytes = CalculateBufferSize(&destination);
    if (bytes == 0 || level.pixels.size() > UINT32_MAX / 4) {
        *error = "level " + std::to_string(levelNumber) + " (" + std::to_string(level.width) + "x" +
                 std::to_string(level.height) + ") is too large to compress";
        return false;
    }
    blocks->assign(bytes, 0);
    destination.data = blocks->data();
    destination.dataSize = bytes;
    const int32_t result = ConvertTexture(&source, &destination, nullptr, progress ? ReportProgress : nullptr,
                                          reinterpret_cast<intptr_t>(progress), 0);
    if (result != ConvertOk) {
        *error = "compressing level " + std::to_string(levelNumber) + " (" + std::to_string(level.width) + "x" +
                 std::to_string(level.height) + ") failed with result " + std::to_string(result);
        return false;
    }
    return true;
}

bool Run(const Options& options, std::string* error) {
    ImageArgb8 image;
    if (!texcodec_tools::LoadImageArgb8(options.input, image, *error)) return false;
    if (image.width == 0 || image.height == 0) {
        *error = "image has no pixels: " + options.input;
        return false;
    }
    const uint32_t fullCount = texcodec_tools::MipLevelCount(image.width, image.height);
    if (options.levels > fullCount) {
        *error = "--levels " + std::to_string(options.levels) + " is more than the " + std::to_string(fullCount) +
                 " levels of a " + std::to_string(image.width) + "x" + std::to_string(image.height) + " image";
        return false;
    }
    const uint32_t levelCount = options.levels != 0 ? options.levels : fullCount;
    std::vector<ImageArgb8> chain = texcodec_tools::BuildMipChain(image, levelCount);

    Progress progress;
    const bool showProgress = isatty(STDERR_FILENO) == 1;
    for (const ImageArgb8& level : chain) {
        const double blocks = static_cast<double>((level.width + 3) / 4) * static_cast<double>((level.height + 3) / 4);
        progress.levelBlocks.push_back(blocks);
        progress.totalBlocks += blocks;
    }

    std::vector<std::vector<uint8_t>> levels(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        progress.level = static_cast<uint32_t>(i + 1);
        if (showProgress) DrawProgress(&progress, 0.0);
        if (!CompressLevel(chain[i], progress.level, options.format, showProgress ? &progress : nullptr, &levels[i],
                           error)) {
            if (showProgress) std::fputc('\n', stderr);
            return false;
        }
        progress.blocksBefore += progress.levelBlocks[i];
    }
    if (showProgress) {
        DrawProgress(&progress, 0.0);
        std::fputc('\n', stderr);
    }

    if (options.dds)
        return texcodec_tools::WriteDdsFile(options.output, options.format, image.width, image.height, levels,
                                            error);
    texcodec_tools::MurbFile file;
    file.width = image.width;
    file.height = image.height;
    texcodec_tools::MurbFormat record;
    record.formatType = texcodec_tools::MurbFormatDxt1;
    for (std::vector<uint8_t>& level : levels) {
        texcodec_tools::MurbLevel chunk;
        chunk.data = std::move(level);
        record.levels.push_back(std::move(chunk));
    }
    file.formats.push_back(std::move(record));
    return texcodec_tools::WriteMurbFile(options.output, file, error);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseArguments(argc, argv, &options, &error)) {
        std::fprintf(stderr, "mrbpack: %s\n", error.c_str());
        return 1;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!Run(options, &error)) {
        std::fprintf(stderr, "mrbpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
