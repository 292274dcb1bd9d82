// Colour blocks (8 bytes): two RGB 5:6:5 endpoints, then sixteen 2-bit
// indices, pixel k in bits 2k..2k+1 of the little-endian word at byte 4. A
// block whose colour0 is greater than its colour1 has four colours, any other
// three and transparent black. Encoder and decoder share the layout below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/block_bytes.h"
#include "core/search_width.h"

namespace texcodec::blocks {

// The three fields of a 5:6:5 colour.
struct Colour565 {
    uint32_t red5, green6, blue5;
};

inline Colour565 UnpackColour565(uint32_t colour) { return {colour >> 11, (colour >> 5) & 63, colour & 31}; }

// From 8-bit channel values, keeping their top bits.
inline uint32_t PackColour565(uint32_t blue, uint32_t green, uint32_t red) {
    return (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3);
}

inline bool IsFourColourBlock(uint32_t colour0, uint32_t colour1) { return colour0 > colour1; }

// codes: sixteen 2-bit indices in tile order.
inline uint32_t PackColourIndices(const uint8_t* codes) {
    uint32_t word = 0;
    for (int k = 0; k < 16; ++k) word |= static_cast<uint32_t>(codes[k]) << (2 * k);
    return word;
}

inline uint32_t ColourIndex(uint32_t indices, int k) { return (indices >> (2 * k)) & 3; }

// out: 16 float pixels (R, G, B, A), all written.
void DecodeColourBlockFloat(float* out, const uint8_t* block);
// out: 16 words 0xAARRGGBB, all written.
void DecodeColourBlock(uint32_t* out, const uint8_t* block);

// Encode pixelCount (normally 16) pixels into one block, all 8 bytes written.
// A count below 0 counts as 0 (an all-zero block), one above 16 as 16; no
// pixel past that count is read. form chooses the search; allowThreeColour
// zero keeps the block four-colour. Float pixels (R, G, B, A, nominally
// 0..1) up to that count have their values 0 and 2 exchanged in place, and
// they stay exchanged.
void CompressColourBlockFloat(float* pixels, uint8_t* block, int pixelCount, SearchWidth form,
                              uint8_t allowThreeColour);
void CompressColourBlock(const uint32_t* pixels, uint8_t* block, int pixelCount, SearchWidth form,
                         uint8_t allowThreeColour);

// block: its first 32-bit word (colour0 | colour1 << 16) already packed. Orders
// the two endpoints so that a decoder reads the given mode (3 or 4) and writes
// the index word, bytes 4..7. Returns the unweighted error.
// pixels: sixteen groups of four floats whose values 0, 1, 2 are blue, green,
// red on the 0..255 scale.
float FinishColourBlockFloat(const float* pixels, uint8_t* block, int mode);
// pixels: sixteen words 0xAARRGGBB.
float FinishColourBlock(const uint32_t* pixels, uint8_t* block, int mode);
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

}  // namespace texcodec::blocks
