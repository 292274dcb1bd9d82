// The search levels at the block level: simple tiles decode within each
// level's bound, several tiles a call give the bytes of one tile a call,
// level 3 never loses to level 2 and the top level never loses to the
// default search, one-bit alpha keeps its promise, and float sources
// encode as their bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "block_digests.h"
#include "blocks/alpha_block.h"
#include "blocks/block_bytes.h"
#include "blocks/colour_block.h"
#include "blocks/level_blocks.h"
#include "buffers/little_endian.h"
#include "core/level_alpha.h"
#include "core/level_colour.h"
#include "test_images.h"

namespace {

namespace b = texcodec::blocks;
using texcodec::SearchWidth;

constexpr int kTop = b::kBlockLevelTop;

struct Tile {
    uint32_t words[16];
};

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t bl, uint32_t a = 255) { return a << 24 | r << 16 | g << 8 | bl; }

int Channel(uint32_t w, int c) { return static_cast<int>((w >> (8 * c)) & 0xFF); }

// Largest difference of red, green or blue between the tile and its decode.
int WorstColourError(const Tile& tile, const uint8_t* block) {
    uint32_t decoded[16];
    b::DecodeColourBlock(decoded, block);
    int worst = 0;
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(Channel(tile.words[k], c) - Channel(decoded[k], c)));
    return worst;
}

Tile Solid(uint32_t word) {
    Tile t;
    for (uint32_t& w : t.words) w = word;
    return t;
}

Tile TwoColours(uint32_t a, uint32_t c) {
    Tile t;
    for (int k = 0; k < 16; ++k) t.words[k] = (k * 5 + k / 4) % 3 == 0 ? a : c;
    return t;
}

// Sixteen steps from a to c, in a scrambled texel order.
Tile Gradient(uint32_t a, uint32_t c) {
    Tile t;
    for (int k = 0; k < 16; ++k) {
        const int s = (k * 7) % 16;
        uint32_t word = 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) {
            const int v = Channel(a, ch) + (Channel(c, ch) - Channel(a, ch)) * s / 15;
            word |= static_cast<uint32_t>(v) << (8 * ch);
        }
        t.words[k] = word;
    }
    return t;
}

// Words of 5:6:5 colours that decode to themselves.
uint32_t Exact565(uint32_t r5, uint32_t g6, uint32_t b5) {
    return Rgb(r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2);
}

TEST(LevelColour, SimpleTilesDecodeWithinTheLevelsBound) {
    // A solid colour comes back within 1 on every channel: some pair of
    // fields has its entry a third of the way within 1 of every value (the
    // nearest field alone can be 4 away); a tile of two neighbouring values
    // within 2; two decodable colours are exact; the gradient spans 96 per
    // channel, a sixth of it plus half a 5-bit step.
    struct Case {
        const char* name;
        Tile tile;
        int bound;
    };
    const Case cases[] = {
        {"black", Solid(Rgb(0, 0, 0)), 0},
        {"white", Solid(Rgb(255, 255, 255)), 0},
        {"odd solid", Solid(Rgb(13, 201, 77)), 1},
        {"grey solid", Solid(Rgb(129, 130, 131)), 1},
        {"flat normal", Solid(Rgb(128, 128, 255)), 1},
        {"nearly flat", TwoColours(Rgb(128, 128, 255), Rgb(129, 128, 254)), 2},
        {"two decodable colours", TwoColours(Exact565(3, 60, 17), Exact565(28, 5, 30)), 0},
        {"black and white", TwoColours(Rgb(0, 0, 0), Rgb(255, 255, 255)), 0},
        {"gradient", Gradient(Rgb(32, 64, 96), Rgb(128, 160, 192)), 20},
        {"falling gradient", Gradient(Rgb(200, 40, 120), Rgb(104, 136, 24)), 20},
    };
    for (const Case& c : cases)
        for (int level = b::kBlockLevelFastest; level <= kTop; ++level)
            for (bool three : {false, true}) {
                uint8_t block[8];
                b::CompressColourBlockLevel(c.tile.words, block, level, three);
                EXPECT_LE(WorstColourError(c.tile, block), c.bound)
                    << c.name << " level " << level << (three ? " three colours allowed" : "");
                // Four colours asked: colour0 above colour1, or one colour
                // everywhere (equal words, every code 0).
                const uint32_t c0 = texcodec::LoadU16(block), c1 = texcodec::LoadU16(block + 2);
                if (!three) {
                    EXPECT_TRUE(c0 > c1 || (c0 == c1 && texcodec::LoadU32(block + 4) == 0)) << c.name << " level " << level;
                }
            }
}

