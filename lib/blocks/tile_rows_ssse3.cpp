#include "blocks/tile_rows_ssse3.h"

#include "blocks/alpha_block.h"
#include "blocks/block_bytes.h"
#include "blocks/colour_block.h"
#include "core/lane_choice.h"
#include "core/processor.h"

// Compiled where the lanes are SSE2 (core/lane_choice.h), run where the
// processor probe finds SSSE3.
#if TEXCODEC_LANES_SSE2
#include <tmmintrin.h>
#endif

namespace texcodec::blocks {

bool HasByteShuffles() { return lanes::Processor().byteShuffles; }

#if TEXCODEC_LANES_SSE2

namespace {

// Shuffle controls, made at compile time. A control byte with the top bit set
// yields 0.
constexpr uint8_t kZero = 0x80;

#define TEXCODEC_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

// For a byte of four 2-bit colour indices: the four bytes of each pixel's
// palette word.
struct ColourControls {
    uint8_t bytes[256][16];
    constexpr ColourControls() : bytes() {
        for (int b = 0; b < 256; ++b)
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 4; ++i) bytes[b][4 * c + i] = static_cast<uint8_t>(4 * ((b >> (2 * c)) & 3) + i);
    }
};

// For two pixels' indices of kIndexBits each: each pixel word takes palette
// byte (index + kOffset) at byte kPosition, zero elsewhere.
template <int kIndexBits, int kPosition, int kOffset>
struct PairControls {
    uint8_t bytes[1 << (2 * kIndexBits)][8];
    constexpr PairControls() : bytes() {
        for (int v = 0; v < (1 << (2 * kIndexBits)); ++v)
            for (int pixel = 0; pixel < 2; ++pixel)
                for (int i = 0; i < 4; ++i)
                    bytes[v][4 * pixel + i] =
                        i == kPosition
                            ? static_cast<uint8_t>(((v >> (kIndexBits * pixel)) & ((1 << kIndexBits) - 1)) + kOffset)
                            : kZero;
    }
};

constexpr ColourControls kColour;
constexpr PairControls<3, 3, 0> kAlphaPairs;   // interpolated alpha into byte 3
constexpr PairControls<4, 3, 0> kNibblePairs;  // explicit alpha into byte 3
constexpr PairControls<3, 2, 0> kRedPairs;     // levels in bytes 0-7 into byte 2
constexpr PairControls<3, 1, 8> kGreenPairs;   // levels in bytes 8-15 into byte 1

TEXCODEC_SSSE3_INLINE __m128i Load16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

TEXCODEC_SSSE3_INLINE void Store16(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The words of tile row r by the 2-bit colour indices.
TEXCODEC_SSSE3_INLINE __m128i ColourRow(__m128i palette, uint32_t indices, int r) {
    return _mm_shuffle_epi8(palette, Load16(kColour.bytes[(indices >> (8 * r)) & 0xFF]));
}

// The words of tile row r by the 3-bit indices of an interpolated half (four
// pixels, 12 bits), through pair controls.
template <class Controls>
TEXCODEC_SSSE3_INLINE __m128i LevelRow(__m128i levels, const Controls& controls, uint64_t indices, int r) {
    const uint32_t row = static_cast<uint32_t>(indices >> (12 * r));
    const __m128i control = _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(
                                                    static_cast<const void*>(controls.bytes[row & 63]))),
                                                _mm_loadl_epi64(static_cast<const __m128i*>(
                                                    static_cast<const void*>(controls.bytes[(row >> 6) & 63]))));
    return _mm_shuffle_epi8(levels, control);
}

TEXCODEC_SSSE3_INLINE __m128i ColourPalette(const uint8_t* colourBlock) {
    uint32_t palette[4];
    BuildColourPalette(palette, colourBlock);
    return Load16(palette);
}

TEXCODEC_SSSE3_INLINE __m128i AlphaPaletteBytes(const uint8_t* block) {
    const __m128i levels = AlphaPaletteLanes(block);
    return _mm_packus_epi16(levels, levels);
}

// Words red << 16 | green << 8 (and any alpha) completed with the rebuilt
// blue and stored. With x = 2 red - 255 and y = 2 green - 255, the byte
// rebuild gives exactly 128 + trunc(sqrtf(e) * (127 / 255)), e = 65025 - x^2 -
// y^2 taken as 0 when negative, for all 65,536 pairs and in every rounding
// mode: no blue lies within the float error of the next integer.
TEXCODEC_SSSE3_INLINE void StoreWithBlue(uint8_t* row, __m128i pairs) {
    const __m128i greenRed = _mm_shuffle_epi8(
        pairs, _mm_setr_epi8(1, kZero, 2, kZero, 5, kZero, 6, kZero, 9, kZero, 10, kZero, 13, kZero, 14, kZero));
    const __m128i xy = _mm_sub_epi16(_mm_add_epi16(greenRed, greenRed), _mm_set1_epi16(255));
    const __m128i e = _mm_sub_epi32(_mm_set1_epi32(65025), _mm_madd_epi16(xy, xy));
    const __m128 root = _mm_sqrt_ps(_mm_max_ps(_mm_cvtepi32_ps(e), _mm_setzero_ps()));
    const __m128i blue = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(root, _mm_set1_ps(127.0f / 255.0f))),
                                       _mm_set1_epi32(128));
    Store16(row, _mm_or_si128(pairs, blue));
}

}  // namespace

