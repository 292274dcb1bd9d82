// Alpha blocks (8 bytes). Explicit: sixteen 4-bit values, pixel k in bits
// 4k..4k+3 of the little-endian 64-bit block. Interpolated: two 8-bit
// endpoints, then sixteen 3-bit indices, pixel k at bit 16 + 3k.
#pragma once

#include <cstdint>

namespace texcodec {
namespace blocks {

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
