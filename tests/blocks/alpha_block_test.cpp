#include <gtest/gtest.h>

#include <cstring>

#include "test_helpers.h"
#include "blocks/alpha_block.h"

namespace {

using namespace texcodec::blocks;

using texcodec_test::Bits;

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
            EXPECT_EQ(Bits(floats[i]), c.floatBits[i]) << "entry " << i;
        }
    }
}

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
    const uint8_t bytes[16] = {8, 9, 127, 128, 246, 247, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255};
    const uint8_t nibbles[16] = {0, 1, 7, 8, 14, 15, 15, 0, 0, 0, 0, 0, 0, 0, 0, 15};
    uint8_t block[8];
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
    EXPECT_EQ(block[1], 0x07);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(block[i], 0);
}

}  // namespace
