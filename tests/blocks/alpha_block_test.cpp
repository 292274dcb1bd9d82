/*
 * Pins two 8-byte alpha layouts, one with two endpoint bytes and sixteen 3-bit indices, the other
 * with sixteen 4-bit values, down to exact bytes and float bit patterns. Hand-computed palettes
 * come first, because the interpolated decoders give palette entries. Hand-built blocks then drive
 * the decoders, and the encoders are held to literal blocks, expected nibbles or what the decoder
 * reads back. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "test_helpers.h"
#include "blocks/alpha_block.h"

namespace {

using namespace texcodec::blocks;

using texcodec_test::Bits;

// The order of the endpoints picks the palette: alpha0 > alpha1 gives six blends in sevenths,
// otherwise four in fifths plus fixed 0 and 255. Bytes round to nearest, so entry 2 of 255 and 0
// is (6 * 255 + 3) / 7 = 219.
TEST(BuildAlphaPalette, EightAndSixValueModes) {
    struct Case {
        const char* name;
        uint8_t a0, a1;
        uint8_t bytes[8];
        uint32_t floatBits[8];
    };
    const Case cases[] = {
        {"eight values when alpha0 > alpha1", 255, 0, {255, 0, 219, 182, 146, 109, 73, 36},
         {0x3F800000, 0, 0x3F5B6DB8, 0x3F36DB6E, 0x3F124925, 0x3EDB6DB8, 0x3E924925, 0x3E124925}},
        {"six values plus 0 and 255 otherwise", 0, 255, {0, 255, 51, 102, 153, 204, 0, 255},
         {0, 0x3F800000, 0x3E4CCCCD, 0x3ECCCCCD, 0x3F19999A, 0x3F4CCCCD, 0, 0x3F800000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t block[8] = {c.a0, c.a1};
        uint8_t bytes[8];
        float floats[8];
        BuildAlphaPalette(bytes, block);
        BuildAlphaPaletteFloat(floats, block);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(bytes[i], c.bytes[i]) << "entry " << i;
            // Compared as bits because the last one counts: 0x3F5B6DB8 is one step above the float
            // nearest 6/7, so reordering the float arithmetic can fail here.
            EXPECT_EQ(Bits(floats[i]), c.floatBits[i]) << "entry " << i;
        }
    }
}

// Equal endpoints fall under the six-value rule, where index 7 would read 255. Expecting 100 means
// the decoders must treat this case apart from a plain palette lookup.
TEST(DecodeInterpolatedAlpha, EqualEndpointsIgnoreTheIndices) {
    const uint8_t block[8] = {100, 100, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // every index 7
    uint8_t out[16];
    float outF[16];
    DecodeInterpolatedAlpha(out, block);
    DecodeInterpolatedAlphaFloat(outF, block);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(out[k], 100);
        EXPECT_EQ(outF[k], 100.0f * 0x1.010102p-8f);
    }
}

// Pixel k's index starts at bit 16 + 3 * k, so pixel 5 owns bits 31 to 33. Each part is set alone:
// bit 31 gives index 1, bits 32 and 33 give index 6, which is (400 + 50 + 3) / 7 = 64.
TEST(DecodeInterpolatedAlpha, IndexFiveStraddlesBytesThreeAndFour) {
    // The top bit of byte 3 is the lowest bit of pixel 5's index.
    const uint8_t block[8] = {200, 10, 0, 0x80, 0, 0, 0, 0};
    uint8_t out[16];
    DecodeInterpolatedAlpha(out, block);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], k == 5 ? 10 : 200) << k;
    const uint8_t upper[8] = {200, 10, 0, 0, 0x03, 0, 0, 0};  // pixel 5 index 6
    DecodeInterpolatedAlpha(out, upper);
    EXPECT_EQ(out[5], (2 * 200 + 5 * 10 + 3) / 7);
    EXPECT_EQ(out[4], 200);
    EXPECT_EQ(out[6], 200);
}

TEST(DecodeInterpolatedAlpha, LastPixelUsesTheTopThreeBits) {
    // 0 < 255 selects the six-value palette, so index 7 is the fixed 255 and index 0 is alpha0.
    const uint8_t block[8] = {0, 255, 0, 0, 0, 0, 0, 0xE0};  // pixel 15 index 7
    uint8_t out[16];
    DecodeInterpolatedAlpha(out, block);
    EXPECT_EQ(out[15], 255);
    EXPECT_EQ(out[14], 0);
}

TEST(ExplicitAlpha, DecodesNibblesTimes17) {
    // Pixels 0..3 hold nibbles 0, 1, 8, 15.
    const uint8_t block[8] = {0x10, 0xF8, 0, 0, 0, 0, 0, 0xF0};
    uint8_t out[16];
    float outF[16];
    DecodeExplicitAlpha(out, block);
    DecodeExplicitAlphaFloat(outF, block);
    // The low nibble of a byte is the earlier pixel. Nibble 8 becomes 8 * 17 = 136, or 8/15 as a
    // float.
    const uint8_t expected[4] = {0, 17, 136, 255};
    const uint32_t expectedBits[4] = {0, 0x3D888889, 0x3F088889, 0x3F800000};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k], expected[k]);
        EXPECT_EQ(Bits(outF[k]), expectedBits[k]);
    }
    EXPECT_EQ(out[15], 255);
    EXPECT_EQ(out[14], 0);
}

TEST(ExplicitAlpha, EncodesToNearestNibble) {
    // Input pairs sit on either side of a rounding step: 8 / 17 is 0.47 and goes to 0, 9 / 17 is
    // 0.53 and goes to 1.
    const uint8_t bytes[16] = {8, 9, 127, 128, 246, 247, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255};
    const uint8_t nibbles[16] = {0, 1, 7, 8, 14, 15, 15, 0, 0, 0, 0, 0, 0, 0, 0, 15};
    uint8_t block[8];
    // A non-zero fill exposes an encoder that ORs nibbles into the block without clearing it.
    std::memset(block, 0xAA, 8);
    EncodeExplicitAlpha(bytes, block);
    for (int k = 0; k < 16; ++k) EXPECT_EQ((block[k / 2] >> (4 * (k % 2))) & 15, nibbles[k]) << k;
}

TEST(ExplicitAlpha, FloatEncodingNarrowsWithoutClamping) {
    float values[16] = {};
    values[0] = 0.5f;   // byte 128, nibble 8
    values[1] = 1.0f;   // byte 255, nibble 15
    values[2] = 1.5f;   // 383 keeps its low byte 127, nibble 7
    uint8_t block[8];
    EncodeExplicitAlphaFloat(values, block);
    EXPECT_EQ(block[0], 0xF8);
    // A clamp would turn 1.5 into 255 and this byte into 0x0F.
    EXPECT_EQ(block[1], 0x07);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(block[i], 0);
}

TEST(PackInterpolatedAlpha, DecoderReadsBackEveryIndex) {
    // Each pixel takes each index once over eight blocks, index 5's
    // straddling bits included.
    for (int shift = 0; shift < 8; ++shift) {
        uint8_t indices[16];
        for (int k = 0; k < 16; ++k) indices[k] = static_cast<uint8_t>((k + shift) % 8);
        uint8_t block[8];
        PackInterpolatedAlpha(0, 255, indices, block);
        uint8_t palette[8];
        // Built from the packed block itself, so the expected values follow the endpoints as the
        // packer stored them.
        BuildAlphaPalette(palette, block);
        uint8_t out[16];
        DecodeInterpolatedAlpha(out, block);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[1], 255);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], palette[indices[k]]) << shift << ", pixel " << k;
    }
}

TEST(CompressAlphaBlock, PacksIndexFiveAcrossBytesThreeAndFour) {
    struct PackCase {
        const char* name;
        std::vector<uint8_t> tile;
        std::vector<uint8_t> block;
    };
    std::vector<uint8_t> lowBitOnly(16, 200);
    lowBitOnly[5] = 10;  // index 1: bit 31 only
    // 0 and 255 have fixed entries in the six-value palette, so the endpoints expected below span
    // only the remaining values, 100 and 150.
    std::vector<uint8_t> allBits(16, 100);
    allBits[0] = 0;     // index 6
    allBits[5] = 255;   // index 7: bit 31 and bits 32, 33
    allBits[15] = 150;  // index 1 at bit 61
    const PackCase cases[] = {
        {"low bit of index 5 is the top bit of byte 3", lowBitOnly, {200, 10, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
        {"upper bits of index 5 open byte 4", allBits, {100, 150, 0x06, 0x80, 0x03, 0x00, 0x00, 0x20}},
    };
    for (const PackCase& c : cases) {
        for (texcodec::SearchWidth form : {texcodec::SearchWidth::kOneAtATime, texcodec::SearchWidth::kFourWide}) {
            SCOPED_TRACE(testing::Message() << c.name << ", form " << static_cast<int>(form));
            std::vector<uint8_t> block(8, 0xCD);
            CompressAlphaBlock(c.tile.data(), block.data(), kAlphaTileValues, kAlphaPrecisionBits, kAlphaExtraBits,
                               kAlphaUsePrecision, form);
            EXPECT_EQ(block, c.block);
        }
    }
}

TEST(CompressAlphaBlockFloat, WritesEveryByteForAnyInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> tiles[] = {
        {nan, 0.2f, 0.4f, 0.6f, 0.8f, -inf, 0.3f, 0.5f, 0.7f, inf, -50.0f, 60.0f, 0.1f, 0.9f, 1.3f, -0.3f},
        {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f},
    };
    for (const std::vector<float>& tile : tiles) {
        for (texcodec::SearchWidth form : {texcodec::SearchWidth::kOneAtATime, texcodec::SearchWidth::kFourWide}) {
            SCOPED_TRACE(static_cast<int>(form));
            // The same tile goes over opposite fills: a byte the encoder skipped would stay 0x00
            // in one and 0xFF in the other. Which block results is not checked.
            std::vector<uint8_t> zeros(8, 0x00), ones(8, 0xFF);
            CompressAlphaBlockFloat(tile.data(), zeros.data(), kAlphaTileValues, kAlphaPrecisionBits, kAlphaExtraBits,
                                    kAlphaUsePrecision, form);
            CompressAlphaBlockFloat(tile.data(), ones.data(), kAlphaTileValues, kAlphaPrecisionBits, kAlphaExtraBits,
                                    kAlphaUsePrecision, form);
            EXPECT_EQ(zeros, ones);
        }
    }
}

}  // namespace