TEST(LevelAlpha, SimpleTilesDecodeWithinTheLevelsBound) {
    // A solid or two-valued tile is exact; a ramp over the whole range is
    // within half the spacing of eight levels (18.2) at every level; 0, 255
    // and values between (the six-value mode's tile) are exact from level 2.
    struct Case {
        const char* name;
        uint8_t values[16];
        int bound;
        int from;
    };
    Case cases[] = {
        {"zero", {}, 0, 1},       {"solid", {}, 0, 1}, {"two values", {}, 0, 1}, {"0 and 255", {}, 0, 1},
        {"ramp", {}, 18, 1},      {"0, 255 and 128", {}, 0, 2},
        {"0, 255, 100 and 120", {}, 0, 2},
    };
    for (int k = 0; k < 16; ++k) {
        cases[1].values[k] = 173;
        cases[2].values[k] = (k % 3) == 0 ? 40 : 201;
        cases[3].values[k] = (k % 5) == 0 ? 255 : 0;
        cases[4].values[k] = static_cast<uint8_t>(((k * 7) % 16) * 17);
        cases[5].values[k] = k % 4 == 0 ? 0 : (k % 4 == 1 ? 255 : 128);
        cases[6].values[k] = k % 4 == 0 ? 0 : (k % 4 == 1 ? 255 : (k % 4 == 2 ? 100 : 120));
    }
    for (const Case& c : cases)
        for (int level = c.from; level <= kTop; ++level) {
            uint8_t block[8], decoded[16];
            b::CompressAlphaBlockLevel(c.values, block, level);
            b::DecodeInterpolatedAlpha(decoded, block);
            int worst = 0;
            for (int k = 0; k < 16; ++k) worst = std::max(worst, std::abs(decoded[k] - c.values[k]));
            EXPECT_LE(worst, c.bound) << c.name << " level " << level;
        }
}

// The centre crop's tiles in block order.
std::vector<Tile> CropTiles(const char* name) {
    std::vector<Tile> tiles;
    const texcodec_test::NamedImage* image = texcodec_test::FindTestImage(name);
    if (image == nullptr) return tiles;
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> crop = texcodec_test::CentreCrop(image->image, &width, &height);
    for (uint32_t y = 0; y < height; y += 4)
        for (uint32_t x = 0; x < width; x += 4) {
            Tile t;
            for (int k = 0; k < 16; ++k) t.words[k] = crop[static_cast<size_t>(y + k / 4) * width + x + k % 4];
            tiles.push_back(t);
        }
    return tiles;
}

// Up to limit tiles of the whole image with texels of alpha both below 128
// and not, in image order.
std::vector<Tile> MixedAlphaTiles(const char* name, size_t limit) {
    std::vector<Tile> tiles;
    const texcodec_test::NamedImage* image = texcodec_test::FindTestImage(name);
    if (image == nullptr) return tiles;
    const texcodec::tools::ImageArgb8& im = image->image;
    for (uint32_t y = 0; y + 4 <= im.height && tiles.size() < limit; y += 4)
        for (uint32_t x = 0; x + 4 <= im.width && tiles.size() < limit; x += 4) {
            Tile t;
            int kept = 0;
            for (int k = 0; k < 16; ++k) {
                t.words[k] = im.pixels[static_cast<size_t>(y + k / 4) * im.width + x + k % 4];
                kept += (t.words[k] >> 24) >= 128 ? 1 : 0;
            }
            if (kept > 0 && kept < 16) tiles.push_back(t);
        }
    return tiles;
}

TEST(LevelColour, SeveralTilesACallGiveTheBytesOfOneTileACall) {
    const std::vector<Tile> tiles = CropTiles("coffee.png");
    ASSERT_GE(tiles.size(), 40u);
    for (int level = b::kBlockLevelFastest; level <= kTop; ++level)
        for (int count : {1, 3, 4, 5, 9, 23}) {
            // Into the colour halves of 16-byte blocks: the alpha halves stay.
            std::vector<uint8_t> together(static_cast<size_t>(count) * 16, 0xA5);
            b::CompressColourBlocksLevel(tiles[7].words, count, together.data() + 8, 16, level, true, false);
            std::vector<uint8_t> values(static_cast<size_t>(count) * 16), alphaTogether(static_cast<size_t>(count) * 8);
            for (int t = 0; t < count; ++t)
                for (int k = 0; k < 16; ++k) values[16 * t + k] = static_cast<uint8_t>(tiles[7 + t].words[k] >> 8);
            b::CompressAlphaBlocksLevel(values.data(), count, alphaTogether.data(), 8, level);
            for (int t = 0; t < count; ++t) {
                uint8_t alone[8], alphaAlone[8];
                b::CompressColourBlockLevel(tiles[7 + t].words, alone, level, true);
                EXPECT_EQ(0, std::memcmp(alone, together.data() + 16 * t + 8, 8)) << "level " << level << " tile " << t
                                                                                  << " of " << count;
                for (int i = 0; i < 8; ++i) EXPECT_EQ(0xA5, together[16 * t + i]) << "alpha half written";
                b::CompressAlphaBlockLevel(values.data() + 16 * t, alphaAlone, level);
                EXPECT_EQ(0, std::memcmp(alphaAlone, alphaTogether.data() + 8 * t, 8))
                    << "single channel, level " << level << " tile " << t << " of " << count;
            }
        }
}

