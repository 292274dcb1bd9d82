// The search levels against the default search: for each format and level,
// the mean PSNR over the images and the speed on one thread, as a table and,
// with --csv FILE, as rows for bench/levels_chart.py.
//
// Every level runs through ConvertTexture from 8-bit pixels on one thread,
// the level in a size-56 options record: what a caller gets. With --blocks
// the levels 1 up run the block routines instead, over the same images a row
// of tiles a call, the tiles gathered as a codec would (edge texels repeated
// past the image): the search alone, for profiling. Every row is timed in the same run, so the ratio to the
// default is the figure to read: the levels take turns pass by pass and each
// keeps its fastest pass. PSNR: per image, of the squared error averaged
// over the channels the format stores (R, G, B for colour, A for DXT5 alpha,
// R for the single channel, R and G for two channels); then the mean over the
// images. --image NAME keeps one image (its file name without ".png"), e.g.
// normal-brick alone, the kind of image the two-channel formats are for.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "bench_images.h"
#include "blocks/level_blocks.h"
#include "texcodec.h"
#include "texture_record.h"

namespace {

using texcodec_bench::BenchImage;
using texcodec::tools::ImageArgb8;
using texcodec::tools::TextureBytes;
using texcodec::tools::TextureRecord;

int Channel(uint32_t word, int c) { return static_cast<int>((word >> (c == 3 ? 24 : 16 - 8 * c)) & 0xFF); }

// Mean squared error of channel c.
double Mse(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int c) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = Channel(a[i], c) - Channel(b[i], c);
        sum += d * d;
    }
    return sum / static_cast<double>(a.size());
}

// PSNR of a mean squared error; an exact image counts as 99 dB so that the
// mean over the images stays finite.
double Psnr(double mse) { return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse); }

enum class Kind { kDxt1, kDxt5Colour, kDxt5Alpha, kSingle, kTwo };

struct FormatRow {
    const char* name;
    Kind kind;
    int32_t format;
    std::vector<int> channels;  // 0 R, 1 G, 2 B, 3 A
};

// The tiles of one row of blocks: tiles x 16 words, tile rows copied whole
// where the tile lies inside the image.
void GatherRow(const ImageArgb8& image, uint32_t by, std::vector<uint32_t>& tiles) {
    const uint32_t across = (image.width + 3) / 4;
    tiles.resize(static_cast<size_t>(across) * 16);
    for (int r = 0; r < 4; ++r) {
        const uint32_t y = std::min(4 * by + r, image.height - 1);
        const uint32_t* line = image.pixels.data() + static_cast<size_t>(y) * image.width;
        for (uint32_t bx = 0; bx < across; ++bx) {
            uint32_t* out = tiles.data() + bx * 16 + 4 * r;
            if (4 * bx + 4 <= image.width) {
                std::memcpy(out, line + 4 * bx, 16);
            } else {
                for (int c = 0; c < 4; ++c) out[c] = line[std::min(4 * bx + c, image.width - 1)];
            }
        }
    }
}

// A line's worth of one channel, kept between calls.
std::vector<uint8_t>& ChannelScratch() {
    static std::vector<uint8_t> scratch;
    return scratch;
}

// One byte channel (c: 0 red, 1 green, 3 alpha) of a gathered row.
void ChannelOf(const std::vector<uint32_t>& tiles, int c, std::vector<uint8_t>& values) {
    values.resize(tiles.size());
    const int shift = c == 3 ? 24 : 16 - 8 * c;
    for (size_t i = 0; i < tiles.size(); ++i) values[i] = static_cast<uint8_t>(tiles[i] >> shift);
}

// One byte channel of an image line: sixteen pixels an iteration where
// SSE2 is there.
void ChannelLine(const uint32_t* line, uint32_t width, int shift, uint8_t* out) {
    uint32_t x = 0;
#ifdef __SSE2__
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (; x + 16 <= width; x += 16) {
        __m128i q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x) + i), count),
                                 mask);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
    }
#endif
    for (; x < width; ++x) out[x] = static_cast<uint8_t>(line[x] >> shift);
}

