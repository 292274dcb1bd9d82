// Colour blocks (8 bytes): two RGB 5:6:5 endpoints, then sixteen 2-bit
// indices, pixel k in bits 2k..2k+1 of the little-endian word at byte 4. A
// block whose colour0 is greater than its colour1 has four colours, any other
// three and transparent black. Encoder and decoder share the layout below.
#pragma once

#include <cstdint>

namespace texcodec {
namespace blocks {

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
// fourWide selects the four-wide search; allowThreeColour zero keeps the
// block four-colour. Float pixels (R, G, B, A, nominally 0..1) have their
// values 0 and 2 exchanged in place, and they stay exchanged.
void CompressColourBlockFloat(float* pixels, uint8_t* block, int pixelCount, uint8_t fourWide,
                              uint8_t allowThreeColour);
void CompressColourBlock(const uint32_t* pixels, uint8_t* block, int pixelCount, uint8_t fourWide,
                         uint8_t allowThreeColour);

// block: its first 32-bit word (colour0 | colour1 << 16) already packed. Orders
// the two endpoints so that a decoder reads the given mode (3 or 4) and writes
// the index word, bytes 4..7. Returns the unweighted error.
// pixels: sixteen groups of four floats whose values 0, 1, 2 are blue, green,
// red on the 0..255 scale.
float FinishColourBlockFloat(const float* pixels, uint8_t* block, int mode);
// pixels: sixteen words 0xAARRGGBB.
float FinishColourBlock(const uint32_t* pixels, uint8_t* block, int mode);

}  // namespace blocks
}  // namespace texcodec
