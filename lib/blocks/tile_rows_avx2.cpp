#include "blocks/tile_rows_avx2.h"

#include <cstring>

#include "blocks/alpha_block.h"
#include "blocks/block_bytes.h"
#include "core/lane_choice.h"
#include "core/processor.h"

// Compiled where the lanes are SSE2 and eight-lane code is built
// (core/lane_choice.h), run where the processor probe finds AVX2.
#if TEXCODEC_LANES_SSE2 && TEXCODEC_LANES_EIGHT
#include <immintrin.h>
#endif

namespace texcodec::blocks {

bool HasWideLanes() { return lanes::Processor().avx2; }

#if TEXCODEC_LANES_SSE2 && TEXCODEC_LANES_EIGHT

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

// The palette of a colour block as BuildColourPalette gives it, in 16-bit
// lanes: entry q's blue, green, red and alpha in lanes 4q..4q+3, each (w0 e0
// + w1 e1 + r) * m >> 16 from the endpoints' 8-bit channels. x * 21846 >> 16
// is x / 3 for every x up to 766 and 32768 halves, so entries 0 and 1 are
// the endpoints themselves (3 e + 1 and 2 e). Alpha, whose endpoint lanes
// are 0, is r * m >> 16: 766 and 510 give 255.
struct ColourMode {
    int16_t w0[16], w1[16], rounding[16], multiplier[16];
};

constexpr ColourMode MakeColourMode(bool fourColours, bool opaque) {
    ColourMode mode{};
    const int16_t w0[2][4] = {{2, 0, 1, 0}, {3, 0, 2, 1}}, w1[2][4] = {{0, 2, 1, 0}, {0, 3, 1, 2}};
    for (int q = 0; q < 4; ++q)
        for (int c = 0; c < 4; ++c) {
            const int lane = 4 * q + c;
            mode.w0[lane] = c < 3 ? w0[fourColours][q] : 0;
            mode.w1[lane] = c < 3 ? w1[fourColours][q] : 0;
            // Three colours: entry 3 is 0 in all four bytes.
            const bool black = !fourColours && q == 3;
            mode.rounding[lane] = static_cast<int16_t>(
                black ? 0 : c < 3 ? (fourColours ? 1 : 0) : !opaque ? 0 : fourColours ? 766 : 510);
            mode.multiplier[lane] = static_cast<int16_t>(fourColours ? 21846 : -32768);
        }
    return mode;
}

// [opaque][colour0 > colour1]
alignas(32) constexpr ColourMode kColourModes[2][2] = {
    {MakeColourMode(false, false), MakeColourMode(true, false)},
    {MakeColourMode(false, true), MakeColourMode(true, true)},
};

// The four palette words, twice over (lanes 4-7 repeat 0-3): the index
// vectors below carry the next pixel's low bit as vpermd's third bit. With
// kOpaque false every alpha byte is 0, for the two-part blocks to fill.
template <bool kOpaque>
TEXCODEC_AVX2_INLINE __m256i ColourPaletteWords(const uint8_t* colourBlock) {
    const ColourMode& mode = kColourModes[kOpaque][LoadU16(colourBlock) > LoadU16(colourBlock + 2)];
    // colour0 in lanes 0-3, colour1 in lanes 4-7; each field moved to the
    // top of its lane (blue, green, red, none), then widened to 8 bits by
    // copying its top bits below.
    const __m128i endpoints = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(LoadU32(colourBlock))),
                                               _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3));
    const __m128i top = _mm_and_si128(_mm_mullo_epi16(endpoints, _mm_setr_epi16(2048, 32, 1, 0, 2048, 32, 1, 0)),
                                      _mm_setr_epi16(-2048, -1024, -2048, 0, -2048, -1024, -2048, 0));
    const __m128i expanded =
        _mm_or_si128(_mm_srli_epi16(top, 8), _mm_mulhi_epu16(top, _mm_setr_epi16(8, 4, 8, 0, 8, 4, 8, 0)));
    const __m256i e0 = _mm256_broadcastq_epi64(expanded);
    const __m256i e1 = _mm256_broadcastq_epi64(_mm_unpackhi_epi64(expanded, expanded));
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(e0, Load32(mode.w0)),
                                                          _mm256_mullo_epi16(e1, Load32(mode.w1))),
                                         Load32(mode.rounding));
    const __m256i channels = _mm256_mulhi_epu16(sum, Load32(mode.multiplier));
    // Bytes of entries 0, 1 | 0, 1 || 2, 3 | 2, 3, reordered to 0-3 | 0-3.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(channels, channels), _MM_SHUFFLE(3, 1, 2, 0));
}

