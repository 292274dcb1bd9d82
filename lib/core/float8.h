// Eight single-precision lanes and four double lanes, with the operations
// and the named lane orders of core/float4.h. Two backends, as there: AVX2
// registers, whose members are compiled for AVX2 only (inside
// TEXCODEC_EIGHT_LANES_BEGIN / END, so only functions in such a region may
// use them), and two portable four-lane halves. Each lane does the four-lane
// operation: the same IEEE instructions, the conversion rounding to nearest
// even, the same minimum and maximum; no fused multiply-add is formed
// (-ffp-contract=off, and no FMA in the target). Present where
// TEXCODEC_LANES_EIGHT is 1.
#pragma once

#include "core/float4.h"
#include "core/lane_choice.h"

#if TEXCODEC_LANES_EIGHT

#if TEXCODEC_LANES_SSE2
// GCC 12's AVX-512 intrinsics fill their unused pass-through operand with a
// self-initialised value, which its uninitialised-use warnings report once
// inlined (the value is never read): they are silenced for that header only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Gives the kernels two candidates per register instead of one: lanes 0-3 and lanes 4-7 are
// separate groups. Values are loaded or spread into groups, worked on lane by lane, compared into
// masks that drive Select or MoveMask, and finally reduced by the Store...Sums functions. Both
// backends expose the same names and result layouts, so a kernel templated on the lane type
// compiles against either. A change to the order of additions or to an output index in one backend
// has to be made in the other as well, or their results part.
TEXCODEC_EIGHT_LANES_BEGIN
namespace texcodec::lanes {

// A comparison leaves each lane all ones or all zeros, and & and | keep that form. Select and
// MoveMask look only at the top bit of a lane, so a mask built any other way must at least set
// that bit.
struct Mask8 {
    __m256 v;
};

struct Float8 {
    __m256 v;

    static constexpr int kLanes = 8;
    static Float8 Zero() { return {_mm256_setzero_ps()}; }
    static Float8 Set1(float x) { return {_mm256_set1_ps(x)}; }
    static Float8 LaneNumbers() { return {_mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f)}; }
    static Float8 Load(const float* p) { return {_mm256_loadu_ps(p)}; }
    // Repeats p[0..3] in both groups, so two candidates meet the same four points. Only four
    // floats are read, and p needs no alignment.
    static Float8 LoadGroup(const float* p) { return {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(p))}; }
    // Reads two values, one per group: {3, 7} gives 3 in lanes 0-3 and 7 in lanes 4-7.
    static Float8 SetGroups(const float* groupValues) {
        return {_mm256_setr_m128(_mm_set1_ps(groupValues[0]), _mm_set1_ps(groupValues[1]))};
    }
    // The first `groups` groups of four at p (1 or 2), the rest 0: for
    // arrays filled only up to their last group.
    static Float8 LoadGroups(const float* p, int groups) {
        if (groups >= 2) return Load(p);
        // With one group only p[0..3] is touched. Inserting into a zeroed register, rather than
        // widening by a cast, is what guarantees zeros in lanes 4-7, since a cast leaves the upper
        // half undefined.
        return {_mm256_insertf128_ps(_mm256_setzero_ps(), _mm_loadu_ps(p), 0)};
    }
    // Group q of the result (lanes 4q..4q+3) holding lane first + q of row.
    using Row = Float8;
    // The permutation indices are first in lanes 0-3 and first + 1 in lanes 4-7, so first = 2
    // gives row lane 2 four times, then row lane 3 four times. Keep first within 0 to 6: the
    // instruction uses only the low three bits of an index, so 7 would wrap the second group round
    // to lane 0. A row of eight candidates is consumed with first = 0, 2, 4 and 6.
    static Float8 Spread(Float8 row, int first) {
        return {_mm256_permutevar8x32_ps(row.v, _mm256_add_epi32(_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1),
                                                                    _mm256_set1_epi32(first)))};
    }
    void Store(float* p) const { _mm256_storeu_ps(p, v); }
    float Lane(int i) const {
        // The aligned store requires a 32-byte boundary, hence the alignas. The index i must be 0
        // to 7.
        alignas(32) float out[8];
        _mm256_store_ps(out, v);
        return out[i];
    }
    // Lane k: table[index lane k], the indices whole numbers within the
    // table.
    static Float8 Gather(const float* table, Float8 index) {
        // The indices arrive as floats and are truncated to int32. The scale 4 is the size of a
        // float in bytes, so index 5.0 reads at byte offset 20, which is table[5]. Nothing checks
        // the range.
        return {_mm256_i32gather_ps(table, _mm256_cvttps_epi32(index.v), 4)};
    }
    // The bytes of eight tiles side by side, as Float4::SpreadTileBytes
    // lays out four: byte j of texel k of tile t at out[j][8 k + t].
    static void SpreadTileBytes(const uint32_t* words, float (*out)[128]) {
        const __m256i mask = _mm256_set1_epi32(0xFF);
        // A tile has sixteen words and a register holds eight, so the tiles are transposed in two
        // passes, texels 0-7 and then 8-15. In all 128 words are read and 128 floats are written
        // to each of the four byte planes.
        for (int k = 0; k < 16; k += 8) {
            __m256i r[8];
#pragma GCC unroll 8
            for (int t = 0; t < 8; ++t)
                r[t] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 16 * t + k));
            // Each half: texels k..k+3 (low) and k+4..k+7 (high) of the
            // tiles, four by four.
            __m256i u[8];
