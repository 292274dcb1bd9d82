#include "blocks/tile_rows_avx2.h"

#include <cstring>

#include "blocks/alpha_block.h"
#include "blocks/block_bytes.h"

#if TEXCODEC_BLOCKS_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TEXCODEC_WIDE_LANES 1
#include <immintrin.h>
#else
#define TEXCODEC_WIDE_LANES 0
#endif

namespace texcodec {
namespace blocks {

#if TEXCODEC_WIDE_LANES

namespace {

#define TEXCODEC_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The eight interpolated levels, one a 32-bit lane, each (w0 a0 + w1 a1 + r)
// * m >> 16 in the low 16 bits (as in AlphaPaletteLanes). A third mode covers
// equal endpoints, whose every pixel is a0 whatever its index: all eight
// entries are a0 there. Lane 7 of the six-value mode gets its 255 from r =
// 1276 (1276 * 13108 >> 16 = 255).
struct LevelMode {
    int32_t weights[8];  // w0 | w1 << 8, the bytes pmaddubsw pairs with a0, a1
    int32_t rounding[8];
    int32_t multiplier[8];
};

alignas(32) constexpr LevelMode kLevelModes[3] = {
    // alpha0 > alpha1: eight values.
    {{7, 7 << 8, 6 | 1 << 8, 5 | 2 << 8, 4 | 3 << 8, 3 | 4 << 8, 2 | 5 << 8, 1 | 6 << 8},
     {3, 3, 3, 3, 3, 3, 3, 3},
     {9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363}},
    // alpha0 < alpha1: six values, 0 and 255.
    {{5, 5 << 8, 4 | 1 << 8, 3 | 2 << 8, 2 | 3 << 8, 1 | 4 << 8, 0, 0},
     {2, 2, 2, 2, 2, 2, 2, 1276},
     {13108, 13108, 13108, 13108, 13108, 13108, 13108, 13108}},
    // alpha0 == alpha1: a0 everywhere.
    {{7, 7, 7, 7, 7, 7, 7, 7}, {3, 3, 3, 3, 3, 3, 3, 3}, {9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363}},
};

// The green of the four palette colours of a colour block, twice over (lanes
// 4-7 repeat 0-3), in 32-bit lanes, each (w0 g0 + w1 g1 + r) * m >> 16 from
// the endpoints' 8-bit greens: x * 21846 >> 16 is x / 3 for every x up to
// 766, and 32768 halves.
struct GreenMode {
    int32_t weights[8];  // w0 | w1 << 16, for pmaddwd
    int32_t rounding[8];
    int32_t multiplier[8];
};

alignas(32) constexpr GreenMode kGreenModes[2] = {
    // colour0 > colour1: four colours.
    {{3, 3 << 16, 2 | 1 << 16, 1 | 2 << 16, 3, 3 << 16, 2 | 1 << 16, 1 | 2 << 16},
     {1, 1, 1, 1, 1, 1, 1, 1},
     {21846, 21846, 21846, 21846, 21846, 21846, 21846, 21846}},
    // Three colours and black.
    {{2, 2 << 16, 1 | 1 << 16, 0, 2, 2 << 16, 1 | 1 << 16, 0},
     {0, 0, 0, 0, 0, 0, 0, 0},
     {32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768}},
};

TEXCODEC_AVX2_INLINE __m256i Load32(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

TEXCODEC_AVX2_INLINE __m256i Broadcast32(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    return _mm256_set1_epi32(word);
}

// The levels of the interpolated half at block, as DecodeInterpolatedAlpha
// gives them by index.
TEXCODEC_AVX2_INLINE __m256i InterpolatedLevels(const uint8_t* block) {
    const LevelMode& mode = kLevelModes[(block[0] <= block[1]) + (block[0] == block[1])];
    const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(Broadcast32(block), Load32(mode.weights)),
                                         Load32(mode.rounding));
    return _mm256_mulhi_epu16(sum, Load32(mode.multiplier));
}

TEXCODEC_AVX2_INLINE __m256i ColourGreens(const uint8_t* colourBlock) {
    const GreenMode& mode = kGreenModes[LoadU16(colourBlock) <= LoadU16(colourBlock + 2)];
    // Both endpoints' 6-bit greens in the two 16-bit halves of each lane,
    // widened to 8 bits.
    const __m256i green6 = _mm256_and_si256(_mm256_srli_epi16(Broadcast32(colourBlock), 5), _mm256_set1_epi16(63));
    const __m256i green8 = _mm256_or_si256(_mm256_slli_epi16(green6, 2), _mm256_srli_epi16(green6, 4));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(green8, Load32(mode.weights)), Load32(mode.rounding));
    return _mm256_mulhi_epu16(sum, Load32(mode.multiplier));
}

// (2 level - 255)^2 for levels 0..255 in 32-bit lanes.
TEXCODEC_AVX2_INLINE __m256i CentredSquares(__m256i levels) {
    // 16-bit lanes keep the top half of each 32-bit lane 0 for pmaddwd.
    const __m256i centred = _mm256_sub_epi16(_mm256_add_epi16(levels, levels), _mm256_set1_epi32(255));
    return _mm256_madd_epi16(centred, centred);
}

// Eight pixel words (red << 16 | green << 8 | 0x80 and any alpha) completed
// with the rebuilt blue: 128 + trunc(sqrtf(e) * (127 / 255)) with e the
// 65025 - x^2 - y^2 of the byte-shuffle rows, from the two per-pixel terms;
// the 0x80 already in the words is the 128, as the truncated part is below
// 128.
TEXCODEC_AVX2_INLINE __m256i WithBlue(__m256i words, __m256 redTerm, __m256 greenTerm) {
    const __m256 e = _mm256_max_ps(_mm256_sub_ps(redTerm, greenTerm), _mm256_setzero_ps());
    return _mm256_or_si256(words,
                           _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sqrt_ps(e), _mm256_set1_ps(127.0f / 255.0f))));
}

