// Four single-precision lanes, the value type the four-wide searches are
// written against, and two double-precision lanes for the nearest-entry
// search. Two backends, chosen in core/lane_choice.h: SSE2 intrinsics (every
// x86-64 processor) and plain floats (anything else, or when the build
// defines TEXCODEC_NO_SIMD). Each operation does exactly the same IEEE
// operation in every lane on both backends, so the searches give identical
// bytes whichever backend a build uses; the portable backend mirrors the
// SSE2 instructions' answers where they are not the C++ ones (minimum and
// maximum with NaN, conversions of NaN and out-of-range values).
//
// The kernels are written once over a lane type V (Float4 here, Float8 in
// core/float8.h) with V::kLanes lanes, seen as groups of four: a register
// holds V::kLanes / 4 candidates side by side, each on the four points of
// one group. The named lane orders at the end say in which order a group's
// lanes are summed; every lane type offers the same ones.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/lane_choice.h"

#if TEXCODEC_LANES_SSE2
#include <emmintrin.h>
#endif
#if TEXCODEC_HAS_MXCSR
#include <xmmintrin.h>
#endif

namespace texcodec::lanes {

// The value an x86 float-to-int32 conversion gives for NaN and for anything
// outside the int32 range, back as a float.
constexpr float kIntegerIndefinite = -2147483648.0f;

// Rounds to the nearest whole number, ties to even, without looking at the
// rounding mode; NaN and values outside the int32 range give
// kIntegerIndefinite, as the processor's conversion does. A zero result is
// always +0.
inline float RoundHalfEven(float x) {
    const float magnitude = x < 0.0f ? -x : x;
    if (!(magnitude < 2147483648.0f)) return kIntegerIndefinite;
    if (magnitude >= 8388608.0f) return x;  // whole already
    const int32_t whole = static_cast<int32_t>(x);
    float t = static_cast<float>(whole);
    const float fraction = x - t;  // exact below 2^23
    if (fraction > 0.5f || (fraction == 0.5f && (whole & 1) != 0)) t = t + 1.0f;
    else if (fraction < -0.5f || (fraction == -0.5f && (whole & 1) != 0)) t = t - 1.0f;
    return t;
}

// Truncation toward zero with the processor's answer for NaN and out-of-range
// values (kIntegerIndefinite); a zero result is +0.
inline float TruncateLane(float x) {
    const float magnitude = x < 0.0f ? -x : x;
    if (!(magnitude < 2147483648.0f)) return kIntegerIndefinite;
    if (magnitude >= 8388608.0f) return x;
    return static_cast<float>(static_cast<int32_t>(x));
}

// floor, exactly, with the sign of a zero lost (a squared error cannot see
// it): lanes of magnitude 2^23 or more and NaN pass unchanged.
inline float FloorLane(float x) {
    const float magnitude = x < 0.0f ? -x : x;
    if (!(magnitude < 8388608.0f)) return x;
    float t = static_cast<float>(static_cast<int32_t>(x));
    if (t > x) t = t - 1.0f;
    return t;
}

#if TEXCODEC_LANES_SSE2

struct Mask4 {
    __m128 v;
};

struct Float4 {
    __m128 v;

