// Integer lanes for the single-channel searches: eight signed 16-bit lanes
// (Int16x8), four signed 32-bit lanes (Int32x4, the pair sums of a
// multiply-add) and sixteen unsigned bytes (Bytes16, a tile's values as
// loaded). Two backends, chosen in core/lane_choice.h like Float4's: SSE2
// registers and plain arrays. Every operation gives the same whole numbers
// on both, the plain backend mirroring the SSE2 instructions where they are
// not C++'s: additions, subtractions and low products wrap modulo 2^16 (or
// 2^32), packs saturate, comparisons give all-ones lanes.
//
// Lane orders: lane 0 is the lowest address of a load and of a store.
// Widening byte k of a Bytes16 gives lane k of WidenLow (k < 8) or lane k - 8
// of WidenHigh; a pack of (low, high) puts low's lanes first. Lane k of
// MulAddPairs(a, b) is a[2k] b[2k] + a[2k+1] b[2k+1].
//
// The plain backend is always compiled, in namespace plain, so that a test
// on an SSE2 build can hold the two to the same answers; lanes::Int16x8 and
// its companions name the backend of the build.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/lane_choice.h"

#if TEXCODEC_LANES_SSE2
#include <emmintrin.h>
#endif

namespace texcodec::lanes {

namespace plain {

struct Int32x4 {
    int32_t v[4];

    static constexpr int kLanes = 4;
    static Int32x4 Load(const int32_t* p) {
        Int32x4 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    void Store(int32_t* p) const { std::memcpy(p, v, sizeof v); }
};

struct Int16x8 {
    int16_t v[8];

    static constexpr int kLanes = 8;
    static Int16x8 Zero() { return Set1(0); }
    static Int16x8 Set1(int16_t x) {
        Int16x8 r;
        for (int i = 0; i < 8; ++i) r.v[i] = x;
        return r;
    }
    // Even lanes even, odd lanes odd (a multiplier for MulAddPairs).
    static Int16x8 SetPairs(int16_t even, int16_t odd) {
        Int16x8 r;
        for (int i = 0; i < 8; ++i) r.v[i] = (i & 1) == 0 ? even : odd;
        return r;
    }
    void Store(int16_t* p) const { std::memcpy(p, v, sizeof v); }
};

struct Bytes16 {
    uint8_t v[16];

    static constexpr int kLanes = 16;
    static Bytes16 Set1(uint8_t x) {
        Bytes16 r;
        for (int i = 0; i < 16; ++i) r.v[i] = x;
        return r;
    }
    static Bytes16 Load(const uint8_t* p) {
        Bytes16 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    // Byte i: bits shift..shift+7 of words[i] (shift 0, 8, 16 or 24), the
    // channel of sixteen pixel words.
    static Bytes16 LoadChannel(const uint32_t* words, int shift) {
        Bytes16 r;
        for (int i = 0; i < 16; ++i) r.v[i] = static_cast<uint8_t>(words[i] >> shift);
        return r;
    }
    void Store(uint8_t* p) const { std::memcpy(p, v, sizeof v); }
};

// The wrapping of a 16-bit lane (the two's complement low 16 bits).
inline int16_t Wrap16(int32_t x) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(x))); }
inline int16_t Saturate16(int32_t x) {
    return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x));
}
inline uint8_t SaturateByte(int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x)); }

#define TEXCODEC_INT16_LANEWISE(expression)              \
    Int16x8 r;                                           \
    for (int i = 0; i < 8; ++i) r.v[i] = (expression);   \
    return r

inline Int16x8 operator+(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(Wrap16(a.v[i] + b.v[i])); }
inline Int16x8 operator-(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(Wrap16(a.v[i] - b.v[i])); }
// The low 16 bits of each product.
inline Int16x8 MulLow(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(Wrap16(int32_t{a.v[i]} * b.v[i])); }
inline Int16x8 Min(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(a.v[i] < b.v[i] ? a.v[i] : b.v[i]); }
inline Int16x8 Max(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(a.v[i] > b.v[i] ? a.v[i] : b.v[i]); }
// Signed comparisons: -1 (all bits) where they hold, else 0.
inline Int16x8 operator<(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(a.v[i] < b.v[i] ? -1 : 0); }
inline Int16x8 operator>(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(a.v[i] > b.v[i] ? -1 : 0); }
inline Int16x8 operator==(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(a.v[i] == b.v[i] ? -1 : 0); }
inline Int16x8 operator&(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(static_cast<int16_t>(a.v[i] & b.v[i])); }
inline Int16x8 operator|(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(static_cast<int16_t>(a.v[i] | b.v[i])); }
inline Int16x8 operator^(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(static_cast<int16_t>(a.v[i] ^ b.v[i])); }
// ~a & b.
inline Int16x8 AndNot(Int16x8 a, Int16x8 b) { TEXCODEC_INT16_LANEWISE(static_cast<int16_t>(~a.v[i] & b.v[i])); }
// Each 32-bit lane to 16 bits with signed saturation, low's four lanes first.
inline Int16x8 PackSaturate(Int32x4 low, Int32x4 high) {
    TEXCODEC_INT16_LANEWISE(Saturate16(i < 4 ? low.v[i] : high.v[i - 4]));
}
// Bytes 0-7 (WidenLow) or 8-15 (WidenHigh), zero-extended.
inline Int16x8 WidenLow(Bytes16 b) { TEXCODEC_INT16_LANEWISE(static_cast<int16_t>(b.v[i])); }
inline Int16x8 WidenHigh(Bytes16 b) { TEXCODEC_INT16_LANEWISE(static_cast<int16_t>(b.v[8 + i])); }

