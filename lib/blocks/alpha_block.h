// Alpha blocks (8 bytes). Explicit: sixteen 4-bit values, pixel k in bits
// 4k..4k+3 of the little-endian 64-bit block. Interpolated: two 8-bit
// endpoints, then sixteen 3-bit indices, pixel k at bit 16 + 3k.
#pragma once

#include <cstdint>

#include "blocks/block_bytes.h"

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

// The palette entry that DecodeInterpolatedAlpha gives each pixel, packed
// 3 bits a pixel (pixel k at bit 3k): the block's indices, or all 0 when the
// endpoints are equal.
uint64_t InterpolatedAlphaIndices(const uint8_t* block);

// For decoding straight into an image: the palette entry that
// DecodeInterpolatedAlpha gives each pixel, 3 bits a pixel (pixel k at bit
// 3k): the block's indices, or all 0 when the endpoints are equal.
TEXCODEC_ALWAYS_INLINE uint64_t InterpolatedAlphaIndices(const uint8_t* block) {
    return block[0] == block[1] ? 0 : LoadU64(block) >> 16;
}

// BuildAlphaPalette's eight entries, each times scale (which places the
// byte within a pixel word, or repeats it).
TEXCODEC_ALWAYS_INLINE void BuildAlphaPaletteWords(uint32_t* words, const uint8_t* block, uint32_t scale) {
    const uint32_t a0 = block[0], a1 = block[1];
    words[0] = a0 * scale;
    words[1] = a1 * scale;
    if (a0 > a1) {
        TEXCODEC_UNROLL
        for (uint32_t i = 2; i < 8; ++i) words[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7 * scale;
    } else {
        TEXCODEC_UNROLL
        for (uint32_t i = 2; i < 6; ++i) words[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5 * scale;
        words[6] = 0;
        words[7] = 255 * scale;
    }
}

// Returns 0. Float values are narrowed by the library's unclamped rule.
int32_t EncodeExplicitAlphaFloat(const float* values, uint8_t* block);
int32_t EncodeExplicitAlpha(const uint8_t* values, uint8_t* block);

}  // namespace blocks
}  // namespace texcodec
