// The eight-mode block encoder: tiles that come back within each level's
// bound (solid, two colours, gradients, alpha edges), the shape of a tile
// made of two gradients found at every level, the alpha rule (opaque
// tiles stay at 255, alpha 0 and 255 texels are kept), levels outside the
// range taken as the default, and a digest of the blocks of every level over
// crops of the real images. The digest test also runs on the portable,
// four-lane and eight-lane library copies, which must give the same bytes.
// TEXCODEC_PRINT_DIGESTS=1 prints a fresh table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blocks/bc7_block.h"
#include "block_digests.h"
#include "core/bc7_search.h"
#include "core/bc7_tables.h"
#include "test_images.h"

namespace {

using texcodec::kBc7BestLevel;
using texcodec::kBc7DefaultLevel;
using texcodec::kBc7FastestLevel;
using texcodec::blocks::CompressBc7Block;
using texcodec::blocks::DecodeBc7Block;

#ifdef TEXCODEC_TEST_COPY
constexpr const char* kBackend = TEXCODEC_TEST_COPY " lanes";
#else
constexpr const char* kBackend = "default lanes";
#endif

struct Tile {
    uint8_t rgba[64];
};

// Largest channel difference and squared error over the tile after a round
// trip at level.
struct RoundTrip {
    int largest = 0;
    uint32_t squared = 0;
    uint8_t decoded[64];
};

RoundTrip Trip(const Tile& tile, int level) {
    uint8_t block[16];
    CompressBc7Block(tile.rgba, level, block);
    RoundTrip r;
    DecodeBc7Block(block, r.decoded);
    for (int i = 0; i < 64; ++i) {
        const int d = std::abs(static_cast<int>(r.decoded[i]) - tile.rgba[i]);
        if (d > r.largest) r.largest = d;
        r.squared += static_cast<uint32_t>(d * d);
    }
    return r;
}

Tile Fill(std::mt19937& random, int kind) {
    Tile t;
    std::uniform_int_distribution<int> byte(0, 255);
    const int a[4] = {byte(random), byte(random), byte(random), kind == 3 ? byte(random) : 255};
    const int b[4] = {byte(random), byte(random), byte(random), kind == 3 ? byte(random) : 255};
    const uint32_t pattern = static_cast<uint32_t>(random());
    for (int k = 0; k < 16; ++k) {
        for (int c = 0; c < 4; ++c) {
            int v = a[c];
            if (kind == 1) v = pattern >> k & 1 ? b[c] : a[c];                        // two colours
            if (kind == 2) v = a[c] + (b[c] - a[c]) * (k % 4 + k / 4) / 6;           // diagonal gradient
            if (kind == 3) v = c < 3 ? (k % 4 < 2 ? a[c] : b[c]) : (k % 4 < 2 ? 0 : 255);  // alpha edge
            t.rgba[4 * k + c] = static_cast<uint8_t>(v);
        }
    }
    return t;
}

TEST(Bc7Search, TilesComeBackWithinTheLevelsBound) {
    // Per kind of tile, the largest channel difference each level leaves on
    // 200 random tiles.
    struct Kind {
        const char* name;
        int bound[kBc7BestLevel];  // levels 1, 2, ...
    };
    const Kind kinds[] = {{"solid", {0, 0, 0, 0}}, {"two colours", {1, 1, 1, 1}}, {"gradient", {7, 3, 2, 2}},
                          {"alpha edge", {1, 1, 1, 1}}};
    std::mt19937 random(7);
    // Every value of every channel in a tile of one colour comes back exact.
    for (int v = 0; v < 256; ++v) {
        Tile tile;
        for (int k = 0; k < 16; ++k) {
            const uint8_t texel[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 7),
                                      static_cast<uint8_t>(v % 3 == 0 ? 255 : v)};
            std::memcpy(tile.rgba + 4 * k, texel, 4);
        }
        for (int level = kBc7FastestLevel; level <= kBc7BestLevel; ++level)
            EXPECT_EQ(Trip(tile, level).largest, 0) << "value " << v << " level " << level;
    }
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind].name);
        for (int n = 0; n < 200; ++n) {
            const Tile tile = Fill(random, kind);
            for (int level = kBc7FastestLevel; level <= kBc7BestLevel; ++level) {
                const RoundTrip r = Trip(tile, level);
                EXPECT_LE(r.largest, kinds[kind].bound[level - 1]) << "level " << level << " tile " << n;
            }
        }
    }
}

