// Integer lanes two tiles wide for the single-channel levels: thirty-two
// unsigned bytes (Bytes32) that hold two tiles of sixteen values, one in
// each 16-byte half, with sixteen 16-bit lanes (Int16x16) and eight 32-bit
// lanes (Int32x8) beside them. Every operation works within each half on its
// own, as the AVX2 instructions do, so the two tiles never mix.
//
// Two backends: AVX2 registers, whose functions are compiled for AVX2 only
// (inside TEXCODEC_EIGHT_LANES_BEGIN / END, so only functions in such a
// region may use them; present on SSE2 builds with eight lanes), and plain
// arrays (always compiled, namespace plain32), which give the instructions'
// answers: byte and 16-bit sums wrap, packs and the byte multiply-add
// saturate, comparisons are signed and give all-ones lanes.
//
// Lane orders: lane 0 is the lowest address of a load and of a store; half h
// of a Bytes32 is bytes 16h..16h+15, of an Int16x16 lanes 8h..8h+7, of an
// Int32x8 lanes 4h..4h+3. WidenLow takes bytes 0-7 of each half (WidenHigh
// bytes 8-15); a pack of
// (a, b) puts, in each half, a's eight lanes of that half first.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/lane_choice.h"

#if TEXCODEC_LANES_EIGHT && TEXCODEC_LANES_SSE2
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace texcodec::lanes {

namespace plain32 {

struct Int32x8 {
    int32_t v[8];

    static constexpr int kLanes = 8;
    static Int32x8 Load(const int32_t* p) {
        Int32x8 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    void Store(int32_t* p) const { std::memcpy(p, v, sizeof v); }
};

struct Int16x16 {
    int16_t v[16];

    static constexpr int kLanes = 16;
    static Int16x16 Set1(int16_t x) {
        Int16x16 r;
        for (int i = 0; i < 16; ++i) r.v[i] = x;
        return r;
    }
    // Lanes i and i + 8 from values[i], i = 0..7 (the same eight in each half).
    static Int16x16 SetEachHalf(const int16_t* values) {
        Int16x16 r;
        for (int i = 0; i < 16; ++i) r.v[i] = values[i & 7];
        return r;
    }
    // Every lane of half 0 low, of half 1 high.
    static Int16x16 SetHalves(int16_t low, int16_t high) {
        Int16x16 r;
        for (int i = 0; i < 16; ++i) r.v[i] = i < 8 ? low : high;
        return r;
    }
    // Half 0 from the eight lanes at low, half 1 from those at high.
    static Int16x16 LoadHalves(const int16_t* low, const int16_t* high) {
        Int16x16 r;
        std::memcpy(r.v, low, 8 * sizeof(int16_t));
        std::memcpy(r.v + 8, high, 8 * sizeof(int16_t));
        return r;
    }
    void Store(int16_t* p) const { std::memcpy(p, v, sizeof v); }
};

struct Bytes32 {
    uint8_t v[32];

    static constexpr int kLanes = 32;
    static Bytes32 Set1(uint8_t x) {
        Bytes32 r;
        for (int i = 0; i < 32; ++i) r.v[i] = x;
        return r;
    }
    // Every byte of half 0 low, of half 1 high.
    static Bytes32 SetHalves(uint8_t low, uint8_t high) {
        Bytes32 r;
        for (int i = 0; i < 32; ++i) r.v[i] = i < 16 ? low : high;
        return r;
    }
    // Bytes i and i + 16 from values[i], i = 0..15.
    static Bytes32 SetEachHalf(const uint8_t* values) {
        Bytes32 r;
        for (int i = 0; i < 32; ++i) r.v[i] = values[i & 15];
        return r;
    }
    static Bytes32 Load(const uint8_t* p) {
        Bytes32 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    void Store(uint8_t* p) const { std::memcpy(p, v, sizeof v); }
};

#define TEXCODEC_BYTES32_LANEWISE(expression)            \
    Bytes32 r;                                           \
    for (int i = 0; i < 32; ++i) r.v[i] = (expression);  \
    return r
#define TEXCODEC_INT16X16_LANEWISE(expression)           \
    Int16x16 r;                                          \
    for (int i = 0; i < 16; ++i) r.v[i] = (expression);  \
    return r

inline Bytes32 operator+(Bytes32 a, Bytes32 b) { TEXCODEC_BYTES32_LANEWISE(static_cast<uint8_t>(a.v[i] + b.v[i])); }
inline Bytes32 operator-(Bytes32 a, Bytes32 b) { TEXCODEC_BYTES32_LANEWISE(static_cast<uint8_t>(a.v[i] - b.v[i])); }
inline Bytes32 operator^(Bytes32 a, Bytes32 b) { TEXCODEC_BYTES32_LANEWISE(static_cast<uint8_t>(a.v[i] ^ b.v[i])); }
inline Bytes32 operator|(Bytes32 a, Bytes32 b) { TEXCODEC_BYTES32_LANEWISE(static_cast<uint8_t>(a.v[i] | b.v[i])); }
// a - b, 0 where b > a (unsigned saturation).
inline Bytes32 SubtractSaturate(Bytes32 a, Bytes32 b) { TEXCODEC_BYTES32_LANEWISE(a.v[i] > b.v[i] ? a.v[i] - b.v[i] : 0); }
// Unsigned.
inline Bytes32 Min(Bytes32 a, Bytes32 b) { TEXCODEC_BYTES32_LANEWISE(a.v[i] < b.v[i] ? a.v[i] : b.v[i]); }
inline Bytes32 Max(Bytes32 a, Bytes32 b) { TEXCODEC_BYTES32_LANEWISE(a.v[i] > b.v[i] ? a.v[i] : b.v[i]); }
// The bytes read as signed: 0xFF where a > b, else 0.
inline Bytes32 operator>(Bytes32 a, Bytes32 b) {
    TEXCODEC_BYTES32_LANEWISE(static_cast<int8_t>(a.v[i]) > static_cast<int8_t>(b.v[i]) ? 0xFF : 0);
}
// Byte i: 0 where index byte i has its top bit, else byte (index & 15) of
// table's half holding byte i.
inline Bytes32 Shuffle(Bytes32 table, Bytes32 index) {
    TEXCODEC_BYTES32_LANEWISE((index.v[i] & 0x80) != 0 ? 0 : table.v[(i & 16) | (index.v[i] & 15)]);
}
// Every byte of a half: the smallest (or largest) byte of that half.
inline Bytes32 SpreadSmallest(Bytes32 b) {
    Bytes32 r;
    for (int h = 0; h < 2; ++h) {
        uint8_t m = 255;
        for (int i = 0; i < 16; ++i) m = b.v[16 * h + i] < m ? b.v[16 * h + i] : m;
        for (int i = 0; i < 16; ++i) r.v[16 * h + i] = m;
    }
    return r;
}
inline Bytes32 SpreadLargest(Bytes32 b) {
    Bytes32 r;
    for (int h = 0; h < 2; ++h) {
        uint8_t m = 0;
        for (int i = 0; i < 16; ++i) m = b.v[16 * h + i] > m ? b.v[16 * h + i] : m;
        for (int i = 0; i < 16; ++i) r.v[16 * h + i] = m;
    }
    return r;
}
// Bytes 0-7 (WidenLow) or 8-15 (WidenHigh) of each half, zero-extended.
inline Int16x16 WidenLow(Bytes32 b) { TEXCODEC_INT16X16_LANEWISE(static_cast<int16_t>(b.v[(i & 8) * 2 + (i & 7)])); }
inline Int16x16 WidenHigh(Bytes32 b) {
    TEXCODEC_INT16X16_LANEWISE(static_cast<int16_t>(b.v[(i & 8) * 2 + 8 + (i & 7)]));
}
// Lane k: u[2k] s[2k] + u[2k+1] s[2k+1], u's bytes unsigned and s's signed,
// saturated to 16 bits.
inline Int16x16 MulAddBytes(Bytes32 u, Bytes32 s) {
    Int16x16 r;
    for (int k = 0; k < 16; ++k) {
        const int32_t sum = int32_t{u.v[2 * k]} * static_cast<int8_t>(s.v[2 * k]) +
                            int32_t{u.v[2 * k + 1]} * static_cast<int8_t>(s.v[2 * k + 1]);
        r.v[k] = static_cast<int16_t>(sum < -32768 ? -32768 : (sum > 32767 ? 32767 : sum));
    }
    return r;
}
// Lanes 2k (and 0 in 2k + 1): the sum of bytes 8k..8k+7.
inline Int32x8 SumsOfEights(Bytes32 b) {
    Int32x8 r;
    for (int k = 0; k < 4; ++k) {
        int32_t sum = 0;
        for (int i = 0; i < 8; ++i) sum += b.v[8 * k + i];
        r.v[2 * k] = sum;
        r.v[2 * k + 1] = 0;
    }
    return r;
}

inline int16_t Wrap16x(int32_t x) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(x))); }
inline Int16x16 operator+(Int16x16 a, Int16x16 b) { TEXCODEC_INT16X16_LANEWISE(Wrap16x(a.v[i] + b.v[i])); }
// The low 16 bits of each product.
inline Int16x16 MulLow(Int16x16 a, Int16x16 b) { TEXCODEC_INT16X16_LANEWISE(Wrap16x(int32_t{a.v[i]} * b.v[i])); }
// The high 16 bits of each product of the lanes read as unsigned.
inline Int16x16 MulHighUnsigned(Int16x16 a, Int16x16 b) {
    TEXCODEC_INT16X16_LANEWISE(Wrap16x(static_cast<int32_t>(
        (uint32_t{static_cast<uint16_t>(a.v[i])} * uint32_t{static_cast<uint16_t>(b.v[i])}) >> 16)));
}
// Each lane to a byte with unsigned saturation; in half h, a's lanes of
// that half, then b's.
inline Bytes32 PackUnsignedSaturate(Int16x16 a, Int16x16 b) {
    Bytes32 r;
    for (int i = 0; i < 32; ++i) {
        const int h = i >> 4, k = i & 15;
        const int16_t x = k < 8 ? a.v[8 * h + k] : b.v[8 * h + k - 8];
        r.v[i] = static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
    }
    return r;
}
// a[2k] b[2k] + a[2k+1] b[2k+1] in 32 bits (wrapping where all four factors
// are -32768, as the instruction does).
inline Int32x8 MulAddPairs(Int16x16 a, Int16x16 b) {
    Int32x8 r;
    for (int k = 0; k < 8; ++k) {
        const uint32_t sum = static_cast<uint32_t>(int32_t{a.v[2 * k]} * b.v[2 * k]) +
                             static_cast<uint32_t>(int32_t{a.v[2 * k + 1]} * b.v[2 * k + 1]);
        r.v[k] = static_cast<int32_t>(sum);
    }
    return r;
}

// The 32-bit lanes in pairs as the four 64-bit lanes 2k (low) and 2k + 1
// (high): shifts of each 64-bit lane by a fixed count, and each half's high
// 64-bit lane copied into both of its lanes.
inline uint64_t Lane64(const Int32x8& a, int k) {
    return static_cast<uint64_t>(static_cast<uint32_t>(a.v[2 * k])) |
           static_cast<uint64_t>(static_cast<uint32_t>(a.v[2 * k + 1])) << 32;
}
inline void SetLane64(Int32x8& a, int k, uint64_t x) {
    a.v[2 * k] = static_cast<int32_t>(static_cast<uint32_t>(x));
    a.v[2 * k + 1] = static_cast<int32_t>(static_cast<uint32_t>(x >> 32));
}
template <int kBits>
Int32x8 ShiftLeft64(Int32x8 a) {
    Int32x8 r;
    for (int k = 0; k < 4; ++k) SetLane64(r, k, Lane64(a, k) << kBits);
    return r;
}
template <int kBits>
Int32x8 ShiftRight64(Int32x8 a) {
    Int32x8 r;
    for (int k = 0; k < 4; ++k) SetLane64(r, k, Lane64(a, k) >> kBits);
    return r;
}
inline Int32x8 HighToBoth64(Int32x8 a) {
    Int32x8 r;
    for (int k = 0; k < 4; ++k) SetLane64(r, k, Lane64(a, k | 1));
    return r;
}
inline Int32x8 operator+(Int32x8 a, Int32x8 b) {
    Int32x8 r;
    for (int k = 0; k < 8; ++k) r.v[k] = static_cast<int32_t>(static_cast<uint32_t>(a.v[k]) + static_cast<uint32_t>(b.v[k]));
    return r;
}
inline Int32x8 operator|(Int32x8 a, Int32x8 b) {
    Int32x8 r;
    for (int k = 0; k < 8; ++k) r.v[k] = a.v[k] | b.v[k];
    return r;
}
inline Int32x8 operator&(Int32x8 a, Int32x8 b) {
    Int32x8 r;
    for (int k = 0; k < 8; ++k) r.v[k] = a.v[k] & b.v[k];
    return r;
}

#undef TEXCODEC_BYTES32_LANEWISE
#undef TEXCODEC_INT16X16_LANEWISE

}  // namespace plain32