    static constexpr int kLanes = 4;
    static Float4 Zero() { return {_mm_setzero_ps()}; }
    static Float4 Set1(float x) { return {_mm_set1_ps(x)}; }
    static Float4 Set(float l0, float l1, float l2, float l3) { return {_mm_setr_ps(l0, l1, l2, l3)}; }
    // Lane k holding k.
    static Float4 LaneNumbers() { return Set(0.0f, 1.0f, 2.0f, 3.0f); }
    static Float4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
    // The four values at p in every group of four lanes.
    static Float4 LoadGroup(const float* p) { return Load(p); }
    // Group k of the lanes holding groupValues[k] in its four lanes.
    static Float4 SetGroups(const float* groupValues) { return Set1(groupValues[0]); }
    // The first `groups` groups of four at p, the lanes past them 0 (a
    // Float4 is one group, always there).
    static Float4 LoadGroups(const float* p, int) { return Load(p); }
    // The type a row of candidates is loaded in before it is spread, and
    // the spread: group q of the result holding lane first + q of row (a
    // Float4 is one group: lane first everywhere).
    using Row = Float4;
    static Float4 Spread(Float4 row, int first) {
        switch (first) {
            case 0: return {_mm_shuffle_ps(row.v, row.v, 0x00)};
            case 1: return {_mm_shuffle_ps(row.v, row.v, 0x55)};
            case 2: return {_mm_shuffle_ps(row.v, row.v, 0xAA)};
            default: return {_mm_shuffle_ps(row.v, row.v, 0xFF)};
        }
    }
    void Store(float* p) const { _mm_storeu_ps(p, v); }
    float Lane(int i) const {
        float out[4];
        _mm_storeu_ps(out, v);
        return out[i];
    }
    // Lane k: table[index lane k], the indices whole numbers within the
    // table.
    static Float4 Gather(const float* table, Float4 index) {
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_cvttps_epi32(index.v));
        return Set(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
    }
    // The bytes of four tiles side by side: tile t's sixteen words at
    // words + 16 t; byte j of texel k of tile t (0 the lowest) as a float at
    // out[j][4 k + t]. Whole numbers, exact on every backend.
    static void SpreadTileBytes(const uint32_t* words, float (*out)[64]) {
        const __m128i mask = _mm_set1_epi32(0xFF);
        for (int k = 0; k < 16; k += 4) {
            __m128i r[4];
            for (int t = 0; t < 4; ++t) r[t] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16 * t + k));
            const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
            const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
            const __m128i texel[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                                      _mm_unpackhi_epi64(t2, t3)};
            for (int i = 0; i < 4; ++i) {
                _mm_storeu_ps(out[0] + 4 * (k + i), _mm_cvtepi32_ps(_mm_and_si128(texel[i], mask)));
                _mm_storeu_ps(out[1] + 4 * (k + i), _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel[i], 8), mask)));
                _mm_storeu_ps(out[2] + 4 * (k + i), _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel[i], 16), mask)));
                _mm_storeu_ps(out[3] + 4 * (k + i), _mm_cvtepi32_ps(_mm_srli_epi32(texel[i], 24)));
            }
        }
    }
};