TEST(Bc7Search, FindsTheShapeOfTwoGradients) {
    // Each subset of a two-subset shape a short gradient of its own colour,
    // far from the other's: only that shape fits both, and the levels that
    // rank shapes by their lines must find it (level 1 ranks by clustering,
    // which such tiles also suit, and is held to the same).
    for (int shape : {0, 5, 13, 20, 33, 47, 63}) {
        Tile tile;
        for (int k = 0; k < 16; ++k) {
            const int s = texcodec::bc7::SubsetOf(2, shape, k), step = 4 * (k % 4) + 2 * (k / 4);
            const int texel[4] = {s == 0 ? 200 + step : 30, s == 0 ? 40 : 180 + step, s == 0 ? 60 - step : 90 + step, 255};
            for (int c = 0; c < 4; ++c) tile.rgba[4 * k + c] = static_cast<uint8_t>(texel[c]);
        }
        for (int level = kBc7FastestLevel; level <= kBc7BestLevel; ++level) {
            const texcodec::Bc7Fields fields = texcodec::SearchBc7(tile.rgba, level);
            EXPECT_TRUE(fields.mode == 1 || fields.mode == 3) << "shape " << shape << " level " << level << " mode " << fields.mode;
            EXPECT_EQ(fields.shape, shape) << "level " << level;
            EXPECT_LE(Trip(tile, level).largest, 2) << "shape " << shape << " level " << level;
        }
    }
}

TEST(Bc7Search, KeepsOpaqueAlphaAndAlphaZeroAndFull) {
    // Noise tiles: opaque ones, and ones whose alphas mix 0, 255 and others.
    std::mt19937 random(255);
    for (int level = kBc7FastestLevel; level <= kBc7BestLevel; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        int broken = 0;
        for (int n = 0; n < 400; ++n) {
            Tile tile;
            for (int i = 0; i < 64; ++i) tile.rgba[i] = static_cast<uint8_t>(random());
            for (int k = 0; k < 16; ++k) {
                uint8_t& alpha = tile.rgba[4 * k + 3];
                if (n % 2 == 0) alpha = 255;
                else if (random() % 3 == 0) alpha = 0;
                else if (random() % 2 == 0) alpha = 255;
            }
            const RoundTrip r = Trip(tile, level);
            for (int k = 0; k < 16; ++k) {
                const uint8_t alpha = tile.rgba[4 * k + 3];
                if ((alpha == 0 || alpha == 255) && r.decoded[4 * k + 3] != alpha && ++broken <= 3)
                    ADD_FAILURE() << "tile " << n << " texel " << k << ": alpha " << int(alpha) << " decoded as "
                                  << int(r.decoded[4 * k + 3]);
            }
        }
        EXPECT_EQ(broken, 0);
    }
}

TEST(Bc7Search, LevelsOutsideTheRangeAreTheDefault) {
    std::mt19937 random(3);
    for (int n = 0; n < 20; ++n) {
        Tile tile;
        for (int i = 0; i < 64; ++i) tile.rgba[i] = static_cast<uint8_t>(random() % 64 + 96);
        uint8_t expected[16], block[16];
        CompressBc7Block(tile.rgba, kBc7DefaultLevel, expected);
        for (int level : {-1, 0, kBc7BestLevel + 1, 1000}) {
            CompressBc7Block(tile.rgba, level, block);
            EXPECT_EQ(std::memcmp(block, expected, 16), 0) << "level " << level;
        }
    }
}