#undef TEXCODEC_INT16_LANEWISE

// a[2k] b[2k] + a[2k+1] b[2k+1] in 32 bits; the one sum that does not fit
// (all four factors -32768) wraps to -2^31, as the instruction's does.
inline Int32x4 MulAddPairs(Int16x8 a, Int16x8 b) {
    Int32x4 r;
    for (int k = 0; k < 4; ++k) {
        const uint32_t sum = static_cast<uint32_t>(int32_t{a.v[2 * k]} * b.v[2 * k]) +
                             static_cast<uint32_t>(int32_t{a.v[2 * k + 1]} * b.v[2 * k + 1]);
        r.v[k] = static_cast<int32_t>(sum);
    }
    return r;
}
inline Int32x4 operator+(Int32x4 a, Int32x4 b) {
    Int32x4 r;
    for (int k = 0; k < 4; ++k) r.v[k] = static_cast<int32_t>(static_cast<uint32_t>(a.v[k]) + static_cast<uint32_t>(b.v[k]));
    return r;
}
// Lane k holding the sum of the four lanes of the k-th argument, modulo 2^32
// (so in any order).
inline Int32x4 LaneSums(Int32x4 a, Int32x4 b, Int32x4 c, Int32x4 d) {
    const Int32x4* in[4] = {&a, &b, &c, &d};
    Int32x4 r;
    for (int k = 0; k < 4; ++k) {
        uint32_t sum = 0;
        for (int i = 0; i < 4; ++i) sum += static_cast<uint32_t>(in[k]->v[i]);
        r.v[k] = static_cast<int32_t>(sum);
    }
    return r;
}

// Each 16-bit lane to a byte with unsigned saturation (0..255), low's eight
// lanes first.
inline Bytes16 PackUnsignedSaturate(Int16x8 low, Int16x8 high) {
    Bytes16 r;
    for (int i = 0; i < 16; ++i) r.v[i] = SaturateByte(i < 8 ? low.v[i] : high.v[i - 8]);
    return r;
}
// 0xFF where the bytes are equal, else 0.
inline Bytes16 operator==(Bytes16 a, Bytes16 b) {
    Bytes16 r;
    for (int i = 0; i < 16; ++i) r.v[i] = a.v[i] == b.v[i] ? 0xFF : 0;
    return r;
}
inline Bytes16 operator|(Bytes16 a, Bytes16 b) {
    Bytes16 r;
    for (int i = 0; i < 16; ++i) r.v[i] = static_cast<uint8_t>(a.v[i] | b.v[i]);
    return r;
}
// ~a & b.
inline Bytes16 AndNot(Bytes16 a, Bytes16 b) {
    Bytes16 r;
    for (int i = 0; i < 16; ++i) r.v[i] = static_cast<uint8_t>(~a.v[i] & b.v[i]);
    return r;
}
// Bit k set when the top bit of byte k is.
inline int MoveMask(Bytes16 b) {
    int bits = 0;
    for (int i = 0; i < 16; ++i) bits |= (b.v[i] >> 7) << i;
    return bits;
}
// The smallest and the largest byte.
inline int SmallestByte(Bytes16 b) {
    int m = 255;
    for (int i = 0; i < 16; ++i) m = b.v[i] < m ? b.v[i] : m;
    return m;
}
inline int LargestByte(Bytes16 b) {
    int m = 0;
    for (int i = 0; i < 16; ++i) m = b.v[i] > m ? b.v[i] : m;
    return m;
}

}  // namespace plain

#if TEXCODEC_LANES_SSE2

namespace sse2 {

struct Int32x4 {
    __m128i v;