// One byte channel of a row of tiles straight from the image: tiles x 16
// bytes, as a single-channel codec gathers them (the channel of each of the
// four lines taken first, edge texels repeated past the image).
void GatherChannelRow(const ImageArgb8& image, uint32_t by, int c, std::vector<uint8_t>& values) {
    const uint32_t across = (image.width + 3) / 4;
    const int shift = c == 3 ? 24 : 16 - 8 * c;
    values.resize(static_cast<size_t>(across) * 16);
    std::vector<uint8_t>& channel = ChannelScratch();
    channel.resize(static_cast<size_t>(across) * 4);
    for (int r = 0; r < 4; ++r) {
        const uint32_t y = std::min(4 * by + r, image.height - 1);
        const uint32_t* line = image.pixels.data() + static_cast<size_t>(y) * image.width;
        ChannelLine(line, image.width, shift, channel.data());
        for (uint32_t x = image.width; x < 4 * across; ++x) channel[x] = channel[image.width - 1];
        uint8_t* out = values.data() + 4 * r;
        for (uint32_t bx = 0; bx < across; ++bx) std::memcpy(out + bx * 16, channel.data() + 4 * bx, 4);
    }
}

void CompressLevel(const FormatRow& row, const ImageArgb8& image, int level, std::vector<uint8_t>& blocks,
                   std::vector<uint32_t>& tiles, std::vector<uint8_t>& values) {
    const uint32_t across = (image.width + 3) / 4, down = (image.height + 3) / 4;
    const size_t blockBytes = row.kind == Kind::kDxt1 || row.kind == Kind::kSingle ? 8 : 16;
    for (uint32_t by = 0; by < down; ++by) {
        uint8_t* out = blocks.data() + static_cast<size_t>(by) * across * blockBytes;
        const int n = static_cast<int>(across);
        switch (row.kind) {
            case Kind::kDxt1:
                GatherRow(image, by, tiles);
                texcodec::blocks::CompressColourBlocksLevel(tiles.data(), n, out, 8, level, true, false);
                break;
            case Kind::kDxt5Colour:
            case Kind::kDxt5Alpha:
                GatherRow(image, by, tiles);
                ChannelOf(tiles, 3, values);
                texcodec::blocks::CompressAlphaBlocksLevel(values.data(), n, out, 16, level);
                texcodec::blocks::CompressColourBlocksLevel(tiles.data(), n, out + 8, 16, level, false, false);
                break;
            case Kind::kSingle:
                GatherChannelRow(image, by, 0, values);
                texcodec::blocks::CompressAlphaBlocksLevel(values.data(), n, out, 8, level);
                break;
            case Kind::kTwo:
                GatherChannelRow(image, by, 0, values);
                texcodec::blocks::CompressAlphaBlocksLevel(values.data(), n, out, 16, level);
                GatherChannelRow(image, by, 1, values);
                texcodec::blocks::CompressAlphaBlocksLevel(values.data(), n, out + 8, 16, level);
                break;
        }
    }
}

// Through ConvertTexture on one thread; level 0 with no options record.
bool CompressApi(const FormatRow& row, ImageArgb8& image, int level, std::vector<uint8_t>& blocks) {
    Texture source = TextureRecord(image.width, image.height, FormatArgb8, image.pixels.data(),
                                   static_cast<uint32_t>(image.pixels.size() * 4));
    Texture destination =
        TextureRecord(image.width, image.height, row.format, blocks.data(), static_cast<uint32_t>(blocks.size()));
    CompressOptions options{};
    options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
    options.threads = 1;
    options.level = level;
    return ConvertTexture(&source, &destination, level == 0 ? nullptr : &options, nullptr, 0, 0) == ConvertOk;
}

struct Measure {
    double psnr;
    double mpix;
};