TEXCODEC_AVX2_INLINE void StoreTwoRows(uint8_t* rows, size_t pitch, __m256i words) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows), _mm256_castsi256_si128(words));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + pitch), _mm256_extracti128_si256(words, 1));
}

// Per-pixel shifts of the 3-bit indices of pixels 0-7 in the 32 bits from
// byte 2 of a half, and of pixels 8-15 in the 32 bits from byte 4.
TEXCODEC_AVX2_INLINE __m256i FirstLevelShifts() { return _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21); }
TEXCODEC_AVX2_INLINE __m256i SecondLevelShifts() { return _mm256_setr_epi32(8, 11, 14, 17, 20, 23, 26, 29); }

// The index vectors of an interpolated half: lane k of the first holds pixel
// k's index in its low 3 bits (vpermd reads only those), lane k of the second
// pixel 8 + k's.
struct HalfIndices {
    __m256i first, second;
};

TEXCODEC_AVX2_INLINE HalfIndices LevelIndices(const uint8_t* half) {
    return {_mm256_srlv_epi32(Broadcast32(half + 2), FirstLevelShifts()),
            _mm256_srlv_epi32(Broadcast32(half + 4), SecondLevelShifts())};
}

// Red lookups shared by both two-channel layouts.
struct RedHalf {
    __m256i words;
    __m256 terms;
    HalfIndices indices;
};

TEXCODEC_AVX2_INLINE RedHalf DecodeRedHalf(const uint8_t* half) {
    const __m256i levels = InterpolatedLevels(half);
    return {_mm256_slli_epi32(levels, 16),
            _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_set1_epi32(65025), CentredSquares(levels))),
            LevelIndices(half)};
}

TEXCODEC_AVX2_INLINE __m256i RedWords(const RedHalf& red, __m256i indices) {
    return _mm256_permutevar8x32_epi32(red.words, indices);
}