#pragma GCC unroll 2
            // Unpacking works within each 128-bit half, so one pass over four tiles transposes two
            // 4 x 4 blocks at once. Afterwards u[4 h + i] holds texel k + i of tiles 4 h to 4 h +
            // 3 in its low half and texel k + i + 4 of the same tiles in its high half.
            for (int h = 0; h < 2; ++h) {
                const __m256i* q = r + 4 * h;
                const __m256i t0 = _mm256_unpacklo_epi32(q[0], q[1]), t1 = _mm256_unpacklo_epi32(q[2], q[3]);
                const __m256i t2 = _mm256_unpackhi_epi32(q[0], q[1]), t3 = _mm256_unpackhi_epi32(q[2], q[3]);
                u[4 * h + 0] = _mm256_unpacklo_epi64(t0, t1);
                u[4 * h + 1] = _mm256_unpackhi_epi64(t0, t1);
                u[4 * h + 2] = _mm256_unpacklo_epi64(t2, t3);
                u[4 * h + 3] = _mm256_unpackhi_epi64(t2, t3);
            }
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                // Selector 0x20 joins the two low halves, giving texel k + i of tiles 0-7, and
                // 0x31 joins the two high halves, giving texel k + i + 4. That is why h counts for
                // four texels in the output position below.
                const __m256i texel[2] = {_mm256_permute2x128_si256(u[i], u[4 + i], 0x20),
                                          _mm256_permute2x128_si256(u[i], u[4 + i], 0x31)};
    #pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                    const int at = 8 * (k + 4 * h + i);
                    _mm256_storeu_ps(out[0] + at, _mm256_cvtepi32_ps(_mm256_and_si256(texel[h], mask)));
                    _mm256_storeu_ps(out[1] + at, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texel[h], 8), mask)));
                    _mm256_storeu_ps(out[2] + at, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texel[h], 16), mask)));
                    // The top byte needs no mask because the logical shift brings in zeros. The
                    // signed conversion is exact for all four bytes, as each value is at most 255.
                    _mm256_storeu_ps(out[3] + at, _mm256_cvtepi32_ps(_mm256_srli_epi32(texel[h], 24)));
                }
            }
        }
    }
};