TEST(LevelColour, LevelsOutsideTheRangeAreClampedIntoIt) {
    const std::vector<Tile> tiles = CropTiles("coffee.png");
    ASSERT_GE(tiles.size(), 8u);
    const int cases[][2] = {{-5, 1}, {0, 1}, {kTop + 1, kTop}, {1000, kTop}};
    for (const auto& c : cases) {
        uint8_t asked[8], clamped[8];
        b::CompressColourBlockLevel(tiles[5].words, asked, c[0], true);
        b::CompressColourBlockLevel(tiles[5].words, clamped, c[1], true);
        EXPECT_EQ(0, std::memcmp(asked, clamped, 8)) << "colour level " << c[0];
        uint8_t values[16];
        for (int k = 0; k < 16; ++k) values[k] = static_cast<uint8_t>(tiles[5].words[k] >> 8);
        b::CompressAlphaBlockLevel(values, asked, c[0]);
        b::CompressAlphaBlockLevel(values, clamped, c[1]);
        EXPECT_EQ(0, std::memcmp(asked, clamped, 8)) << "single-channel level " << c[0];
    }
}

texcodec::ColourLevelBlock FieldsOf(const uint8_t* block) {
    texcodec::ColourLevelBlock f;
    f.colour0 = texcodec::LoadU16(block);
    f.colour1 = texcodec::LoadU16(block + 2);
    f.indices = texcodec::LoadU32(block + 4);
    return f;
}

TEST(LevelTop, NeverLosesToTheDefaultSearchOnAnyTile) {
    for (const char* name : {"astronaut.png", "terrain-rock.png"}) {
        const std::vector<Tile> tiles = CropTiles(name);
        if (tiles.empty()) continue;
        uint64_t topTotal = 0, defaultTotal = 0;
        for (size_t t = 0; t < tiles.size(); t += 3) {
            const uint32_t* words = tiles[t].words;
            for (bool three : {false, true}) {
                uint8_t top[8], standard[8];
                b::CompressColourBlockLevel(words, top, kTop, three);
                b::CompressColourBlock(words, standard, 16, SearchWidth::kFourWide, three ? 1 : 0);
                const uint32_t topError = texcodec::ColourLevelBlockError(words, 0xFFFF, FieldsOf(top));
                const uint32_t defaultError = texcodec::ColourLevelBlockError(words, 0xFFFF, FieldsOf(standard));
                ASSERT_LE(topError, defaultError) << name << " tile " << t << (three ? " three colours" : "");
                topTotal += topError;
                defaultTotal += defaultError;
            }
            uint8_t values[16];
            for (int k = 0; k < 16; ++k) values[k] = static_cast<uint8_t>(words[k] >> 16);
            uint8_t top[8], standard[8];
            b::CompressAlphaBlockLevel(values, top, kTop);
            b::CompressAlphaBlock(values, standard, 16, b::kAlphaPrecisionBits, b::kAlphaExtraBits,
                                  b::kAlphaUsePrecision, SearchWidth::kFourWide);
            const texcodec::AlphaLevelBlock fTop = {{top[0], top[1]}, texcodec::LoadU64(top) >> 16};
            const texcodec::AlphaLevelBlock fStandard = {{standard[0], standard[1]}, texcodec::LoadU64(standard) >> 16};
            ASSERT_LE(texcodec::AlphaLevelBlockError(values, fTop), texcodec::AlphaLevelBlockError(values, fStandard))
                << name << " tile " << t << " single channel";
        }
        // The wider search finds better blocks, not only equal ones.
        EXPECT_LT(topTotal, defaultTotal) << name;
    }
}

