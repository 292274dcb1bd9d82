#include <gtest/gtest.h>

#include <cstring>

#include "test_helpers.h"
#include "blocks/colour_block.h"

namespace {

using texcodec::blocks::DecodeColourBlock;
using texcodec::blocks::DecodeColourBlockFloat;

struct Block {
    uint8_t bytes[8];
};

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

TEST(DecodeColourBlock, IndexBitsFollowPixelOrder) {
    // Only pixel 9 (row 2, column 1) selects entry 1.
    const Block b = MakeBlock(0xFFFF, 0x0000, 1u << 18);
    uint32_t out[16];
    DecodeColourBlock(out, b.bytes);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], k == 9 ? 0xFF000000u : 0xFFFFFFFFu) << k;
}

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

TEST(DecodeColourBlockFloat, ScalesWidenedEndpointsByNearestFloatToOneOver255) {
    const Block b = MakeBlock(0x0800, 0x0020, 0);  // red 8; green 4
    float out[64];
    DecodeColourBlockFloat(out, b.bytes);
    EXPECT_EQ(out[0], 8.0f * 0x1.010102p-8f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[4 * 15 + 0], 8.0f * 0x1.010102p-8f);
    EXPECT_EQ(out[3], 1.0f);
}

}  // namespace
