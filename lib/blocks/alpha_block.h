// Alpha blocks (8 bytes). Explicit: sixteen 4-bit values, pixel k in bits
// 4k..4k+3 of the little-endian 64-bit block. Interpolated: two 8-bit
// endpoints, then sixteen 3-bit indices, pixel k at bit 16 + 3k (so pixel 5
// straddles bytes 3 and 4). Encoders and decoders share one description of
// each layout.
#pragma once

#include <cstdint>

namespace texcodec {
namespace blocks {

// What every caller of the interpolated-alpha encoder passes: a whole tile,
// 8 bits of endpoint precision, no extra bits, and the precision in use.
// Other precision arguments are treated as these.
constexpr int kAlphaTileValues = 16;
constexpr int kAlphaPrecisionBits = 8;
constexpr int kAlphaExtraBits = 0;
constexpr int kAlphaUsePrecision = 1;

// Interpolated block from the search: count values (taken as 0..16; pixels
// past it get index 0), all 8 bytes written. useSSE2 non-zero selects the
// four-wide search. Byte values are scaled by the nearest float to 1/255.
// Float values may be anything, NaN and infinities included.
void CompressAlphaBlockFloat(const float* values, uint8_t* block, int count, int precisionBits, int extraBits,
                             int usePrecision, uint8_t useSSE2);
void CompressAlphaBlock(const uint8_t* values, uint8_t* block, int count, int precisionBits, int extraBits,
                        int usePrecision, uint8_t useSSE2);

// Stores alpha0, alpha1 and the sixteen indices (low 3 bits of each).
void PackInterpolatedAlpha(uint8_t alpha0, uint8_t alpha1, const uint8_t* indices, uint8_t* block);

// Eight palette entries from bytes 0 and 1 of block: eight-value mode when
// alpha0 > alpha1, else six values plus 0 and 255 (0.0 and 1.0).
void BuildAlphaPalette(uint8_t* palette, const uint8_t* block);
void BuildAlphaPaletteFloat(float* palette, const uint8_t* block);

void DecodeInterpolatedAlphaFloat(float* out, const uint8_t* block);
void DecodeInterpolatedAlpha(uint8_t* out, const uint8_t* block);
void DecodeExplicitAlphaFloat(float* out, const uint8_t* block);
void DecodeExplicitAlpha(uint8_t* out, const uint8_t* block);

// Returns 0. Float values are narrowed by the library's unclamped rule.
int32_t EncodeExplicitAlphaFloat(const float* values, uint8_t* block);
int32_t EncodeExplicitAlpha(const uint8_t* values, uint8_t* block);

}  // namespace blocks
}  // namespace texcodec