// The 64 x 64 centre of each image, as R, G, B, A tiles in block order.
std::vector<Tile> CentreTiles(const texcodec::tools::ImageArgb8& image) {
    constexpr uint32_t kSize = 64;
    std::vector<Tile> tiles;
    if (image.width < kSize || image.height < kSize) return tiles;
    const uint32_t left = (image.width - kSize) / 2 & ~3u, top = (image.height - kSize) / 2 & ~3u;
    for (uint32_t by = 0; by < kSize / 4; ++by) {
        for (uint32_t bx = 0; bx < kSize / 4; ++bx) {
            Tile t;
            for (int k = 0; k < 16; ++k) {
                const uint32_t word = image.pixels[static_cast<size_t>(top + by * 4 + k / 4) * image.width + left + bx * 4 + k % 4];
                for (int c = 0; c < 4; ++c) t.rgba[4 * k + c] = texcodec_test::Channel(word, c);
            }
            tiles.push_back(t);
        }
    }
    return tiles;
}

struct DigestRow {
    const char* image;
    uint64_t digest[kBc7BestLevel];  // levels 1, 2, ...
};

// clang-format off
const DigestRow kDigests[] = {
    {"astronaut.png", {0x165b145452db7486ull, 0xbaab6128526fd6f2ull, 0xf7d29158efe0c26bull, 0xf400fad06e9d92b7ull}},
    {"coffee.png", {0x1e7426dfc85d3c39ull, 0x93da1b1d9e00f5aaull, 0xeaf12da1bd08e0a9ull, 0xa7835d51478715cdull}},
    {"game-scav.png", {0x17df34c6e6b187cfull, 0xbf6c90b0d0c84aeeull, 0x4f397c0614ae4c07ull, 0x7c8b2c2b6335f64cull}},
    {"horse-alpha.png", {0xe09c1ecfdebf2302ull, 0xbbbf6f74aec69923ull, 0x30fceb610ce1b17dull, 0x65c8392fbb5a253dull}},
    {"normal-brick.png", {0xc0e7b1dc7b4d6a51ull, 0x3a556fea25fcea73ull, 0x6c204202b8b713b3ull, 0xc53a5b50f9266983ull}},
    {"terrain-grass.png", {0x1be7f00fd276546aull, 0x267086a7b7af52b4ull, 0xf0a7cd4f5b729340ull, 0x5da6d9d8895814abull}},
    {"terrain-rock.png", {0x901a6d5ea11af4a3ull, 0xe0571f3c12f1e7bcull, 0x0b2a98ffbe902f69ull, 0xae93f24e089bf9a4ull}},
};
// clang-format on

TEST(Bc7Search, BlocksMatchTheDigestTable) {
    const bool print = std::getenv("TEXCODEC_PRINT_DIGESTS") != nullptr;
    int checked = 0;
    for (const DigestRow& row : kDigests) {
        const texcodec_test::NamedImage* named = texcodec_test::FindTestImage(row.image);
        if (named == nullptr) {
            std::printf("skipped: %s is not in %s\n", row.image, texcodec_test::TestImagesFolder().c_str());
            continue;
        }
        const std::vector<Tile> tiles = CentreTiles(named->image);
        uint64_t digest[kBc7BestLevel];
        for (int level = kBc7FastestLevel; level <= kBc7BestLevel; ++level) {
            uint64_t hash = texcodec_test::Fnv1a(nullptr, 0);
            for (const Tile& tile : tiles) {
                uint8_t block[16];
                CompressBc7Block(tile.rgba, level, block);
                hash = texcodec_test::Fnv1a(block, 16, hash);
            }
            digest[level - 1] = hash;
            if (!print) {
                EXPECT_EQ(hash, row.digest[level - 1]) << row.image << " level " << level << " on the " << kBackend;
            }
        }
        if (print) {
            std::printf("    {\"%s\", {", row.image);
            for (int level = kBc7FastestLevel; level <= kBc7BestLevel; ++level)
                std::printf("%s0x%016llxull", level == kBc7FastestLevel ? "" : ", ", static_cast<unsigned long long>(digest[level - 1]));
            std::printf("}},\n");
        }
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "none of the digest images is present";
}

}  // namespace
