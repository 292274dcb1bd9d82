/*
 * Runs single 16-byte blocks through the DXT5 and DXT3 routines to check that alpha comes from the
 * first 8 bytes alone, and that a three-colour palette in the last 8 bytes brings in no
 * transparency of its own.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/format_routines.h"

namespace {

TEST(DecodeDxt5Block, AlphaHalfReplacesThreeColourTransparency) {
    // alpha0 = alpha1 = 128; colour half three-colour with every index 3.
    const uint8_t block[16] = {128, 128, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t out[16];
    texcodec::DecodeDxt5Tile(out, block);
    for (uint32_t p : out) EXPECT_EQ(p, 0x80000000u);
    float outF[64];
    texcodec::DecodeDxt5TileFloat(outF, block);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(outF[4 * k], 0.0f);
        EXPECT_EQ(outF[4 * k + 3], 128.0f * 0x1.010102p-8f);
    }
}

TEST(DecodeDxt3Block, OpaqueAlphaHalfMakesIndexThreeOpaqueBlack) {
    uint8_t block[16];
    std::memset(block, 0xFF, 8);
    // Each 0xE4 byte holds the indices 0, 1, 2, 3 from the low bits up. With colour0 below
    // colour1, index 2 is the midpoint 0x7F and index 3 is black.
    const uint8_t colour[8] = {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4};
    std::memcpy(block + 8, colour, 8);
    uint32_t out[16];
    texcodec::DecodeDxt3Tile(out, block);
    const uint32_t expected[4] = {0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F, 0xFF000000};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], expected[k % 4]) << k;
}

TEST(EncodeDxt3Block, AlphaHalfDependsOnAlphaOnly) {
    for (uint32_t alpha : {0x00u, 0xFFu}) {
        uint32_t pixels[16];
        // 15 * 0x0B1D07 is 0xA6B369, so the varying colour does not spill into the alpha byte.
        for (int k = 0; k < 16; ++k) pixels[k] = alpha << 24 | static_cast<uint32_t>(k * 0x0B1D07);
        uint8_t block[16];
        texcodec::EncodeDxt3Tile({texcodec::SearchWidth::kFourWide, 0, false}, pixels, block);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], alpha == 0 ? 0x00 : 0xFF);
    }
}

}  // namespace