// Level 3 refines from level 2's fit further than level 2 does and takes
// the cluster fits only where they are lower in error, so no tile comes out
// worse than at level 2; the photograph has tiles of every error, the few
// above 5000 among them.
TEST(LevelColour, LevelThreeNeverLosesToLevelTwoOnAnyTile) {
    const std::vector<Tile> tiles = CropTiles("astronaut.png");
    if (tiles.empty()) GTEST_SKIP() << "astronaut.png not found beside the project";
    uint64_t total[2] = {0, 0};
    int high = 0;
    for (size_t t = 0; t < tiles.size(); ++t) {
        const uint32_t* words = tiles[t].words;
        for (bool three : {false, true}) {
            uint8_t two[8], level3[8];
            b::CompressColourBlockLevel(words, two, 2, three);
            b::CompressColourBlockLevel(words, level3, 3, three);
            const uint32_t e2 = texcodec::ColourLevelBlockError(words, 0xFFFF, FieldsOf(two));
            const uint32_t e3 = texcodec::ColourLevelBlockError(words, 0xFFFF, FieldsOf(level3));
            ASSERT_LE(e3, e2) << "tile " << t << (three ? " three colours" : "");
            if (e2 < 5000) continue;
            ++high;
            total[0] += e2;
            total[1] += e3;
        }
    }
    ASSERT_GT(high, 0);
    // On the tiles of high error the cluster starts pay: 2 % less error than
    // level 2 on this crop, where level 3's sweeps alone reach 0.5 %.
    EXPECT_LT(total[1] * 100, total[0] * 99) << high << " tiles of error 5000 or more";
}

// Transparent texels decode to transparent black, the others opaque.
void ExpectPunchThrough(const Tile& tile, const uint8_t* block, const std::string& what) {
    uint32_t decoded[16];
    b::DecodeColourBlock(decoded, block);
    for (int k = 0; k < 16; ++k) {
        if ((tile.words[k] >> 24) < 128) EXPECT_EQ(0u, decoded[k]) << what << " texel " << k;
        else EXPECT_EQ(0xFFu, decoded[k] >> 24) << what << " texel " << k;
    }
}

TEST(LevelPunchThrough, TransparentTexelsDecodeWithAlphaZeroAndTheOthersOpaque) {
    // The image's own edge tiles, real colours with alpha patterns of every
    // density, and opaque tiles.
    std::vector<Tile> tiles = MixedAlphaTiles("horse-alpha.png", 100);
    ASSERT_FALSE(tiles.empty());
    const std::vector<Tile> opaque = CropTiles("coffee.png");
    ASSERT_GE(opaque.size(), 80u);
    for (size_t t = 0; t < 60; ++t) {
        Tile patterned = opaque[t];
        for (int k = 0; k < 16; ++k)
            if ((k * 7 + static_cast<int>(t)) % 16 < static_cast<int>(t % 15) + 1) patterned.words[k] &= 0x00FFFFFFu;
        tiles.push_back(patterned);
    }
    tiles.insert(tiles.end(), opaque.begin() + 60, opaque.begin() + 80);
    // A tile of every kind: mixed, nothing kept, one texel kept, and alpha
    // just either side of the threshold.
    Tile mixed = Gradient(Rgb(10, 200, 30), Rgb(250, 20, 90));
    for (int k = 0; k < 16; k += 3) mixed.words[k] &= 0x7FFFFFFFu;
    Tile none = Solid(Rgb(90, 90, 90, 127));
    Tile one = none;
    one.words[9] = Rgb(12, 34, 56, 128);
    tiles.push_back(mixed);
    tiles.push_back(none);
    tiles.push_back(one);
    int mixedTiles = 0;
    for (int level = 0; level <= kTop; ++level) {
        for (const Tile& tile : tiles) {
            uint8_t block[8];
            b::CompressPunchThroughBlock(tile.words, block, level);
            ExpectPunchThrough(tile, block, "level " + std::to_string(level));
            uint32_t kept = 0;
            for (int k = 0; k < 16; ++k) kept |= ((tile.words[k] >> 24) >= 128 ? 1u : 0u) << k;
            if (kept == 0xFFFF) {
                // Nothing to leave out: the plain block of the level.
                uint8_t plain[8];
                if (level == 0) b::CompressColourBlock(tile.words, plain, 16, SearchWidth::kFourWide, 1);
                else b::CompressColourBlockLevel(tile.words, plain, level, true);
                EXPECT_EQ(0, std::memcmp(plain, block, 8)) << "level " << level;
            } else if (kept != 0) {
                ++mixedTiles;
                EXPECT_LE(texcodec::LoadU16(block), texcodec::LoadU16(block + 2)) << "three colours, level " << level;
            }
        }
        if (level > 0) {
            // All the tiles in one call, groups mixing every kind: each
            // tile's block is its block alone.
            std::vector<uint32_t> words;
            for (const Tile& tile : tiles) words.insert(words.end(), tile.words, tile.words + 16);
            std::vector<uint8_t> together(tiles.size() * 8);
            b::CompressColourBlocksLevel(words.data(), static_cast<int>(tiles.size()), together.data(), 8, level, true,
                                         true);
            for (size_t t = 0; t < tiles.size(); ++t) {
                uint8_t alone[8];
                b::CompressPunchThroughBlock(tiles[t].words, alone, level);
                EXPECT_EQ(0, std::memcmp(alone, together.data() + 8 * t, 8)) << "level " << level << " tile " << t;
            }
        }
        // The one kept texel is matched to within the solid-colour bound.
        uint8_t block[8];
        uint32_t decoded[16];
        b::CompressPunchThroughBlock(one.words, block, level);
        b::DecodeColourBlock(decoded, block);
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(Channel(decoded[9], c) - Channel(one.words[9], c)), 4);
    }
    EXPECT_GE(mixedTiles, 5 * 62);
}