__attribute__((target("ssse3"))) void DecodeColourTileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                           uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, blocks += 8, rows += 16) {
        const __m128i palette = ColourPalette(blocks);
        const uint32_t indices = LoadU32(blocks + 4);
        TEXCODEC_UNROLL
        for (int r = 0; r < 4; ++r) Store16(rows + r * pitch, ColourRow(palette, indices, r));
    }
}

__attribute__((target("ssse3"))) void DecodeDxt3TileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                         uint32_t count) {
    const __m128i nibbles = _mm_setr_epi8(0, 17, 34, 51, 68, 85, 102, 119, -120, -103, -86, -69, -52, -35, -18, -1);
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    for (uint32_t i = 0; i < count; ++i, blocks += 16, rows += 16) {
        const __m128i palette = _mm_and_si128(ColourPalette(blocks + 8), colourMask);
        const uint64_t alpha = LoadU64(blocks);
        const uint32_t indices = LoadU32(blocks + 12);
        TEXCODEC_UNROLL
        for (int r = 0; r < 4; ++r) {
            const uint32_t row = static_cast<uint32_t>(alpha >> (16 * r));
            const __m128i control = _mm_unpacklo_epi64(
                _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(kNibblePairs.bytes[row & 0xFF]))),
                _mm_loadl_epi64(
                    static_cast<const __m128i*>(static_cast<const void*>(kNibblePairs.bytes[(row >> 8) & 0xFF]))));
            Store16(rows + r * pitch, _mm_or_si128(ColourRow(palette, indices, r), _mm_shuffle_epi8(nibbles, control)));
        }
    }
}

__attribute__((target("ssse3"))) void DecodeDxt5TileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                         uint32_t count) {
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    for (uint32_t i = 0; i < count; ++i, blocks += 16, rows += 16) {
        const __m128i palette = _mm_and_si128(ColourPalette(blocks + 8), colourMask);
        const __m128i levels = AlphaPaletteBytes(blocks);
        const uint64_t alpha = InterpolatedAlphaIndices(blocks);
        const uint32_t indices = LoadU32(blocks + 12);
        TEXCODEC_UNROLL
        for (int r = 0; r < 4; ++r)
            Store16(rows + r * pitch,
                    _mm_or_si128(ColourRow(palette, indices, r), LevelRow(levels, kAlphaPairs, alpha, r)));
    }
}

__attribute__((target("ssse3"))) void DecodeTwoChannelTileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                               uint32_t count, uint32_t redOffset) {
    const uint32_t greenOffset = 8 - redOffset;
    for (uint32_t i = 0; i < count; ++i, blocks += 16, rows += 16) {
        const uint8_t* red = blocks + redOffset;
        const uint8_t* green = blocks + greenOffset;
        // Red levels in bytes 0-7, green levels in bytes 8-15.
        const __m128i levels = _mm_packus_epi16(AlphaPaletteLanes(red), AlphaPaletteLanes(green));
        const uint64_t redIndices = InterpolatedAlphaIndices(red);
        const uint64_t greenIndices = InterpolatedAlphaIndices(green);
        TEXCODEC_UNROLL
        for (int r = 0; r < 4; ++r)
            StoreWithBlue(rows + r * pitch,
                          _mm_or_si128(LevelRow(levels, kRedPairs, redIndices, r),
                                       LevelRow(levels, kGreenPairs, greenIndices, r)));
    }
}

__attribute__((target("ssse3"))) void DecodeDxt5TwoChannelTileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                                   uint32_t count) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (uint32_t i = 0; i < count; ++i, blocks += 16, rows += 16) {
        const __m128i greens = _mm_and_si128(ColourPalette(blocks + 8), _mm_set1_epi32(0xFF00));
        const __m128i levels = AlphaPaletteBytes(blocks);
        const uint64_t redIndices = InterpolatedAlphaIndices(blocks);
        const uint32_t indices = LoadU32(blocks + 12);
        TEXCODEC_UNROLL
        for (int r = 0; r < 4; ++r)
            StoreWithBlue(rows + r * pitch,
                          _mm_or_si128(_mm_or_si128(LevelRow(levels, kRedPairs, redIndices, r),
                                                    ColourRow(greens, indices, r)),
                                       opaque));
    }
}

#else

void DecodeColourTileRow(uint8_t*, size_t, const uint8_t*, uint32_t) {}
void DecodeDxt3TileRow(uint8_t*, size_t, const uint8_t*, uint32_t) {}
void DecodeDxt5TileRow(uint8_t*, size_t, const uint8_t*, uint32_t) {}
void DecodeTwoChannelTileRow(uint8_t*, size_t, const uint8_t*, uint32_t, uint32_t) {}
void DecodeDxt5TwoChannelTileRow(uint8_t*, size_t, const uint8_t*, uint32_t) {}

#endif

}  // namespace texcodec::blocks
