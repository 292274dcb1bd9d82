// Alpha blocks (8 bytes). Explicit: sixteen 4-bit values, pixel k in bits
// 4k..4k+3 of the little-endian 64-bit block. Interpolated: two 8-bit
// endpoints, then sixteen 3-bit indices, pixel k at bit 16 + 3k (so pixel 5
// straddles bytes 3 and 4). Encoders and decoders share one description of
// each layout.
#pragma once

#include <cstdint>

#include "blocks/block_bytes.h"
#include "core/lane_choice.h"
#include "core/search_width.h"

#if TEXCODEC_LANES_SSE2
#include <emmintrin.h>
#endif

namespace texcodec::blocks {

// What every caller of the interpolated-alpha encoder passes: a whole tile,
// 8 bits of endpoint precision, no extra bits, and the precision in use.
// Other precision arguments are treated as these.
constexpr int kAlphaTileValues = 16;
constexpr int kAlphaPrecisionBits = 8;
constexpr int kAlphaExtraBits = 0;
constexpr int kAlphaUsePrecision = 1;

// Interpolated block from the search: count values (taken as 0..16; pixels
// past it get index 0), all 8 bytes written, by the search of the given form.
// Byte values are scaled by the nearest float to 1/255.
// Float values may be anything, NaN and infinities included.
void CompressAlphaBlockFloat(const float* values, uint8_t* block, int count, int precisionBits, int extraBits,
                             int usePrecision, SearchWidth form);
void CompressAlphaBlock(const uint8_t* values, uint8_t* block, int count, int precisionBits, int extraBits,
                        int usePrecision, SearchWidth form);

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

// For decoding straight into an image: the palette entry that
// DecodeInterpolatedAlpha gives each pixel, 3 bits a pixel (pixel k at bit
// 3k): the block's indices, or all 0 when the endpoints are equal.
TEXCODEC_ALWAYS_INLINE uint64_t InterpolatedAlphaIndices(const uint8_t* block) {
    return block[0] == block[1] ? 0 : LoadU64(block) >> 16;
}

// BuildAlphaPalette's eight entries computed side by side. Every entry of
// either mode is one formula, (w0 a0 + w1 a1 + r) / d with r < d, entries 0
// and 1 included (w0 = d, w1 = 0 gives a0). The quotients come from a high
// multiply: x * 9363 >> 16 is x / 7 for every x up to 1788, and x * 13108 >>
// 16 is x / 5 for every x up to 1022.
#if TEXCODEC_LANES_SSE2
TEXCODEC_ALWAYS_INLINE __m128i AlphaPaletteLanes(const uint8_t* block) {
    const __m128i a0 = _mm_set1_epi16(block[0]), a1 = _mm_set1_epi16(block[1]);
    // A branch, not both modes and a mask: that costs more than the blocks of
    // real images mispredict.
    if (block[0] > block[1]) {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a0, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                                                        _mm_mullo_epi16(a1, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
                                          _mm_set1_epi16(3));
        return _mm_mulhi_epu16(sum, _mm_set1_epi16(9363));
    }
    // Lane 6 comes out as 2 * 13108 >> 16 = 0; lane 7 is set to 255.
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a0, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                                    _mm_mullo_epi16(a1, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
                                      _mm_set1_epi16(2));
    return _mm_or_si128(_mm_mulhi_epu16(sum, _mm_set1_epi16(13108)), _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
}
#endif

// The eight entries as pixel words: each entry shifted left by shift, or,
// with repeated set, in all four bytes.
TEXCODEC_ALWAYS_INLINE void BuildAlphaPaletteWords(uint32_t* words, const uint8_t* block, int shift,
                                                   bool repeated = false) {
#if TEXCODEC_LANES_SSE2
    const __m128i levels = AlphaPaletteLanes(block);
    __m128i low, high;
    if (repeated) {
        const __m128i doubled = _mm_or_si128(levels, _mm_slli_epi16(levels, 8));
        low = _mm_unpacklo_epi16(doubled, doubled);
        high = _mm_unpackhi_epi16(doubled, doubled);
    } else {
        const __m128i count = _mm_cvtsi32_si128(shift);
        low = _mm_sll_epi32(_mm_unpacklo_epi16(levels, _mm_setzero_si128()), count);
        high = _mm_sll_epi32(_mm_unpackhi_epi16(levels, _mm_setzero_si128()), count);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 4), high);
#else
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t levels[8] = {a0, a1};
    if (a0 > a1) {
        for (uint32_t i = 2; i < 8; ++i) levels[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
    } else {
        for (uint32_t i = 2; i < 6; ++i) levels[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5;
        levels[7] = 255;
    }
    for (int i = 0; i < 8; ++i) words[i] = repeated ? levels[i] * 0x01010101u : levels[i] << shift;
#endif
}

// Returns 0. Float values are narrowed by the library's unclamped rule.
int32_t EncodeExplicitAlphaFloat(const float* values, uint8_t* block);
int32_t EncodeExplicitAlpha(const uint8_t* values, uint8_t* block);

}  // namespace texcodec::blocks
