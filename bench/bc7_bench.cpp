// The eight-mode block encoder and decoder on the benchmark images, one
// thread: for each level, the mean over the images of the RGBA, RGB and
// alpha PSNR (alpha over the images that have alpha, the opaque ones checked
// to come back exact), the speed in Mpix/s and as a ratio to the default
// DXT1 search (both through ConvertTexture, taking turns in the same run), and how often
// each mode was chosen; then decoding speed in Gpix/s of the last level's
// blocks, tile by tile and by whole tile rows into images through each run
// decoder this processor has. Speeds are the best of a few rounds. Run:
// texcodec_bc7_bench [--csv FILE] [rounds] [level...], or
// texcodec_bc7_bench decode [rounds] for the decoding speeds alone, on
// fastest- and default-level blocks. --csv writes the levels as rows for
// bench/levels_chart.py (format Bc7, RGBA PSNR, speed as a multiple of the
// DXT1 default).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "bench_images.h"
#include "blocks/bc7_block.h"
#include "blocks/tile_rows_avx2.h"
#include "blocks/tile_rows_ssse3.h"
#include "core/bc7_search.h"
#include "texcodec.h"
#include "texture_record.h"

namespace {

using texcodec_bench::BenchImage;
using Clock = std::chrono::steady_clock;

// The image as tiles of 16 R, G, B, A texels, edge texels repeated.
std::vector<uint8_t> Tiles(const texcodec::tools::ImageArgb8& image) {
    const uint32_t across = (image.width + 3) / 4, down = (image.height + 3) / 4;
    std::vector<uint8_t> tiles(static_cast<size_t>(across) * down * 64);
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            uint8_t* tile = &tiles[(static_cast<size_t>(by) * across + bx) * 64];
            for (int k = 0; k < 16; ++k) {
                const uint32_t x = std::min(bx * 4 + k % 4, image.width - 1), y = std::min(by * 4 + k / 4, image.height - 1);
                const uint32_t word = image.pixels[static_cast<size_t>(y) * image.width + x];
                tile[4 * k] = static_cast<uint8_t>(word >> 16);
                tile[4 * k + 1] = static_cast<uint8_t>(word >> 8);
                tile[4 * k + 2] = static_cast<uint8_t>(word);
                tile[4 * k + 3] = static_cast<uint8_t>(word >> 24);
            }
        }
    }
    return tiles;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Psnr(double squared, double samples) {
    return squared == 0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

struct Prepared {
    const BenchImage* image;
    std::vector<uint8_t> tiles;
};

// Squared errors of the image's own texels (not the repeated edge ones).
void Errors(const Prepared& p, const std::vector<uint8_t>& decoded, double* rgb, double* alpha) {
    const uint32_t width = p.image->image.width, height = p.image->image.height, across = (width + 3) / 4;
    *rgb = 0, *alpha = 0;
    for (size_t t = 0; t < p.tiles.size() / 64; ++t) {
        const uint32_t bx = static_cast<uint32_t>(t % across), by = static_cast<uint32_t>(t / across);
        for (int k = 0; k < 16; ++k) {
            if (bx * 4 + k % 4 >= width || by * 4 + k / 4 >= height) continue;
            for (int c = 0; c < 4; ++c) {
                const double d = static_cast<double>(p.tiles[t * 64 + 4 * k + c]) - decoded[t * 64 + 4 * k + c];
                (c < 3 ? *rgb : *alpha) += d * d;
            }
        }
    }
}

// Seconds to compress every image through ConvertTexture on one thread:
// the DXT1 default search (level 0, no options record) or BC7 at a level
// (a size-56 record), the blocks kept in encoded (one vector an image) when
// it is given.
double ConvertSeconds(const std::vector<BenchImage>& images, int32_t format, int level,
                      std::vector<std::vector<uint8_t>>* encoded) {
    double total = 0;
    CompressOptions options{};
    options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
    options.threads = 1;
    options.level = level;
    std::vector<uint8_t> scratch;
    for (size_t i = 0; i < images.size(); ++i) {
        const BenchImage& entry = images[i];
        std::vector<uint32_t> pixels = entry.image.pixels;
        Texture source = texcodec::tools::TextureRecord(entry.image.width, entry.image.height, FormatArgb8, pixels.data(),
                                                       static_cast<uint32_t>(pixels.size() * 4));
        Texture destination = texcodec::tools::TextureRecord(entry.image.width, entry.image.height, format);
        std::vector<uint8_t>& blocks = encoded != nullptr ? (*encoded)[i] : scratch;
        blocks.assign(CalculateBufferSize(&destination), 0);
        destination.data = blocks.data();
        destination.dataSize = static_cast<uint32_t>(blocks.size());
        const Clock::time_point start = Clock::now();
        if (ConvertTexture(&source, &destination, level == 0 ? nullptr : &options, nullptr, 0, 0) != ConvertOk)
            std::abort();
        total += Seconds(start);
    }
    return total;
}


// Decoding speed in Gpix/s of blocks of level (encoded per image): tile by
// tile, and by whole tile rows into images through each run decoder this
// processor has. The decoders take turns within every round; each figure is
// the best round of ten passes.
void DecodeSpeeds(const std::vector<Prepared>& prepared, const std::vector<std::vector<uint8_t>>& encoded, int level,
                  int rounds, double pixels) {
    namespace blocks = texcodec::blocks;
    struct Way {
        const char* name;
        blocks::DecodeTileRow rows;  // null: tile by tile
    };
    std::vector<Way> ways = {{"tile by tile", nullptr}, {"tile rows", blocks::DecodeBc7TileRowBgra}};
    if (blocks::HasWideLanes()) ways.push_back({"tile rows, wide", blocks::DecodeBc7TileRowBgraWide});
    std::vector<double> best(ways.size(), std::numeric_limits<double>::infinity());
    double modes[9] = {}, blockCount = 0;
    for (const std::vector<uint8_t>& e : encoded)
        for (size_t t = 0; t < e.size(); t += 16, blockCount += 1) modes[e[t] == 0 ? 8 : __builtin_ctz(e[t])] += 1;
    std::vector<uint8_t> texels;
    for (int r = 0; r < rounds; ++r) {
        for (size_t w = 0; w < ways.size(); ++w) {
            double seconds = 0;
            for (size_t i = 0; i < prepared.size(); ++i) {
                const uint32_t across = (prepared[i].image->image.width + 3) / 4;
                const uint32_t down = (prepared[i].image->image.height + 3) / 4;
                const size_t pitch = static_cast<size_t>(across) * 16;
                texels.resize(pitch * 4 * down);
                const Clock::time_point start = Clock::now();
                for (int pass = 0; pass < 10; ++pass) {
                    if (ways[w].rows == nullptr) {
                        for (size_t t = 0; t < encoded[i].size() / 16; ++t)
                            blocks::DecodeBc7BlockBgra(&encoded[i][t * 16], &texels[t * 64]);
                    } else {
                        for (uint32_t by = 0; by < down; ++by)
                            ways[w].rows(&texels[by * 4 * pitch], pitch, &encoded[i][static_cast<size_t>(by) * across * 16],
                                         across);
                    }
                }
                seconds += Seconds(start);
            }
            best[w] = std::min(best[w], seconds);
        }
    }
    std::printf("decode of level %d blocks (modes 0..7:", level);
    for (int mode = 0; mode < 8; ++mode) std::printf(" %.1f", 100.0 * modes[mode] / blockCount);
    std::printf(" %%) into 8-bit B, G, R, A texels, Gpix/s:\n");
    for (size_t w = 0; w < ways.size(); ++w) std::printf("  %-16s %.3f\n", ways[w].name, 10 * pixels / best[w] / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    const char* csvPath = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--csv") == 0) {
        csvPath = argv[2];
        argv[2] = argv[0];
        argc -= 2, argv += 2;
    }
    // "decode" first: decoding speed only, on fastest- and default-level blocks.
    const bool decodeOnly = argc > 1 && std::strcmp(argv[1], "decode") == 0;
    if (decodeOnly) --argc, ++argv;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> levels;
    for (int i = 2; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
    if (levels.empty())
        for (int level = texcodec::kBc7FastestLevel; level <= texcodec::kBc7BestLevel; ++level) levels.push_back(level);

    const std::vector<BenchImage> images = texcodec_bench::LoadBenchImages();
    std::vector<Prepared> prepared;
    double pixels = 0;
    for (const BenchImage& entry : images) {
        prepared.push_back({&entry, Tiles(entry.image)});
        pixels += static_cast<double>(entry.image.width) * entry.image.height;
    }
    std::printf("%zu images, %.2f Mpix, %d rounds, one thread\n", images.size(), pixels / 1e6, rounds);

    std::vector<std::vector<uint8_t>> encoded(prepared.size());
    if (decodeOnly) levels.clear();

    // Every level and the DXT1 default take turns round by round, all
    // through ConvertTexture, so a machine busy with other work slows them
    // alike; each keeps its fastest round.
    double dxt1 = std::numeric_limits<double>::infinity();
    std::vector<double> bests(levels.size(), std::numeric_limits<double>::infinity());
    std::vector<std::vector<std::vector<uint8_t>>> byLevel(levels.size(), encoded);
    for (int r = 0; r < std::max(rounds, 1); ++r) {
        dxt1 = std::min(dxt1, ConvertSeconds(images, FormatDxt1, 0, nullptr));
        for (size_t l = 0; l < levels.size(); ++l)
            bests[l] = std::min(bests[l], ConvertSeconds(images, FormatBc7, levels[l], &byLevel[l]));
    }

    std::printf("DXT1 default search: %.2f Mpix/s; every level through ConvertTexture\n\n", pixels / dxt1 / 1e6);
    if (!levels.empty()) std::printf("level  RGBA dB   RGB dB  alpha dB   Mpix/s  x DXT1  modes 0..7 (%% of blocks)\n");

    FILE* csv = csvPath != nullptr && !levels.empty() ? std::fopen(csvPath, "w") : nullptr;
    if (csv != nullptr) std::fprintf(csv, "format,level,psnr,mpix,ratio\n");
    for (size_t l = 0; l < levels.size(); ++l) {
        const int level = levels[l];
        const double best = bests[l];
        encoded = byLevel[l];
        double rgba = 0, rgb = 0, alpha = 0, alphaImages = 0, blocks = 0, modes[9] = {};
        bool alphaExact = true;
        for (size_t i = 0; i < prepared.size(); ++i) {
            const size_t count = prepared[i].tiles.size() / 64;
            std::vector<uint8_t> decoded(count * 64);
            for (size_t t = 0; t < count; ++t) {
                texcodec::blocks::DecodeBc7Block(&encoded[i][t * 16], &decoded[t * 64]);
                int mode = 0;
                while (mode < 8 && (encoded[i][t * 16] >> mode & 1) == 0) ++mode;
                modes[mode] += 1;
            }
            blocks += static_cast<double>(count);
            double e3, ea;
            Errors(prepared[i], decoded, &e3, &ea);
            const double n = static_cast<double>(prepared[i].image->image.width) * prepared[i].image->image.height;
            const double ra = Psnr(ea, n);
            rgba += Psnr(e3 + ea, 4 * n);
            rgb += Psnr(e3, 3 * n);
            // Alpha PSNR over the images with alpha; the opaque ones must come
            // back exact.
            bool opaque = true;
            for (size_t t = 3; t < prepared[i].tiles.size(); t += 4) opaque = opaque && prepared[i].tiles[t] == 255;
            if (opaque) {
                alphaExact = alphaExact && std::isinf(ra);
            } else {
                alpha += ra;
                alphaImages += 1;
            }
        }
        const double m = static_cast<double>(prepared.size());
        std::printf("%5d  %7.3f  %7.3f  %8.3f  %7.2f  %6.3f ", level, rgba / m, rgb / m,
                    alphaImages > 0 ? alpha / alphaImages : std::numeric_limits<double>::infinity(), pixels / best / 1e6,
                    dxt1 / best);
        for (int mode = 0; mode < 8; ++mode) std::printf(" %4.1f", 100.0 * modes[mode] / blocks);
        std::printf("%s\n", alphaExact ? "" : "  (alpha not exact on an opaque image)");
        if (csv != nullptr)
            std::fprintf(csv, "Bc7,%d,%.4f,%.3f,%.4f\n", level, rgba / m, pixels / best / 1e6, dxt1 / best);
    }
    if (csv != nullptr) std::fclose(csv);
    if (!levels.empty()) std::printf("(alpha dB: mean over the images with alpha; every opaque image's alpha came back exact unless marked)\n");
    for (size_t i = 0; i < prepared.size() && !levels.empty(); ++i) std::printf("  %s: %ux%u\n", images[i].name.c_str(), images[i].image.width, images[i].image.height);

    if (decodeOnly) {
        // The decode section alone: encode the fastest and the default level
        // once (their mode mixes differ).
        for (int level : {texcodec::kBc7FastestLevel, texcodec::kBc7DefaultLevel}) {
            for (size_t i = 0; i < prepared.size(); ++i) {
                const size_t count = prepared[i].tiles.size() / 64;
                encoded[i].assign(count * 16, 0);
                for (size_t t = 0; t < count; ++t)
                    texcodec::blocks::CompressBc7Block(&prepared[i].tiles[t * 64], level, &encoded[i][t * 16]);
            }
            DecodeSpeeds(prepared, encoded, level, rounds, pixels);
        }
    } else {
        DecodeSpeeds(prepared, encoded, levels.back(), rounds, pixels);
    }
    return 0;
}