inline Float4 operator+(Float4 a, Float4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Float4 operator-(Float4 a, Float4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Float4 operator*(Float4 a, Float4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Float4 operator/(Float4 a, Float4 b) { return {_mm_div_ps(a.v, b.v)}; }
// a < b ? a : b and a > b ? a : b per lane: b when either is NaN.
inline Float4 Min(Float4 a, Float4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline Float4 Max(Float4 a, Float4 b) { return {_mm_max_ps(a.v, b.v)}; }

inline Mask4 operator<(Float4 a, Float4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline Mask4 operator<=(Float4 a, Float4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline Mask4 operator>(Float4 a, Float4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline Mask4 operator>=(Float4 a, Float4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline Mask4 operator==(Float4 a, Float4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline Mask4 operator&(Mask4 a, Mask4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline Mask4 operator|(Mask4 a, Mask4 b) { return {_mm_or_ps(a.v, b.v)}; }
// Bit k set when lane k of the mask is true.
inline int MoveMask(Mask4 m) { return _mm_movemask_ps(m.v); }

inline Float4 Select(Mask4 mask, Float4 ifTrue, Float4 ifFalse) {
    return {_mm_or_ps(_mm_and_ps(mask.v, ifTrue.v), _mm_andnot_ps(mask.v, ifFalse.v))};
}

// Ties to even through the processor's conversion: callers run under
// round-to-nearest, which ConvertTexture sets on entry.
inline Float4 RoundHalfEven(Float4 x) { return {_mm_cvtepi32_ps(_mm_cvtps_epi32(x.v))}; }
inline Float4 Truncate(Float4 x) { return {_mm_cvtepi32_ps(_mm_cvttps_epi32(x.v))}; }

inline Float4 Floor(Float4 x) {
    const __m128 magnitude = _mm_and_ps(x.v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 small = _mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f));
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x.v));
    t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x.v), _mm_set1_ps(1.0f)));
    return {_mm_or_ps(_mm_and_ps(small, t), _mm_andnot_ps(small, x.v))};
}

#else

struct Mask4 {
    bool lane[4];
};

struct Float4 {
    float v[4];

    static constexpr int kLanes = 4;
    static Float4 Zero() { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
    static Float4 Set1(float x) { return {{x, x, x, x}}; }
    static Float4 Set(float l0, float l1, float l2, float l3) { return {{l0, l1, l2, l3}}; }
    static Float4 LaneNumbers() { return Set(0.0f, 1.0f, 2.0f, 3.0f); }
    static Float4 Load(const float* p) {
        Float4 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static Float4 LoadGroup(const float* p) { return Load(p); }
    static Float4 SetGroups(const float* groupValues) { return Set1(groupValues[0]); }
    static Float4 LoadGroups(const float* p, int) { return Load(p); }
    using Row = Float4;
    static Float4 Spread(Float4 row, int first) { return Set1(row.v[first]); }
    void Store(float* p) const { std::memcpy(p, v, sizeof v); }
    float Lane(int i) const { return v[i]; }
    static Float4 Gather(const float* table, Float4 index) {
        return Set(table[static_cast<int32_t>(index.v[0])], table[static_cast<int32_t>(index.v[1])],
                   table[static_cast<int32_t>(index.v[2])], table[static_cast<int32_t>(index.v[3])]);
    }
    static void SpreadTileBytes(const uint32_t* words, float (*out)[64]) {
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 16; ++k)
                for (int j = 0; j < 4; ++j)
                    out[j][4 * k + t] = static_cast<float>(static_cast<int32_t>(words[16 * t + k] >> (8 * j) & 0xFF));
    }
};

#define TEXCODEC_LANEWISE(expression)          \
    Float4 r;                                  \
    for (int i = 0; i < 4; ++i) r.v[i] = (expression); \
    return r

#define TEXCODEC_MASKWISE(expression)          \
    Mask4 m;                                   \
    for (int i = 0; i < 4; ++i) m.lane[i] = (expression); \
    return m

inline Float4 operator+(Float4 a, Float4 b) { TEXCODEC_LANEWISE(a.v[i] + b.v[i]); }
inline Float4 operator-(Float4 a, Float4 b) { TEXCODEC_LANEWISE(a.v[i] - b.v[i]); }
inline Float4 operator*(Float4 a, Float4 b) { TEXCODEC_LANEWISE(a.v[i] * b.v[i]); }
inline Float4 operator/(Float4 a, Float4 b) { TEXCODEC_LANEWISE(a.v[i] / b.v[i]); }
inline Float4 Min(Float4 a, Float4 b) { TEXCODEC_LANEWISE(a.v[i] < b.v[i] ? a.v[i] : b.v[i]); }
inline Float4 Max(Float4 a, Float4 b) { TEXCODEC_LANEWISE(a.v[i] > b.v[i] ? a.v[i] : b.v[i]); }

inline Mask4 operator<(Float4 a, Float4 b) { TEXCODEC_MASKWISE(a.v[i] < b.v[i]); }
inline Mask4 operator<=(Float4 a, Float4 b) { TEXCODEC_MASKWISE(a.v[i] <= b.v[i]); }
inline Mask4 operator>(Float4 a, Float4 b) { TEXCODEC_MASKWISE(a.v[i] > b.v[i]); }
inline Mask4 operator>=(Float4 a, Float4 b) { TEXCODEC_MASKWISE(a.v[i] >= b.v[i]); }
inline Mask4 operator==(Float4 a, Float4 b) { TEXCODEC_MASKWISE(a.v[i] == b.v[i]); }
inline Mask4 operator&(Mask4 a, Mask4 b) { TEXCODEC_MASKWISE(a.lane[i] && b.lane[i]); }
inline Mask4 operator|(Mask4 a, Mask4 b) { TEXCODEC_MASKWISE(a.lane[i] || b.lane[i]); }
inline int MoveMask(Mask4 m) {
    int bits = 0;
    for (int i = 0; i < 4; ++i) bits |= (m.lane[i] ? 1 : 0) << i;
    return bits;
}

inline Float4 Select(Mask4 mask, Float4 ifTrue, Float4 ifFalse) {
    TEXCODEC_LANEWISE(mask.lane[i] ? ifTrue.v[i] : ifFalse.v[i]);
}

inline Float4 RoundHalfEven(Float4 x) { TEXCODEC_LANEWISE(RoundHalfEven(x.v[i])); }
inline Float4 Truncate(Float4 x) { TEXCODEC_LANEWISE(TruncateLane(x.v[i])); }
inline Float4 Floor(Float4 x) { TEXCODEC_LANEWISE(FloorLane(x.v[i])); }

#undef TEXCODEC_LANEWISE
#undef TEXCODEC_MASKWISE

#endif

// Two double lanes, for the nearest-entry search: the same double
// operations as the scalar rule, lane by lane.
#if TEXCODEC_LANES_SSE2

struct MaskDouble2 {
    __m128d v;
};

struct Double2 {
    __m128d v;

    static constexpr int kLanes = 2;
    static Double2 Set1(double x) { return {_mm_set1_pd(x)}; }
    static Double2 Load(const double* p) { return {_mm_loadu_pd(p)}; }
    // Lane l holding channel c of point l, widened.
    static Double2 LoadChannel(const float (*points)[3], int c) {
        return {_mm_setr_pd(static_cast<double>(points[0][c]), static_cast<double>(points[1][c]))};
    }
    void Store(double* p) const { _mm_storeu_pd(p, v); }
};

inline Double2 operator+(Double2 a, Double2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline Double2 operator-(Double2 a, Double2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Double2 operator*(Double2 a, Double2 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline MaskDouble2 operator<(Double2 a, Double2 b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Double2 Select(MaskDouble2 mask, Double2 ifTrue, Double2 ifFalse) {
    return {_mm_or_pd(_mm_and_pd(mask.v, ifTrue.v), _mm_andnot_pd(mask.v, ifFalse.v))};
}
// Rounded to single precision and back: the value a float keeps.
inline Double2 RoundToFloat(Double2 x) { return {_mm_cvtps_pd(_mm_cvtpd_ps(x.v))}; }

#else

struct MaskDouble2 {
    bool lane[2];
};

struct Double2 {
    double v[2];

    static constexpr int kLanes = 2;
    static Double2 Set1(double x) { return {{x, x}}; }
    static Double2 Load(const double* p) { return {{p[0], p[1]}}; }
    static Double2 LoadChannel(const float (*points)[3], int c) {
        return {{static_cast<double>(points[0][c]), static_cast<double>(points[1][c])}};
    }
    void Store(double* p) const {
        p[0] = v[0];
        p[1] = v[1];
    }
};

inline Double2 operator+(Double2 a, Double2 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline Double2 operator-(Double2 a, Double2 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline Double2 operator*(Double2 a, Double2 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline MaskDouble2 operator<(Double2 a, Double2 b) { return {{a.v[0] < b.v[0], a.v[1] < b.v[1]}}; }
inline Double2 Select(MaskDouble2 mask, Double2 ifTrue, Double2 ifFalse) {
    return {{mask.lane[0] ? ifTrue.v[0] : ifFalse.v[0], mask.lane[1] ? ifTrue.v[1] : ifFalse.v[1]}};
}
inline Double2 RoundToFloat(Double2 x) {
    return {{static_cast<double>(static_cast<float>(x.v[0])), static_cast<double>(static_cast<float>(x.v[1]))}};
}

#endif

// The smallest lane of x, which holds no NaN (so that the order of the
// comparisons cannot matter).
inline float SmallestLane(Float4 x) {
    const float low = x.Lane(1) < x.Lane(0) ? x.Lane(1) : x.Lane(0);
    const float high = x.Lane(3) < x.Lane(2) ? x.Lane(3) : x.Lane(2);
    return high < low ? high : low;
}

// The named lane orders. Every lane type has each of them, with the same
// order within a group of four.
// (lane 0 + lane 2) + (lane 1 + lane 3): the quantisation errors.
inline float SumEvenOddPairs(Float4 x) { return (x.Lane(0) + x.Lane(2)) + (x.Lane(1) + x.Lane(3)); }
// ((lane 3 + lane 2) + lane 1) + lane 0: a refinement candidate's error.
inline float SumHighToLow(Float4 x) { return ((x.Lane(3) + x.Lane(2)) + x.Lane(1)) + x.Lane(0); }

// The group sums of registers sums[0..registers-1] in the order above, one
// per group, group after group and register after register.
inline void StoreSumsEvenOddPairs(const Float4* sums, int registers, float* out) {
    for (int k = 0; k < registers; ++k) out[k] = SumEvenOddPairs(sums[k]);
}
inline void StoreSumsHighToLow(const Float4* sums, int registers, float* out) {
    for (int k = 0; k < registers; ++k) out[k] = SumHighToLow(sums[k]);
}
// The sum of all lanes of each register, for sums whose every partial sum
// is exact (whole numbers below 2^24), in which the order cannot matter.
inline void StoreExactSums(const Float4* sums, int registers, float* out) {
    StoreSumsHighToLow(sums, registers, out);
}

// The SSE control and status word (rounding, flush-to-zero, exception masks
// and flags), for the float environment.
#if TEXCODEC_HAS_MXCSR
inline uint32_t ReadControlWord() { return _mm_getcsr(); }
inline void WriteControlWord(uint32_t word) { _mm_setcsr(word); }
#endif

}  // namespace texcodec::lanes