    static constexpr int kLanes = 4;
    static Int32x4 Load(const int32_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
    void Store(int32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

struct Int16x8 {
    __m128i v;

    static constexpr int kLanes = 8;
    static Int16x8 Zero() { return {_mm_setzero_si128()}; }
    static Int16x8 Set1(int16_t x) { return {_mm_set1_epi16(x)}; }
    static Int16x8 SetPairs(int16_t even, int16_t odd) {
        return {_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(odd)) << 16 |
                                                    static_cast<uint16_t>(even)))};
    }
    void Store(int16_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

struct Bytes16 {
    __m128i v;

    static constexpr int kLanes = 16;
    static Bytes16 Set1(uint8_t x) { return {_mm_set1_epi8(static_cast<char>(x))}; }
    static Bytes16 Load(const uint8_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
    // Each word shifted down and kept to its low byte, then packed (the
    // packs see 0..255 only, so they keep every value).
    static Bytes16 LoadChannel(const uint32_t* words, int shift) {
        const __m128i mask = _mm_set1_epi32(0xFF), count = _mm_cvtsi32_si128(shift);
        __m128i q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words) + i), count),
                                 mask);
        return {_mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]))};
    }
    void Store(uint8_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

inline Int16x8 operator+(Int16x8 a, Int16x8 b) { return {_mm_add_epi16(a.v, b.v)}; }
inline Int16x8 operator-(Int16x8 a, Int16x8 b) { return {_mm_sub_epi16(a.v, b.v)}; }
inline Int16x8 MulLow(Int16x8 a, Int16x8 b) { return {_mm_mullo_epi16(a.v, b.v)}; }
inline Int16x8 Min(Int16x8 a, Int16x8 b) { return {_mm_min_epi16(a.v, b.v)}; }
inline Int16x8 Max(Int16x8 a, Int16x8 b) { return {_mm_max_epi16(a.v, b.v)}; }
inline Int16x8 operator<(Int16x8 a, Int16x8 b) { return {_mm_cmplt_epi16(a.v, b.v)}; }
inline Int16x8 operator>(Int16x8 a, Int16x8 b) { return {_mm_cmpgt_epi16(a.v, b.v)}; }
inline Int16x8 operator==(Int16x8 a, Int16x8 b) { return {_mm_cmpeq_epi16(a.v, b.v)}; }
inline Int16x8 operator&(Int16x8 a, Int16x8 b) { return {_mm_and_si128(a.v, b.v)}; }
inline Int16x8 operator|(Int16x8 a, Int16x8 b) { return {_mm_or_si128(a.v, b.v)}; }
inline Int16x8 operator^(Int16x8 a, Int16x8 b) { return {_mm_xor_si128(a.v, b.v)}; }
inline Int16x8 AndNot(Int16x8 a, Int16x8 b) { return {_mm_andnot_si128(a.v, b.v)}; }
inline Int16x8 PackSaturate(Int32x4 low, Int32x4 high) { return {_mm_packs_epi32(low.v, high.v)}; }
inline Int16x8 WidenLow(Bytes16 b) { return {_mm_unpacklo_epi8(b.v, _mm_setzero_si128())}; }
inline Int16x8 WidenHigh(Bytes16 b) { return {_mm_unpackhi_epi8(b.v, _mm_setzero_si128())}; }

inline Int32x4 MulAddPairs(Int16x8 a, Int16x8 b) { return {_mm_madd_epi16(a.v, b.v)}; }
inline Int32x4 operator+(Int32x4 a, Int32x4 b) { return {_mm_add_epi32(a.v, b.v)}; }
// A transpose by unpacks, then the additions.
inline Int32x4 LaneSums(Int32x4 a, Int32x4 b, Int32x4 c, Int32x4 d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a.v, b.v), _mm_unpackhi_epi32(a.v, b.v));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c.v, d.v), _mm_unpackhi_epi32(c.v, d.v));
    return {_mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd))};
}

inline Bytes16 PackUnsignedSaturate(Int16x8 low, Int16x8 high) { return {_mm_packus_epi16(low.v, high.v)}; }
inline Bytes16 operator==(Bytes16 a, Bytes16 b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
inline Bytes16 operator|(Bytes16 a, Bytes16 b) { return {_mm_or_si128(a.v, b.v)}; }
inline Bytes16 AndNot(Bytes16 a, Bytes16 b) { return {_mm_andnot_si128(a.v, b.v)}; }
inline int MoveMask(Bytes16 b) { return _mm_movemask_epi8(b.v); }

// Halving folds of the unsigned minimum or maximum.
inline int SmallestByte(Bytes16 b) {
    __m128i m = _mm_min_epu8(b.v, _mm_srli_si128(b.v, 8));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
    return _mm_cvtsi128_si32(m) & 0xFF;
}
inline int LargestByte(Bytes16 b) {
    __m128i m = _mm_max_epu8(b.v, _mm_srli_si128(b.v, 8));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    return _mm_cvtsi128_si32(m) & 0xFF;
}

}  // namespace sse2

using sse2::Bytes16;
using sse2::Int16x8;
using sse2::Int32x4;

#else

using plain::Bytes16;
using plain::Int16x8;
using plain::Int32x4;

#endif

}  // namespace texcodec::lanes
