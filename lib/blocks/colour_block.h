// Colour blocks (8 bytes): two RGB 5:6:5 endpoints, then sixteen 2-bit
// indices, pixel k in bits 2k..2k+1 of the little-endian word at byte 4.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/block_bytes.h"

namespace texcodec {
namespace blocks {

// out: 16 float pixels (R, G, B, A), all written.
void DecodeColourBlockFloat(float* out, const uint8_t* block);
// out: 16 words 0xAARRGGBB, all written.
void DecodeColourBlock(uint32_t* out, const uint8_t* block);

// Decoding straight into an image, for the codecs' fast paths: the same
// words as DecodeColourBlock, its palette computed three channels at a time.
// Each channel sits in its own 21-bit lane of a 64-bit word (blue at bit 0,
// green at 21, red at 42), wide enough that sums and the multiply below never
// carry into the next lane.
TEXCODEC_ALWAYS_INLINE uint64_t SpreadColour565(uint32_t colour) {
    const uint64_t r5 = colour >> 11, g6 = (colour >> 5) & 63, b5 = colour & 31;
    return ((b5 << 3) | (b5 >> 2)) | ((g6 << 2) | (g6 >> 4)) << 21 | ((r5 << 3) | (r5 >> 2)) << 42;
}

// The low eight bits of each lane as an opaque pixel word.
TEXCODEC_ALWAYS_INLINE uint32_t GatherColourLanes(uint64_t lanes) {
    return 0xFF000000u | static_cast<uint32_t>((lanes & 0xFF) | (lanes >> 13 & 0xFF00) | (lanes >> 26 & 0xFF0000));
}

// (2a + b + 1) / 3 per lane: x * 683 >> 11 equals x / 3 (truncated) for every
// x up to 766, and x * 683 stays below 2^19.
TEXCODEC_ALWAYS_INLINE uint32_t ThirdOfLanes(uint64_t lanes) {
    constexpr uint64_t kOnes = 1 | uint64_t{1} << 21 | uint64_t{1} << 42;
    return GatherColourLanes((lanes + kOnes) * 683 >> 11);
}

// The palette words of DecodeColourBlock: index 3 is transparent black in
// three-colour mode (colour0 <= colour1).
TEXCODEC_ALWAYS_INLINE void BuildColourPalette(uint32_t* palette, const uint8_t* block) {
    const uint32_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
    const uint64_t e0 = SpreadColour565(c0), e1 = SpreadColour565(c1);
    palette[0] = GatherColourLanes(e0);
    palette[1] = GatherColourLanes(e1);
    // Both modes are computed and one is picked, without a branch that
    // blocks of mixed modes would mispredict.
    const bool fourColours = c0 > c1;
    const uint32_t twoThirds = ThirdOfLanes(2 * e0 + e1), oneThird = ThirdOfLanes(e0 + 2 * e1);
    // The midpoint carries no rounding term: 0 and 255 give 127.
    const uint32_t midpoint = GatherColourLanes((e0 + e1) >> 1);
    palette[2] = fourColours ? twoThirds : midpoint;
    palette[3] = fourColours ? oneThird : 0;
}

// The 16 words of one tile by 2-bit index, pixel (row r, column c) at
// rows + r * pitch + 4 * c.
TEXCODEC_ALWAYS_INLINE void StoreColourTile(uint8_t* rows, size_t pitch, const uint32_t* palette, uint32_t indices) {
    TEXCODEC_UNROLL
    for (int r = 0; r < 4; ++r)
        TEXCODEC_UNROLL
        for (int c = 0; c < 4; ++c) StoreWord(rows + r * pitch + 4 * c, palette[(indices >> (8 * r + 2 * c)) & 3]);
}

// DecodeColourBlock written straight into an image: tile row r goes to the
// four words at rows + r * pitch (any alignment).
TEXCODEC_ALWAYS_INLINE void DecodeColourBlockInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    uint32_t palette[4];
    BuildColourPalette(palette, block);
    StoreColourTile(rows, pitch, palette, LoadU32(block + 4));
}

}  // namespace blocks
}  // namespace texcodec