TEXCODEC_AVX2_INLINE __m256 RedTerms(const RedHalf& red, __m256i indices) {
    return _mm256_permutevar8x32_ps(red.terms, indices);
}

}  // namespace

bool HasWideLanes() { return __builtin_cpu_supports("avx2"); }

__attribute__((target("avx2"))) void DecodeTwoChannelTileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                                  uint32_t count, uint32_t redOffset) {
    const uint32_t greenOffset = 8 - redOffset;
    for (uint32_t i = 0; i < count; ++i, blocks += 16, rows += 16) {
        const RedHalf red = DecodeRedHalf(blocks + redOffset);
        const uint8_t* greenHalf = blocks + greenOffset;
        const __m256i greenLevels = InterpolatedLevels(greenHalf);
        const __m256i greenWords = _mm256_or_si256(_mm256_slli_epi32(greenLevels, 8), _mm256_set1_epi32(0x80));
        const __m256 greenTerms = _mm256_cvtepi32_ps(CentredSquares(greenLevels));
        const HalfIndices green = LevelIndices(greenHalf);
        const __m256i first = _mm256_or_si256(RedWords(red, red.indices.first),
                                              _mm256_permutevar8x32_epi32(greenWords, green.first));
        const __m256i second = _mm256_or_si256(RedWords(red, red.indices.second),
                                               _mm256_permutevar8x32_epi32(greenWords, green.second));
        StoreTwoRows(rows, pitch,
                     WithBlue(first, RedTerms(red, red.indices.first),
                              _mm256_permutevar8x32_ps(greenTerms, green.first)));
        StoreTwoRows(rows + 2 * pitch, pitch,
                     WithBlue(second, RedTerms(red, red.indices.second),
                              _mm256_permutevar8x32_ps(greenTerms, green.second)));
    }
}

__attribute__((target("avx2"))) void DecodeDxt5TwoChannelTileRowWide(uint8_t* rows, size_t pitch,
                                                                      const uint8_t* blocks, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, blocks += 16, rows += 16) {
        const RedHalf red = DecodeRedHalf(blocks);
        // vpermd's third index bit, the next pixel's first, picks the same
        // colour in both halves of the palette.
        const __m256i greenLevels = ColourGreens(blocks + 8);
        const __m256i greenWords =
            _mm256_or_si256(_mm256_slli_epi32(greenLevels, 8), _mm256_set1_epi32(static_cast<int>(0xFF000080u)));
        const __m256 greenTerms = _mm256_cvtepi32_ps(CentredSquares(greenLevels));
        const __m256i indices = Broadcast32(blocks + 12);
        const __m256i greenFirst = _mm256_srlv_epi32(indices, _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14));
        const __m256i greenSecond = _mm256_srlv_epi32(indices, _mm256_setr_epi32(16, 18, 20, 22, 24, 26, 28, 30));
        const __m256i first = _mm256_or_si256(RedWords(red, red.indices.first),
                                              _mm256_permutevar8x32_epi32(greenWords, greenFirst));
        const __m256i second = _mm256_or_si256(RedWords(red, red.indices.second),
                                               _mm256_permutevar8x32_epi32(greenWords, greenSecond));
        StoreTwoRows(rows, pitch,
                     WithBlue(first, RedTerms(red, red.indices.first),
                              _mm256_permutevar8x32_ps(greenTerms, greenFirst)));
        StoreTwoRows(rows + 2 * pitch, pitch,
                     WithBlue(second, RedTerms(red, red.indices.second),
                              _mm256_permutevar8x32_ps(greenTerms, greenSecond)));
    }
}

#else

bool HasWideLanes() { return false; }
void DecodeTwoChannelTileRowWide(uint8_t*, size_t, const uint8_t*, uint32_t, uint32_t) {}
void DecodeDxt5TwoChannelTileRowWide(uint8_t*, size_t, const uint8_t*, uint32_t) {}

#endif

}  // namespace blocks
}  // namespace texcodec