#if TEXCODEC_LANES_EIGHT && TEXCODEC_LANES_SSE2

TEXCODEC_EIGHT_LANES_BEGIN
namespace avx2 {

struct Int32x8 {
    __m256i v;

    static constexpr int kLanes = 8;
    static Int32x8 Load(const int32_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
    void Store(int32_t* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

struct Int16x16 {
    __m256i v;

    static constexpr int kLanes = 16;
    static Int16x16 Set1(int16_t x) { return {_mm256_set1_epi16(x)}; }
    static Int16x16 SetEachHalf(const int16_t* values) {
        return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)))};
    }
    static Int16x16 SetHalves(int16_t low, int16_t high) {
        return {_mm256_setr_m128i(_mm_set1_epi16(low), _mm_set1_epi16(high))};
    }
    static Int16x16 LoadHalves(const int16_t* low, const int16_t* high) {
        return {_mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)))};
    }
    void Store(int16_t* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

struct Bytes32 {
    __m256i v;

    static constexpr int kLanes = 32;
    static Bytes32 Set1(uint8_t x) { return {_mm256_set1_epi8(static_cast<char>(x))}; }
    static Bytes32 SetHalves(uint8_t low, uint8_t high) {
        return {_mm256_setr_m128i(_mm_set1_epi8(static_cast<char>(low)), _mm_set1_epi8(static_cast<char>(high)))};
    }
    static Bytes32 SetEachHalf(const uint8_t* values) {
        return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)))};
    }
    static Bytes32 Load(const uint8_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
    void Store(uint8_t* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

inline Bytes32 operator+(Bytes32 a, Bytes32 b) { return {_mm256_add_epi8(a.v, b.v)}; }
inline Bytes32 operator-(Bytes32 a, Bytes32 b) { return {_mm256_sub_epi8(a.v, b.v)}; }
inline Bytes32 operator^(Bytes32 a, Bytes32 b) { return {_mm256_xor_si256(a.v, b.v)}; }
inline Bytes32 operator|(Bytes32 a, Bytes32 b) { return {_mm256_or_si256(a.v, b.v)}; }
inline Bytes32 SubtractSaturate(Bytes32 a, Bytes32 b) { return {_mm256_subs_epu8(a.v, b.v)}; }
inline Bytes32 Min(Bytes32 a, Bytes32 b) { return {_mm256_min_epu8(a.v, b.v)}; }
inline Bytes32 Max(Bytes32 a, Bytes32 b) { return {_mm256_max_epu8(a.v, b.v)}; }
inline Bytes32 operator>(Bytes32 a, Bytes32 b) { return {_mm256_cmpgt_epi8(a.v, b.v)}; }
inline Bytes32 Shuffle(Bytes32 table, Bytes32 index) { return {_mm256_shuffle_epi8(table.v, index.v)}; }
// Folds over the half by swapping its 8-, 4-, 2- and 1-byte groups, so that
// every byte ends on the half's extreme.
inline __m256i SwapTwos() {
    return _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8,
                            9, 14, 15, 12, 13);
}
inline __m256i SwapOnes() {
    return _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11,
                            10, 13, 12, 15, 14);
}
inline Bytes32 SpreadSmallest(Bytes32 b) {
    __m256i m = _mm256_min_epu8(b.v, _mm256_shuffle_epi32(b.v, 0x4E));
    m = _mm256_min_epu8(m, _mm256_shuffle_epi32(m, 0xB1));
    m = _mm256_min_epu8(m, _mm256_shuffle_epi8(m, SwapTwos()));
    return {_mm256_min_epu8(m, _mm256_shuffle_epi8(m, SwapOnes()))};
}
inline Bytes32 SpreadLargest(Bytes32 b) {
    __m256i m = _mm256_max_epu8(b.v, _mm256_shuffle_epi32(b.v, 0x4E));
    m = _mm256_max_epu8(m, _mm256_shuffle_epi32(m, 0xB1));
    m = _mm256_max_epu8(m, _mm256_shuffle_epi8(m, SwapTwos()));
    return {_mm256_max_epu8(m, _mm256_shuffle_epi8(m, SwapOnes()))};
}
inline Int16x16 WidenLow(Bytes32 b) { return {_mm256_unpacklo_epi8(b.v, _mm256_setzero_si256())}; }
inline Int16x16 WidenHigh(Bytes32 b) { return {_mm256_unpackhi_epi8(b.v, _mm256_setzero_si256())}; }
inline Int16x16 MulAddBytes(Bytes32 u, Bytes32 s) { return {_mm256_maddubs_epi16(u.v, s.v)}; }
inline Int32x8 SumsOfEights(Bytes32 b) { return {_mm256_sad_epu8(b.v, _mm256_setzero_si256())}; }

