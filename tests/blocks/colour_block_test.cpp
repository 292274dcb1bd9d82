/*
 * Checks 8-byte colour blocks, two 5:6:5 endpoints followed by sixteen 2-bit indices, in both
 * directions. The decoders are held to hand-computed palettes, as packed words and as floats. The
 * finishing step, which takes endpoints already in the block, orders them for the wanted mode,
 * fills in the indices and returns the error, is then tested against those same palettes. Last
 * come the full compressors, through a decoding round trip and through pixel counts outside 0..16.
 * The small helpers at the top fix the byte order, low byte first, so expectations can be written
 * as whole words.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "test_helpers.h"
#include "blocks/colour_block.h"

namespace {

using texcodec::blocks::CompressColourBlock;
using texcodec::blocks::CompressColourBlockFloat;
using texcodec::blocks::DecodeColourBlock;
using texcodec::blocks::DecodeColourBlockFloat;
using texcodec::blocks::FinishColourBlock;
using texcodec::blocks::FinishColourBlockFloat;

// The top byte is widened to unsigned before its shift, since a byte of 128 or more moved up 24
// places does not fit a signed int.
uint32_t LoadWord(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void StoreWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Block {
    uint8_t bytes[8];
};

// Stores the endpoints exactly in the order given. The decoder reads the mode from that order, c0
// > c1 for four colours and anything else for three, so swapping the arguments changes the
// palette.
Block MakeBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    Block b;
    b.bytes[0] = c0 & 0xFF;
    b.bytes[1] = c0 >> 8;
    b.bytes[2] = c1 & 0xFF;
    b.bytes[3] = c1 >> 8;
    for (int i = 0; i < 4; ++i) b.bytes[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
    return b;
}

using texcodec_test::Bits;

// Indices 0xE4E4E4E4 read entries 0, 1, 2, 3 in every row.
constexpr uint32_t kEveryEntry = 0xE4E4E4E4;

// Words hold alpha in the top byte, then red, green and blue. In the widening case entry 2 has red
// (2 * 255 + 8 + 1) / 3 = 173 = 0xAD, and entry 3 has (255 + 2 * 8 + 1) / 3 = 90 = 0x5A. Entry 3
// of three-colour mode is 0, transparent black.
TEST(DecodeColourBlock, BuildsHandComputedPalettes) {
    struct Case {
        const char* name;
        uint16_t c0, c1;
        uint32_t palette[4];
    };
    const Case cases[] = {
        {"four-colour white to black", 0xFFFF, 0x0000, {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555}},
        {"three-colour midpoint truncates to 127", 0x0000, 0xFFFF, {0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F, 0}},
        {"equal endpoints select three-colour mode", 0x0000, 0x0000, {0xFF000000, 0xFF000000, 0xFF000000, 0}},
        // red 1 widens to 8, green 1 to 4, red 31 to 255; thirds round with +1.
        {"widening copies the top bits", 0xF820, 0x0800, {0xFFFF0400, 0xFF080000, 0xFFAD0300, 0xFF5A0100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Block b = MakeBlock(c.c0, c.c1, kEveryEntry);
        uint32_t out[16];
        DecodeColourBlock(out, b.bytes);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], c.palette[k % 4]) << "pixel " << k;
    }
}

// Pixel k owns bits 2k and 2k + 1 of the index word, so pixel 9 starts at bit 18. Exchanging rows
// and columns would light up pixel 6 instead.
TEST(DecodeColourBlock, IndexBitsFollowPixelOrder) {
    // Only pixel 9 (row 2, column 1) selects entry 1.
    const Block b = MakeBlock(0xFFFF, 0x0000, 1u << 18);
    uint32_t out[16];
    DecodeColourBlock(out, b.bytes);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], k == 9 ? 0xFF000000u : 0xFFFFFFFFu) << k;
}

// The three-colour midpoint tells the two decoders apart: it must be exactly 0.5 here, while the
// word decoder's truncated 127 would scale to about 0.498.
TEST(DecodeColourBlockFloat, InterpolatesInFloatWithoutIntegerRounding) {
    struct Case {
        const char* name;
        uint16_t c0, c1;
        uint32_t entryBits[4];  // colour channels of entries 0..3 (all equal per entry here)
        uint32_t alphaBits[4];
    };
    const Case cases[] = {
        {"four-colour", 0xFFFF, 0x0000, {0x3F800000, 0, 0x3F2AAAAB, 0x3EAAAAAB},
         {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}},
        {"three-colour", 0x0000, 0xFFFF, {0, 0x3F800000, 0x3F000000, 0}, {0x3F800000, 0x3F800000, 0x3F800000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Block b = MakeBlock(c.c0, c.c1, kEveryEntry);
        float out[64];
        DecodeColourBlockFloat(out, b.bytes);
        for (int k = 0; k < 16; ++k) {
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Bits(out[4 * k + ch]), c.entryBits[k % 4]) << k;
            EXPECT_EQ(Bits(out[4 * k + 3]), c.alphaBits[k % 4]) << k;
        }
    }
}

// Every index is 0, so only the first endpoint shows and the green of the second must not leak
// into out[1]. Red lands in out[0]: the float output is red first, whereas the words keep blue in
// the low byte.
TEST(DecodeColourBlockFloat, ScalesWidenedEndpointsByNearestFloatToOneOver255) {
    const Block b = MakeBlock(0x0800, 0x0020, 0);  // red 8; green 4
    float out[64];
    DecodeColourBlockFloat(out, b.bytes);
    EXPECT_EQ(out[0], 8.0f * 0x1.010102p-8f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[4 * 15 + 0], 8.0f * 0x1.010102p-8f);
    EXPECT_EQ(out[3], 1.0f);
}

// word0 is the endpoint pair before finishing, colour0 in its low half; mode is the number of
// colours the finished block must decode with.
struct FinishCase {
    const char* name;
    uint32_t word0;
    int mode;
    uint32_t row[4];  // repeated on all four rows
    uint32_t expectedWord0, expectedWord1;
};

// Decoder palettes: colour0 0xFFFF, colour1 0x0000 in four-colour mode give
// index 0 white, 1 black, 2 0xAA, 3 0x55 (row codes 0, 2, 3, 1 = 0x78);
// colour0 0x0000, colour1 0xFFFF in three-colour mode give 0 black, 1 white,
// 2 0x7F (row codes 0, 1, 2, 1 = 0x64).
const FinishCase kFinishCases[] = {
    {"mode 4 keeps colour0 > colour1", 0x0000FFFF, 4, {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000}, 0x0000FFFF,
     0x78787878},
    {"mode 4 exchanges colour0 < colour1", 0xFFFF0000, 4, {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000},
     0x0000FFFF, 0x78787878},
    {"mode 4 with colour0 == colour1 stays, every index 0", 0x12341234, 4,
     {0xFFFFFFFF, 0xFF000000, 0xFF123456, 0x00000000}, 0x12341234, 0},
    {"mode 3 keeps colour0 < colour1", 0xFFFF0000, 3, {0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F, 0xFFFFFFFF}, 0xFFFF0000,
     0x64646464},
    {"mode 3 exchanges colour0 > colour1", 0x0000FFFF, 3, {0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F, 0xFFFFFFFF},
     0xFFFF0000, 0x64646464},
};

TEST(FinishColourBlock, OrdersEndpointsForModeAndWritesIndices) {
    for (const FinishCase& c : kFinishCases) {
        SCOPED_TRACE(c.name);
        uint32_t pixels[16];
        for (int k = 0; k < 16; ++k) pixels[k] = c.row[k % 4];
        uint8_t block[8];
        // Only the endpoints are stored over this fill, so the index word starts as garbage and
        // has to be written whole. Indices must refer to the endpoints after any exchange, which
        // is why both orders of a pair expect the same index word.
        std::memset(block, 0xCD, sizeof block);
        StoreWord(block, c.word0);
        FinishColourBlock(pixels, block, c.mode);
        EXPECT_EQ(LoadWord(block), c.expectedWord0);
        EXPECT_EQ(LoadWord(block + 4), c.expectedWord1);
    }
}

TEST(FinishColourBlock, ReturnsUnweightedError) {
    uint32_t pixels[16];
    for (uint32_t& p : pixels) p = 0xFF010101;
    // Both endpoints are input and start out black, so each colour channel of each pixel is off by
    // 1. Alpha 255 adds nothing to the sum.
    uint8_t block[8] = {};
    EXPECT_EQ(Bits(texcodec::blocks::FinishColourBlock(pixels, block, 4)), Bits(48.0f));  // 16 x 3 x 1^2
}

TEST(FinishColourBlockFloat, MatchesWordPixelsOfTheSameColours) {
    const uint32_t row[4] = {0xFF102030, 0xFFF0E0D0, 0xFF808080, 0xFF2090F0};
    uint32_t words[16];
    float floats[16][4];
    for (int k = 0; k < 16; ++k) {
        words[k] = row[k % 4];
        // The float pixels use the words' channel order, blue first, and the 0..255 scale;
        // otherwise neither the indices nor the error could match bit for bit.
        for (int c = 0; c < 3; ++c) floats[k][c] = static_cast<float>((words[k] >> (8 * c)) & 0xFF);
        floats[k][3] = 1.0f;
    }
    // The stored endpoints are 0x8410 and 0xE75A, so mode 3 keeps them and mode 4 has to exchange
    // them.
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        uint8_t a[8] = {0x10, 0x84, 0x5A, 0xE7}, b[8] = {0x10, 0x84, 0x5A, 0xE7};
        const float errorA = FinishColourBlock(words, a, mode);
        const float errorB = FinishColourBlockFloat(&floats[0][0], b, mode);
        EXPECT_EQ(0, std::memcmp(a, b, 8));
        EXPECT_EQ(Bits(errorA), Bits(errorB));
    }
}

// The encoder packs what the decoder reads: a tile of two grid colours in
// each mode and both forms comes back exactly.
TEST(CompressColourBlock, DecoderReadsTheEncodedLayoutBack) {
    // 5:6:5 fields chosen so that the widened values are the colours.
    const uint32_t a = 0xFF00FF00 | 0x21 << 16 | 0x42, b = 0xFF000000 | 0xFF << 16 | 0x82 << 8 | 0x08;
    uint32_t tile[16];
    for (int k = 0; k < 16; ++k) tile[k] = (k * 7) % 3 == 0 ? a : b;
    for (texcodec::SearchWidth form : {texcodec::SearchWidth::kOneAtATime, texcodec::SearchWidth::kFourWide}) {
        for (uint8_t allowThreeColour : {0, 1}) {
            uint8_t block[8];
            CompressColourBlock(tile, block, 16, form, allowThreeColour);
            uint32_t decoded[16];
            DecodeColourBlock(decoded, block);
            // Comparing pixels rather than block bytes leaves the encoder free to choose the
            // endpoint order and mode. Alpha is compared too, so no pixel may take the transparent
            // entry.
            for (int k = 0; k < 16; ++k) EXPECT_EQ(decoded[k], tile[k]) << k;
        }
    }
}

// A count outside 0..16 is taken as the nearest of 0 and 16 by both forms,
// before any pixel is read or written: the float form exchanges red and blue
// of those pixels only, and its block is the clamped count's.
TEST(CompressColourBlockFloat, PixelCountIsClampedBeforeAnyPixelIsTouched) {
    // Eight pixels beyond the block's sixteen, so that an overrun stays inside the buffer and
    // shows up as exchanged channels.
    constexpr int kPixels = 24;
    std::vector<float> original(4 * kPixels);
    // 37 and 101 share no factor, so all 96 values differ and an exchange of red and blue is
    // visible in every pixel.
    for (int i = 0; i < 4 * kPixels; ++i) original[i] = static_cast<float>((i * 37) % 101) / 100.0f;
    for (int count : {-5, 0, 1, 16, 17, kPixels}) {
        SCOPED_TRACE(count);
        const int clamped = count < 0 ? 0 : (count > 16 ? 16 : count);
        // A separate copy, because the call changes its pixels in place and a second run on them
        // would start from exchanged channels.
        std::vector<float> expectedPixels = original;
        uint8_t expected[8];
        CompressColourBlockFloat(expectedPixels.data(), expected, clamped, texcodec::SearchWidth::kOneAtATime, 1);

        std::vector<float> pixels = original;
        uint8_t block[8];
        CompressColourBlockFloat(pixels.data(), block, count, texcodec::SearchWidth::kOneAtATime, 1);
        EXPECT_EQ(0, std::memcmp(block, expected, 8));
        for (int k = 0; k < kPixels; ++k) {
            const bool exchanged = k < clamped;
            EXPECT_EQ(Bits(pixels[4 * k]), Bits(original[4 * k + (exchanged ? 2 : 0)])) << "pixel " << k;
            EXPECT_EQ(Bits(pixels[4 * k + 2]), Bits(original[4 * k + (exchanged ? 0 : 2)])) << "pixel " << k;
        }
    }
    // No pixel at all is read past the sixteenth, whatever the count says.
    float tile[16][4] = {};
    uint8_t block[8];
    // Neither call has an expectation: the tile holds exactly sixteen pixels, so reading further
    // would leave the array. INT_MAX would also overflow arithmetic such as 4 * count if it came
    // before the clamp.
    CompressColourBlockFloat(&tile[0][0], block, INT_MAX, texcodec::SearchWidth::kOneAtATime, 1);
    CompressColourBlock(reinterpret_cast<const uint32_t*>(tile), block, INT_MAX, texcodec::SearchWidth::kOneAtATime, 1);
}

}  // namespace