// One format at the given levels (0: the default through ConvertTexture).
// The levels take turns pass by pass, so that a machine busy with other work
// slows them alike; each keeps its fastest pass.
std::vector<Measure> Run(const FormatRow& row, std::vector<BenchImage>& images, const std::vector<int>& levels,
                         bool direct) {
    std::vector<std::vector<std::vector<uint8_t>>> blocks(levels.size(), std::vector<std::vector<uint8_t>>(images.size()));
    size_t pixels = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const ImageArgb8& image = images[i].image;
        for (auto& perLevel : blocks) perLevel[i].assign(TextureBytes(image.width, image.height, row.format), 0);
        pixels += image.pixels.size();
    }
    std::vector<uint32_t> tiles;
    std::vector<uint8_t> values;
    std::vector<double> best(levels.size(), std::numeric_limits<double>::infinity());
    double spent = 0;
    bool ok = true;
    for (int pass = 0; pass < 40 && (pass < 5 || spent < 6.0); ++pass) {
        for (size_t l = 0; l < levels.size(); ++l) {
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = 0; i < images.size(); ++i) {
                if (levels[l] != 0 && direct) CompressLevel(row, images[i].image, levels[l], blocks[l][i], tiles, values);
                else ok = CompressApi(row, images[i].image, levels[l], blocks[l][i]) && ok;
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[l] = std::min(best[l], s);
            spent += s;
        }
    }
    if (!ok) std::fprintf(stderr, "%s: a compression failed\n", row.name);
    std::vector<Measure> out;
    for (size_t l = 0; l < levels.size(); ++l) {
        double psnr = 0;
        for (size_t i = 0; i < images.size(); ++i) {
            const ImageArgb8& image = images[i].image;
            std::vector<uint32_t> decoded(image.pixels.size());
            Texture compressed = TextureRecord(image.width, image.height, row.format, blocks[l][i].data(),
                                               static_cast<uint32_t>(blocks[l][i].size()));
            Texture output = TextureRecord(image.width, image.height, FormatArgb8, decoded.data(),
                                           static_cast<uint32_t>(decoded.size() * 4));
            if (ConvertTexture(&compressed, &output, nullptr, nullptr, 0, 0) != ConvertOk)
                std::fprintf(stderr, "%s: decoding failed\n", row.name);
            double mse = 0;
            for (int c : row.channels) mse += Mse(image.pixels, decoded, c);
            psnr += Psnr(mse / static_cast<double>(row.channels.size()));
        }
        out.push_back({psnr / static_cast<double>(images.size()), static_cast<double>(pixels) / best[l] / 1e6});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string csvPath, only, imageName;
    int onlyLevel = -1;
    bool direct = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--csv") == 0 && i + 1 < argc) csvPath = argv[++i];
        else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) only = argv[++i];
        else if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) onlyLevel = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--blocks") == 0) direct = true;
        else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc) imageName = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--csv FILE] [--format NAME] [--level N] [--image NAME] [--blocks]\n",
                         argv[0]);
            return 2;
        }
    }
    std::vector<BenchImage> images = texcodec_bench::LoadBenchImages();
    if (!imageName.empty())
        images.erase(std::remove_if(images.begin(), images.end(),
                                    [&](const BenchImage& image) { return image.name != imageName; }),
                     images.end());
    if (images.empty()) {
        std::fprintf(stderr, "no images\n");
        return 1;
    }
    const FormatRow rows[] = {
        {"Dxt1", Kind::kDxt1, FormatDxt1, {0, 1, 2}},
        {"Dxt5Colour", Kind::kDxt5Colour, FormatDxt5, {0, 1, 2}},
        {"Dxt5Alpha", Kind::kDxt5Alpha, FormatDxt5, {3}},
        {"SingleChannel", Kind::kSingle, FormatSingleChannel, {0}},
        {"TwoChannel", Kind::kTwo, FormatTwoChannelRedFirst, {0, 1}},
    };
    FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv != nullptr) std::fprintf(csv, "format,level,psnr,mpix,ratio\n");
    std::printf("%zu images, one thread, %s\n\n", images.size(),
                direct ? "levels by the block routines (--blocks)" : "every level through ConvertTexture");
    std::printf("%-14s %5s %9s %9s %8s\n", "format", "level", "PSNR dB", "Mpix/s", "x default");
    for (const FormatRow& row : rows) {
        if (!only.empty() && only != row.name) continue;
        std::vector<int> levels = {0};
        for (int level = 1; level <= texcodec::blocks::kBlockLevelTop; ++level)
            if (onlyLevel <= 0 || level == onlyLevel) levels.push_back(level);
        const std::vector<Measure> measures = Run(row, images, levels, direct);
        for (size_t l = 0; l < levels.size(); ++l) {
            const Measure& m = measures[l];
            const double ratio = m.mpix / measures[0].mpix;
            std::printf("%-14s %5d %9.3f %9.2f %8.2f\n", row.name, levels[l], m.psnr, m.mpix, ratio);
            if (csv != nullptr)
                std::fprintf(csv, "%s,%d,%.4f,%.3f,%.4f\n", row.name, levels[l], m.psnr, m.mpix, ratio);
        }
        std::fflush(stdout);
        std::printf("\n");
    }
    if (csv != nullptr) std::fclose(csv);
    return 0;
}