inline Float8 operator+(Float8 a, Float8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Float8 operator-(Float8 a, Float8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Float8 operator*(Float8 a, Float8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline Float8 operator/(Float8 a, Float8 b) { return {_mm256_div_ps(a.v, b.v)}; }
// The operand order matters: the second operand is returned when either is NaN, and also when the
// two are zeros of opposite sign. Swapping a and b would therefore change results.
inline Float8 Min(Float8 a, Float8 b) { return {_mm256_min_ps(a.v, b.v)}; }
inline Float8 Max(Float8 a, Float8 b) { return {_mm256_max_ps(a.v, b.v)}; }

// The ordered, quiet predicates make all five comparisons false in a lane where either operand is
// NaN, so Select then takes ifFalse there.
inline Mask8 operator<(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
inline Mask8 operator<=(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
inline Mask8 operator>(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
inline Mask8 operator>=(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
inline Mask8 operator==(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
inline Mask8 operator&(Mask8 a, Mask8 b) { return {_mm256_and_ps(a.v, b.v)}; }
inline Mask8 operator|(Mask8 a, Mask8 b) { return {_mm256_or_ps(a.v, b.v)}; }
inline int MoveMask(Mask8 m) { return _mm256_movemask_ps(m.v); }

// The blend takes its operands in the order false, true, mask, the reverse of this function's
// parameters.
inline Float8 Select(Mask8 mask, Float8 ifTrue, Float8 ifFalse) { return {_mm256_blendv_ps(ifFalse.v, ifTrue.v, mask.v)}; }
// The smallest lane of x, which holds no NaN.
inline float SmallestLane(Float8 x) {
    // Folds the high group onto the low one with a lane-wise minimum, then lets the four-lane
    // version finish.
    return SmallestLane(Float4{_mm_min_ps(_mm256_castps256_ps128(x.v), _mm256_extractf128_ps(x.v, 1))});
}


// This conversion follows the rounding mode in the control word, so it gives ties to even only
// under round-to-nearest: 2.5 becomes 2 and 3.5 becomes 4. NaN and values outside the int32 range
// become -2147483648. Truncate does not depend on the mode.
inline Float8 RoundHalfEven(Float8 x) { return {_mm256_cvtepi32_ps(_mm256_cvtps_epi32(x.v))}; }
inline Float8 Truncate(Float8 x) { return {_mm256_cvtepi32_ps(_mm256_cvttps_epi32(x.v))}; }
inline Float8 Floor(Float8 x) {
    const __m256 magnitude = _mm256_and_ps(x.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    // From 2^23 upward a float has no fraction bits, so such lanes are already whole. The
    // comparison is also false for NaN, which puts both cases on the pass-through side of the
    // final blend and discards whatever the int32 conversion made of them.
    const __m256 small = _mm256_cmp_ps(magnitude, _mm256_set1_ps(8388608.0f), _CMP_LT_OQ);
    __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x.v));
    // Truncation moves negative fractions up, so lanes that ended above x step down by one: -2.5
    // truncates to -2, which is greater than -2.5, and becomes -3. For 2.5 the truncated 2 is not
    // above x and stays.
    t = _mm256_sub_ps(t, _mm256_and_ps(_mm256_cmp_ps(t, x.v, _CMP_GT_OQ), _mm256_set1_ps(1.0f)));
    return {_mm256_blendv_ps(x.v, t, small)};
}

struct MaskDouble4 {
    __m256d v;
};

struct Double4 {
    __m256d v;

    static constexpr int kLanes = 4;
    static Double4 Set1(double x) { return {_mm256_set1_pd(x)}; }
    static Double4 Load(const double* p) { return {_mm256_loadu_pd(p)}; }
    // Lane l receives points[l][c], so four consecutive points are read and c must be 0 to 2.
    // Widening a float to double is exact.
    static Double4 LoadChannel(const float (*points)[3], int c) {
        return {_mm256_setr_pd(static_cast<double>(points[0][c]), static_cast<double>(points[1][c]),
                               static_cast<double>(points[2][c]), static_cast<double>(points[3][c]))};
    }
    void Store(double* p) const { _mm256_storeu_pd(p, v); }
};

inline Double4 operator+(Double4 a, Double4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Double4 operator-(Double4 a, Double4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Double4 operator*(Double4 a, Double4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline MaskDouble4 operator<(Double4 a, Double4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline Double4 Select(MaskDouble4 mask, Double4 ifTrue, Double4 ifFalse) {
    return {_mm256_blendv_pd(ifFalse.v, ifTrue.v, mask.v)};
}
// The narrowing step rounds by the current mode and turns values too large for a float into
// infinity; the widening back loses nothing.
inline Double4 RoundToFloat(Double4 x) { return {_mm256_cvtps_pd(_mm256_cvtpd_ps(x.v))}; }

// The named lane orders, group by group (lanes 0-3, then 4-7).
inline void StoreSumsEvenOddPairs(const Float8* sums, int registers, float* out) {
    if (registers == 4) {
        // Lanes 0, 2, 1, 3 of each group, so that the pairwise additions
        // form lane 0 + lane 2 and lane 1 + lane 3, with the same operands
        // first; the second round adds those two.
        __m256 s[4];
        for (int k = 0; k < 4; ++k) s[k] = _mm256_permute_ps(sums[k].v, _MM_SHUFFLE(3, 1, 2, 0));
        const __m256 pairs01 = _mm256_hadd_ps(s[0], s[1]), pairs23 = _mm256_hadd_ps(s[2], s[3]);
        // Registers 0, 1, 2, 3 of the low groups, then of the high ones.
        const __m256 totals = _mm256_hadd_ps(pairs01, pairs23);
        // The additions leave the four low-group totals in lanes 0-3 and the four high-group
        // totals in lanes 4-7. The permutation interleaves them, so lane 4, register 0's high
        // group, lands in out[1], the same layout as the loop below.
        _mm256_storeu_ps(out, _mm256_permutevar8x32_ps(totals, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
        return;
    }
    // Handles every other count with the same additions in the same order, so a group's sum does
    // not depend on how many registers are passed along with it. A count of zero writes nothing.
    for (int k = 0; k < registers; ++k) {
        alignas(32) float l[8];
        _mm256_store_ps(l, sums[k].v);
        out[2 * k] = (l[0] + l[2]) + (l[1] + l[3]);
        out[2 * k + 1] = (l[4] + l[6]) + (l[5] + l[7]);
    }
}
// The order is visible in the result. Lanes {1e8, 1, -1e8, 1} sum to 0 here, because each 1 is
// lost against -1e8, while the even-odd pairing gives 0 + 2 = 2. Regrouping these additions for
// speed would change the output.
inline void StoreSumsHighToLow(const Float8* sums, int registers, float* out) {
    for (int k = 0; k < registers; ++k) {
        alignas(32) float l[8];
        _mm256_store_ps(l, sums[k].v);
        out[2 * k] = ((l[3] + l[2]) + l[1]) + l[0];
        out[2 * k + 1] = ((l[7] + l[6]) + l[5]) + l[4];
    }
}
// Writes one float per register, not one per group as the two functions above do. The block and
// the tail add in different orders, which is harmless only while every partial sum is exact.
inline void StoreExactSums(const Float8* sums, int registers, float* out) {
    int k = 0;
    for (; k + 8 <= registers; k += 8) {
        const __m256 h01 = _mm256_hadd_ps(sums[k].v, sums[k + 1].v), h23 = _mm256_hadd_ps(sums[k + 2].v, sums[k + 3].v);
        const __m256 h45 = _mm256_hadd_ps(sums[k + 4].v, sums[k + 5].v), h67 = _mm256_hadd_ps(sums[k + 6].v, sums[k + 7].v);
        // After two rounds of pairwise addition, q0 holds the low-group sums of registers k to k +
        // 3 in its low half and their high-group sums in its high half. Adding the halves gives
        // four complete sums in register order.
        const __m256 q0 = _mm256_hadd_ps(h01, h23), q1 = _mm256_hadd_ps(h45, h67);
        _mm_storeu_ps(out + k, _mm_add_ps(_mm256_castps256_ps128(q0), _mm256_extractf128_ps(q0, 1)));
        _mm_storeu_ps(out + k + 4, _mm_add_ps(_mm256_castps256_ps128(q1), _mm256_extractf128_ps(q1, 1)));
    }
    // Takes the registers left over from the blocks of eight: with 11 registers, numbers 8, 9 and
    // 10.
    for (; k < registers; ++k) {
        alignas(32) float l[8];
        _mm256_store_ps(l, sums[k].v);
        out[k] = (((((((l[7] + l[6]) + l[5]) + l[4]) + l[3]) + l[2]) + l[1]) + l[0]);
    }
}

}  // namespace texcodec::lanes
TEXCODEC_EIGHT_LANES_END

#else

namespace texcodec::lanes {

// Portable: two four-lane halves, lanes 0-3 and 4-7, each doing its
// operations as Float4 does.
struct Mask8 {
    Mask4 low, high;
};

struct Float8 {
    Float4 low, high;

    static constexpr int kLanes = 8;
    static Float8 Zero() { return {Float4::Zero(), Float4::Zero()}; }
    static Float8 Set1(float x) { return {Float4::Set1(x), Float4::Set1(x)}; }
    static Float8 LaneNumbers() { return {Float4::Set(0.0f, 1.0f, 2.0f, 3.0f), Float4::Set(4.0f, 5.0f, 6.0f, 7.0f)}; }
    static Float8 Load(const float* p) { return {Float4::Load(p), Float4::Load(p + 4)}; }
    static Float8 LoadGroup(const float* p) { return {Float4::Load(p), Float4::Load(p)}; }
    static Float8 SetGroups(const float* groupValues) {
        return {Float4::Set1(groupValues[0]), Float4::Set1(groupValues[1])};
    }
    static Float8 LoadGroups(const float* p, int groups) {
        // The second load is evaluated only when groups is at least 2, so p[4..7] need not exist
        // for a single group.
        return {Float4::Load(p), groups >= 2 ? Float4::Load(p + 4) : Float4::Zero()};
    }
    using Row = Float8;
    static Float8 Spread(Float8 row, int first) {
        // Reads row lanes first and first + 1, so first must not exceed 6.
        return {Float4::Set1(row.Lane(first)), Float4::Set1(row.Lane(first + 1))};
    }
    void Store(float* p) const {
        low.Store(p);
        high.Store(p + 4);
    }
    float Lane(int i) const { return i < 4 ? low.Lane(i) : high.Lane(i - 4); }
    static Float8 Gather(const float* table, Float8 index) {
        return {Float4::Gather(table, index.low), Float4::Gather(table, index.high)};
    }
    // Plain loops produce the layout directly. If texel 2 of tile 3 is 0x11223344, its byte 1 is
    // 0x33, stored as 51.0 at out[1][8 * 2 + 3] = out[1][19].
    static void SpreadTileBytes(const uint32_t* words, float (*out)[128]) {
        for (int t = 0; t < 8; ++t)
            for (int k = 0; k < 16; ++k)
                for (int j = 0; j < 4; ++j)
                    out[j][8 * k + t] = static_cast<float>(static_cast<int32_t>(words[16 * t + k] >> (8 * j) & 0xFF));
    }
};

inline Float8 operator+(Float8 a, Float8 b) { return {a.low + b.low, a.high + b.high}; }
inline Float8 operator-(Float8 a, Float8 b) { return {a.low - b.low, a.high - b.high}; }
inline Float8 operator*(Float8 a, Float8 b) { return {a.low * b.low, a.high * b.high}; }
inline Float8 operator/(Float8 a, Float8 b) { return {a.low / b.low, a.high / b.high}; }
inline Float8 Min(Float8 a, Float8 b) { return {Min(a.low, b.low), Min(a.high, b.high)}; }
inline Float8 Max(Float8 a, Float8 b) { return {Max(a.low, b.low), Max(a.high, b.high)}; }
inline Mask8 operator<(Float8 a, Float8 b) { return {a.low < b.low, a.high < b.high}; }
inline Mask8 operator<=(Float8 a, Float8 b) { return {a.low <= b.low, a.high <= b.high}; }
inline Mask8 operator>(Float8 a, Float8 b) { return {a.low > b.low, a.high > b.high}; }
inline Mask8 operator>=(Float8 a, Float8 b) { return {a.low >= b.low, a.high >= b.high}; }
inline Mask8 operator==(Float8 a, Float8 b) { return {a.low == b.low, a.high == b.high}; }
inline Mask8 operator&(Mask8 a, Mask8 b) { return {a.low & b.low, a.high & b.high}; }
inline Mask8 operator|(Mask8 a, Mask8 b) { return {a.low | b.low, a.high | b.high}; }
// The shift binds tighter than the or, so the high half fills bits 4-7: lanes 0 and 5 true give 1
// | 2 << 4 = 33.
inline int MoveMask(Mask8 m) { return MoveMask(m.low) | MoveMask(m.high) << 4; }
inline Float8 Select(Mask8 mask, Float8 ifTrue, Float8 ifFalse) {
    return {Select(mask.low, ifTrue.low, ifFalse.low), Select(mask.high, ifTrue.high, ifFalse.high)};
}
// Taking the minimum of the halves first leaves four lanes for the Float4 version; like it, this
// expects no NaN.
inline float SmallestLane(Float8 x) { return SmallestLane(Min(x.low, x.high)); }
inline Float8 RoundHalfEven(Float8 x) { return {RoundHalfEven(x.low), RoundHalfEven(x.high)}; }
inline Float8 Truncate(Float8 x) { return {Truncate(x.low), Truncate(x.high)}; }
inline Float8 Floor(Float8 x) { return {Floor(x.low), Floor(x.high)}; }

struct MaskDouble4 {
    MaskDouble2 low, high;
};

struct Double4 {
    Double2 low, high;

    static constexpr int kLanes = 4;
    static Double4 Set1(double x) { return {Double2::Set1(x), Double2::Set1(x)}; }
    static Double4 Load(const double* p) { return {Double2::Load(p), Double2::Load(p + 2)}; }
    static Double4 LoadChannel(const float (*points)[3], int c) {
        // The second half starts two points further on, so lanes 2 and 3 hold channel c of points
        // 2 and 3.
        return {Double2::LoadChannel(points, c), Double2::LoadChannel(points + 2, c)};
    }
    void Store(double* p) const {
        low.Store(p);
        high.Store(p + 2);
    }
};

inline Double4 operator+(Double4 a, Double4 b) { return {a.low + b.low, a.high + b.high}; }
inline Double4 operator-(Double4 a, Double4 b) { return {a.low - b.low, a.high - b.high}; }
inline Double4 operator*(Double4 a, Double4 b) { return {a.low * b.low, a.high * b.high}; }
inline MaskDouble4 operator<(Double4 a, Double4 b) { return {a.low < b.low, a.high < b.high}; }
inline Double4 Select(MaskDouble4 mask, Double4 ifTrue, Double4 ifFalse) {
    return {Select(mask.low, ifTrue.low, ifFalse.low), Select(mask.high, ifTrue.high, ifFalse.high)};
}
inline Double4 RoundToFloat(Double4 x) { return {RoundToFloat(x.low), RoundToFloat(x.high)}; }

// Each half is one group, so the four-lane sum applies to it directly, and the two results go to
// neighbouring outputs as in the AVX2 form.
inline void StoreSumsEvenOddPairs(const Float8* sums, int registers, float* out) {
    for (int k = 0; k < registers; ++k) {
        out[2 * k] = SumEvenOddPairs(sums[k].low);
        out[2 * k + 1] = SumEvenOddPairs(sums[k].high);
    }
}
inline void StoreSumsHighToLow(const Float8* sums, int registers, float* out) {
    for (int k = 0; k < registers; ++k) {
        out[2 * k] = SumHighToLow(sums[k].low);
        out[2 * k + 1] = SumHighToLow(sums[k].high);
    }
}
inline void StoreExactSums(const Float8* sums, int registers, float* out) {
    // Adds the two group sums into a single total per register. The grouping differs from the AVX2
    // versions, which agrees only for sums that are exact throughout, such as whole numbers below
    // 2^24.
    for (int k = 0; k < registers; ++k) out[k] = SumHighToLow(sums[k].high) + SumHighToLow(sums[k].low);
}

}  // namespace texcodec::lanes

#endif
#endif