float ByteToFloat(uint32_t byte) { return static_cast<float>(byte) * texcodec_test::kByteToFloat; }

TEST(LevelFloat, FloatSourcesEncodeAsTheirBytes) {
    std::vector<Tile> tiles = CropTiles("horse-alpha.png");
    ASSERT_FALSE(tiles.empty());
    // Values outside 0..1 are clamped, NaN counts as 0: the last tile has
    // them in place of its zeros and ones.
    tiles.push_back(Gradient(Rgb(0, 0, 255), Rgb(255, 255, 0)));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<size_t> chosen;
    for (size_t t = 0; t + 1 < tiles.size(); t += 17) chosen.push_back(t);
    chosen.push_back(tiles.size() - 1);
    for (size_t t : chosen) {
        const Tile& tile = tiles[t];
        float pixels[64], values[16];
        for (int k = 0; k < 16; ++k) {
            const uint32_t w = tile.words[k];
            pixels[4 * k + 0] = ByteToFloat(w >> 16 & 0xFF);
            pixels[4 * k + 1] = ByteToFloat(w >> 8 & 0xFF);
            pixels[4 * k + 2] = ByteToFloat(w & 0xFF);
            pixels[4 * k + 3] = ByteToFloat(w >> 24);
        }
        if (t + 1 == tiles.size()) {
            for (int i = 0; i < 64; ++i) {
                if (pixels[i] == 0.0f) pixels[i] = i % 2 == 0 ? -0.5f : nan;
                else if (pixels[i] >= 1.0f) pixels[i] = i % 2 == 0 ? 1.5f : inf;
            }
        }
        for (int k = 0; k < 16; ++k) values[k] = pixels[4 * k];
        uint8_t reds[16];
        for (int k = 0; k < 16; ++k) reds[k] = static_cast<uint8_t>(tile.words[k] >> 16);
        for (int level = b::kBlockLevelFastest; level <= kTop; ++level) {
            uint8_t fromFloat[8], fromBytes[8];
            for (bool three : {false, true}) {
                b::CompressColourBlockLevelFloat(pixels, fromFloat, level, three);
                b::CompressColourBlockLevel(tile.words, fromBytes, level, three);
                EXPECT_EQ(0, std::memcmp(fromFloat, fromBytes, 8)) << "colour, tile " << t << " level " << level;
            }
            b::CompressPunchThroughBlockFloat(pixels, fromFloat, level);
            b::CompressPunchThroughBlock(tile.words, fromBytes, level);
            EXPECT_EQ(0, std::memcmp(fromFloat, fromBytes, 8)) << "one-bit alpha, tile " << t << " level " << level;
            b::CompressAlphaBlockLevelFloat(values, fromFloat, level);
            b::CompressAlphaBlockLevel(reds, fromBytes, level);
            EXPECT_EQ(0, std::memcmp(fromFloat, fromBytes, 8)) << "single channel, tile " << t << " level " << level;
        }
        // The default search's one-bit alpha from floats keeps the promise too.
        uint8_t block[8];
        b::CompressPunchThroughBlockFloat(pixels, block, 0);
        ExpectPunchThrough(tile, block, "float, level 0");
    }
}

}  // namespace