inline Int16x16 operator+(Int16x16 a, Int16x16 b) { return {_mm256_add_epi16(a.v, b.v)}; }
inline Int16x16 MulLow(Int16x16 a, Int16x16 b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
inline Int16x16 MulHighUnsigned(Int16x16 a, Int16x16 b) { return {_mm256_mulhi_epu16(a.v, b.v)}; }
inline Bytes32 PackUnsignedSaturate(Int16x16 a, Int16x16 b) { return {_mm256_packus_epi16(a.v, b.v)}; }
inline Int32x8 MulAddPairs(Int16x16 a, Int16x16 b) { return {_mm256_madd_epi16(a.v, b.v)}; }

template <int kBits>
Int32x8 ShiftLeft64(Int32x8 a) {
    return {_mm256_slli_epi64(a.v, kBits)};
}
template <int kBits>
Int32x8 ShiftRight64(Int32x8 a) {
    return {_mm256_srli_epi64(a.v, kBits)};
}
inline Int32x8 HighToBoth64(Int32x8 a) { return {_mm256_unpackhi_epi64(a.v, a.v)}; }
inline Int32x8 operator+(Int32x8 a, Int32x8 b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline Int32x8 operator|(Int32x8 a, Int32x8 b) { return {_mm256_or_si256(a.v, b.v)}; }
inline Int32x8 operator&(Int32x8 a, Int32x8 b) { return {_mm256_and_si256(a.v, b.v)}; }

}  // namespace avx2
TEXCODEC_EIGHT_LANES_END

#endif

}  // namespace texcodec::lanes
