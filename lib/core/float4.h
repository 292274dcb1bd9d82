// Four single-precision lanes, the value type the four-wide searches are
// written against. Two backends, chosen at compile time: SSE2 intrinsics
// (every x86-64 processor) and plain floats (anything else, or when the build
// defines TEXCODEC_NO_SIMD). Each operation does exactly the same IEEE
// single-precision operation in every lane on both backends, so the searches
// give identical bytes whichever backend a build uses; the portable backend
// mirrors the SSE2 instructions' answers where they are not the C++ ones
// (minimum and maximum with NaN, conversions of NaN and out-of-range values).
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(TEXCODEC_NO_SIMD)
#define TEXCODEC_LANES_SSE2 1
#include <emmintrin.h>
#else
#define TEXCODEC_LANES_SSE2 0
#endif

static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in single precision");

namespace texcodec {
namespace lanes {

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

    static Float4 Zero() { return {_mm_setzero_ps()}; }
    static Float4 Set1(float x) { return {_mm_set1_ps(x)}; }
    static Float4 Set(float l0, float l1, float l2, float l3) { return {_mm_setr_ps(l0, l1, l2, l3)}; }
    static Float4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
    void Store(float* p) const { _mm_storeu_ps(p, v); }
    float Lane(int i) const {
        float out[4];
        _mm_storeu_ps(out, v);
        return out[i];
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

    static Float4 Zero() { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
    static Float4 Set1(float x) { return {{x, x, x, x}}; }
    static Float4 Set(float l0, float l1, float l2, float l3) { return {{l0, l1, l2, l3}}; }
    static Float4 Load(const float* p) {
        Float4 r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    void Store(float* p) const { std::memcpy(p, v, sizeof v); }
    float Lane(int i) const { return v[i]; }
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

// Eight lanes (AVX2) for routines that offer them, chosen at run time: only
// where the four-lane type is SSE2 and the compiler can target a single
// function, and only on processors that have them (asked once; the answer
// is a thread-safe static). Such routines must give the bits of four lanes.
// TEXCODEC_NO_EIGHT_LANES leaves them out, as on processors without AVX2
// (the tests build such a copy to check that path).
#if TEXCODEC_LANES_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TEXCODEC_NO_EIGHT_LANES)
#define TEXCODEC_LANES_EIGHT 1
inline bool HasEightLanes() {
    // The feature test also asks whether the system saves the wide
    // registers; the explicit init makes it safe from static constructors.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}
#else
#define TEXCODEC_LANES_EIGHT 0
inline bool HasEightLanes() { return false; }
#endif

// The two lane orders of the four-wide sums.
// (lane 0 + lane 2) + (lane 1 + lane 3): the quantisation errors.
inline float SumEvenOddPairs(Float4 x) { return (x.Lane(0) + x.Lane(2)) + (x.Lane(1) + x.Lane(3)); }
// ((lane 3 + lane 2) + lane 1) + lane 0: a refinement candidate's error.
inline float SumHighToLow(Float4 x) { return ((x.Lane(3) + x.Lane(2)) + x.Lane(1)) + x.Lane(0); }

}  // namespace lanes
}  // namespace texcodec