// Pixels 0-7 and 8-15 of the colour half's 2-bit indices, one a lane.
TEXCODEC_AVX2_INLINE HalfIndices ColourIndices(const uint8_t* colourBlock) {
    const __m256i indices = Broadcast32(colourBlock + 4);
    return {_mm256_srlv_epi32(indices, _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14)),
            _mm256_srlv_epi32(indices, _mm256_setr_epi32(16, 18, 20, 22, 24, 26, 28, 30))};
}

// Explicit alpha of eight pixels (nibble k at bit 4k of word) as n * 17 in
// byte 3: each nibble is moved to the top and copied below itself.
TEXCODEC_AVX2_INLINE __m256i ExplicitAlphaWords(const uint8_t* word) {
    const __m256i top = _mm256_and_si256(
        _mm256_sllv_epi32(Broadcast32(word), _mm256_setr_epi32(28, 24, 20, 16, 12, 8, 4, 0)),
        _mm256_set1_epi32(static_cast<int>(0xF0000000u)));
    return _mm256_or_si256(top, _mm256_srli_epi32(top, 4));
}

TEXCODEC_AVX2_INLINE void StoreColourTile(uint8_t* rows, size_t pitch, __m256i palette, const HalfIndices& indices,
                                          __m256i alphaFirst, __m256i alphaSecond) {
    StoreTwoRows(rows, pitch, _mm256_or_si256(_mm256_permutevar8x32_epi32(palette, indices.first), alphaFirst));
    StoreTwoRows(rows + 2 * pitch, pitch,
                 _mm256_or_si256(_mm256_permutevar8x32_epi32(palette, indices.second), alphaSecond));
}

}  // namespace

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
        const HalfIndices green = ColourIndices(blocks + 8);
        const __m256i greenFirst = green.first, greenSecond = green.second;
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

__attribute__((target("avx2"))) void DecodeColourTileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                              uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, blocks += 8, rows += 16)
        StoreColourTile(rows, pitch, ColourPaletteWords<true>(blocks), ColourIndices(blocks), _mm256_setzero_si256(),
                        _mm256_setzero_si256());
}

__attribute__((target("avx2"))) void DecodeDxt3TileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                            uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, blocks += 16, rows += 16)
        StoreColourTile(rows, pitch, ColourPaletteWords<false>(blocks + 8), ColourIndices(blocks + 8),
                        ExplicitAlphaWords(blocks), ExplicitAlphaWords(blocks + 4));
}

__attribute__((target("avx2"))) void DecodeDxt5TileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                            uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, blocks += 16, rows += 16) {
        const __m256i levels = _mm256_slli_epi32(InterpolatedLevels(blocks), 24);
        const HalfIndices alpha = LevelIndices(blocks);
        StoreColourTile(rows, pitch, ColourPaletteWords<false>(blocks + 8), ColourIndices(blocks + 8),
                        _mm256_permutevar8x32_epi32(levels, alpha.first),
                        _mm256_permutevar8x32_epi32(levels, alpha.second));
    }
}

#else

void DecodeTwoChannelTileRowWide(uint8_t*, size_t, const uint8_t*, uint32_t, uint32_t) {}
void DecodeDxt5TwoChannelTileRowWide(uint8_t*, size_t, const uint8_t*, uint32_t) {}
void DecodeColourTileRowWide(uint8_t*, size_t, const uint8_t*, uint32_t) {}
void DecodeDxt3TileRowWide(uint8_t*, size_t, const uint8_t*, uint32_t) {}
void DecodeDxt5TileRowWide(uint8_t*, size_t, const uint8_t*, uint32_t) {}

#endif

}  // namespace texcodec::blocks
