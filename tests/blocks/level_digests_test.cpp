// Exactness of the search levels: the blocks of every level, for colour
// (four colours only, and with the three-colour mode), one-bit alpha and the
// single channel, digested over the centre crop of real images and compared
// with a table. The file is built three times, against the default library,
// the portable lanes and the SSE2 lanes without eight-lane routines, and the
// one table holds for all of them.
//
// TEXCODEC_PRINT_DIGESTS=1 prints a fresh table instead of running the tests:
//   TEXCODEC_PRINT_DIGESTS=1 build/tests/blocks/blocks_level_digests_test > tests/blocks/level_digests.inc
// (the runner's own lines go to the output too: keep only the comment and
// table lines, as the command below does)
//   ... | grep -E '^(//|    \{)'
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_digests.h"
#include "blocks/level_blocks.h"
#include "test_images.h"

namespace {

using texcodec_test::Fnv1a;

enum Kind { kColour4, kColour3, kPunchThrough, kRed, kAlpha };
const char* const kKindNames[] = {"kColour4", "kColour3", "kPunchThrough", "kRed", "kAlpha"};

struct LevelDigestRow {
    const char* image;
    int kind;
    int level;
    uint64_t digest;
};

const LevelDigestRow kTable[] = {
#include "level_digests.inc"
};

const char* const kImages[] = {"astronaut.png", "horse-alpha.png", "normal-brick.png"};

// The crop's tiles in block order, 16 words each.
std::vector<uint32_t> CropTiles(const texcodec::tools::ImageArgb8& image) {
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> crop = texcodec_test::CentreCrop(image, &width, &height);
    std::vector<uint32_t> tiles;
    for (uint32_t y = 0; y < height; y += 4)
        for (uint32_t x = 0; x < width; x += 4)
            for (int k = 0; k < 16; ++k) tiles.push_back(crop[static_cast<size_t>(y + k / 4) * width + x + k % 4]);
    return tiles;
}

uint64_t Digest(const std::vector<uint32_t>& tiles, int kind, int level) {
    namespace b = texcodec::blocks;
    const int n = static_cast<int>(tiles.size() / 16);
    std::vector<uint8_t> blocks(static_cast<size_t>(n) * 8);
    if (kind == kColour4 || kind == kColour3) {
        b::CompressColourBlocksLevel(tiles.data(), n, blocks.data(), 8, level, kind == kColour3, false);
    } else if (kind == kPunchThrough) {
        for (int t = 0; t < n; ++t) b::CompressPunchThroughBlock(tiles.data() + 16 * t, blocks.data() + 8 * t, level);
    } else {
        const int shift = kind == kRed ? 16 : 24;
        std::vector<uint8_t> values(tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i) values[i] = static_cast<uint8_t>(tiles[i] >> shift);
        b::CompressAlphaBlocksLevel(values.data(), n, blocks.data(), 8, level);
    }
    return Fnv1a(blocks.data(), blocks.size());
}

bool PrintRequested() {
    const char* print = std::getenv("TEXCODEC_PRINT_DIGESTS");
    return print != nullptr && std::strcmp(print, "1") == 0;
}

TEST(LevelDigests, EveryLevelOfEveryKindMatchesTheTable) {
#ifdef TEXCODEC_TEST_COPY
    SCOPED_TRACE(TEXCODEC_TEST_COPY " lanes");
#endif
    const bool print = PrintRequested();
    if (print)
        std::printf(
            "// Digests (FNV-1a 64) of the level blocks over the 128x128 centre crop of each image:\n"
            "// image, kind, level, digest.\n"
            "// Regenerate: TEXCODEC_PRINT_DIGESTS=1 build/tests/blocks/blocks_level_digests_test > "
            "tests/blocks/level_digests.inc\n");
    int checked = 0;
    for (const char* name : kImages) {
        const texcodec_test::NamedImage* image = texcodec_test::FindTestImage(name);
        if (image == nullptr) {
            std::fprintf(stderr, "%s is not in the images folder: its rows are skipped\n", name);
            continue;
        }
        const std::vector<uint32_t> tiles = CropTiles(image->image);
        for (int kind = kColour4; kind <= kAlpha; ++kind) {
            const int first = kind == kPunchThrough ? 0 : texcodec::blocks::kBlockLevelFastest;
            for (int level = first; level <= texcodec::blocks::kBlockLevelTop; ++level) {
                const uint64_t digest = Digest(tiles, kind, level);
                if (print) {
                    std::printf("    {\"%s\", %s, %d, 0x%016" PRIx64 "ull},\n", name, kKindNames[kind], level, digest);
                    continue;
                }
                bool found = false;
                for (const LevelDigestRow& row : kTable) {
                    if (std::strcmp(row.image, name) != 0 || row.kind != kind || row.level != level) continue;
                    found = true;
                    EXPECT_EQ(row.digest, digest) << name << " " << kKindNames[kind] << " level " << level;
                }
                EXPECT_TRUE(found || print) << "no row for " << name << " " << kKindNames[kind] << " level " << level;
                ++checked;
            }
        }
    }
    if (!print) {
        EXPECT_GT(checked, 0) << "no image of the table was found";
    }
}

}  // namespace
