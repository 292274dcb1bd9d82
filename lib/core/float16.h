// Sixteen single-precision lanes and eight double lanes (AVX-512), with the
// operations and the named lane orders of core/float4.h and core/float8.h.
// Their members are compiled for AVX-512 only (inside
// TEXCODEC_SIXTEEN_LANES_BEGIN / END): only functions in such a region may
// use them. Each lane does the four-lane operation: the same IEEE
// instructions, the conversion rounding to nearest even, the same minimum
// and maximum (vminps/vmaxps answer as minps/maxps, the second operand when
// either is NaN); no fused multiply-add is formed. There is no portable
// form: builds without AVX-512 targets have no sixteen-lane instances.
// Present where TEXCODEC_LANES_SIXTEEN is 1.
#pragma once

#include "core/float4.h"
#include "core/float8.h"
#include "core/lane_choice.h"

#if TEXCODEC_LANES_SIXTEEN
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

TEXCODEC_SIXTEEN_LANES_BEGIN
namespace texcodec::lanes {

struct Mask16 {
    __mmask16 v;
};

struct Float16 {
    __m512 v;

    static constexpr int kLanes = 16;
    // The type a row of candidates is loaded in before it is spread.
    using Row = Float8;
    static Float16 Zero() { return {_mm512_setzero_ps()}; }
    static Float16 Set1(float x) { return {_mm512_set1_ps(x)}; }
    static Float16 LaneNumbers() {
        return {_mm512_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f,
                               13.0f, 14.0f, 15.0f)};
    }
    static Float16 Load(const float* p) { return {_mm512_loadu_ps(p)}; }
    static Float16 LoadGroup(const float* p) { return {_mm512_broadcast_f32x4(_mm_loadu_ps(p))}; }
    static Float16 SetGroups(const float* groupValues) {
        const __m512i group = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
        return {_mm512_permutexvar_ps(group, _mm512_castps128_ps512(_mm_loadu_ps(groupValues)))};
    }
    // The first `groups` groups of four at p (1 to 4), the rest 0; nothing
    // past them is read.
    static Float16 LoadGroups(const float* p, int groups) {
        const int kept = groups >= 4 ? 16 : 4 * groups;
        return {_mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << kept) - 1u), p)};
    }
    // Group q of the result (lanes 4q..4q+3) holding lane first + q of row.
    static Float16 Spread(Float8 row, int first) {
        const __m512i group = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
        return {_mm512_permutexvar_ps(_mm512_add_epi32(group, _mm512_set1_epi32(first)),
                                      _mm512_castps256_ps512(row.v))};
    }
    void Store(float* p) const { _mm512_storeu_ps(p, v); }
    float Lane(int i) const {
        alignas(64) float out[16];
        _mm512_store_ps(out, v);
        return out[i];
    }
    // Lane k: table[index lane k], the indices whole numbers within the
    // table.
    static Float16 Gather(const float* table, Float16 index) {
        return {_mm512_i32gather_ps(_mm512_cvttps_epi32(index.v), table, 4)};
    }
    // The bytes of sixteen tiles side by side, as Float4::SpreadTileBytes
    // lays out four: byte j of texel k of tile t at out[j][16 k + t]. A
    // transpose of the 16 x 16 words: pairs, then quads within each group
    // of four texels, then the groups.
    static void SpreadTileBytes(const uint32_t* words, float (*out)[256]) {
        __m512i r[16], t[16], u[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) r[i] = _mm512_loadu_si512(words + 16 * i);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm512_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
            t[2 * i + 1] = _mm512_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
        }
        // u[4 i + j], group q: texel 4 q + j of tiles 4 i..4 i + 3.
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            u[4 * i + 0] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
            u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
            u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
            u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
        }
        const __m512i mask = _mm512_set1_epi32(0xFF);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const __m512i x0 = _mm512_shuffle_i32x4(u[j], u[4 + j], _MM_SHUFFLE(1, 0, 1, 0));
            const __m512i x1 = _mm512_shuffle_i32x4(u[j], u[4 + j], _MM_SHUFFLE(3, 2, 3, 2));
            const __m512i y0 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], _MM_SHUFFLE(1, 0, 1, 0));
            const __m512i y1 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], _MM_SHUFFLE(3, 2, 3, 2));
            const __m512i texel[4] = {_mm512_shuffle_i32x4(x0, y0, _MM_SHUFFLE(2, 0, 2, 0)),
                                      _mm512_shuffle_i32x4(x0, y0, _MM_SHUFFLE(3, 1, 3, 1)),
                                      _mm512_shuffle_i32x4(x1, y1, _MM_SHUFFLE(2, 0, 2, 0)),
                                      _mm512_shuffle_i32x4(x1, y1, _MM_SHUFFLE(3, 1, 3, 1))};
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                const int k = 4 * q + j;
                _mm512_storeu_ps(out[0] + 16 * k, _mm512_cvtepi32_ps(_mm512_and_si512(texel[q], mask)));
                _mm512_storeu_ps(out[1] + 16 * k, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(texel[q], 8), mask)));
                _mm512_storeu_ps(out[2] + 16 * k, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(texel[q], 16), mask)));
                _mm512_storeu_ps(out[3] + 16 * k, _mm512_cvtepi32_ps(_mm512_srli_epi32(texel[q], 24)));
            }
        }
    }
};

inline Float16 operator+(Float16 a, Float16 b) { return {_mm512_add_ps(a.v, b.v)}; }
inline Float16 operator-(Float16 a, Float16 b) { return {_mm512_sub_ps(a.v, b.v)}; }
inline Float16 operator*(Float16 a, Float16 b) { return {_mm512_mul_ps(a.v, b.v)}; }
inline Float16 operator/(Float16 a, Float16 b) { return {_mm512_div_ps(a.v, b.v)}; }
inline Float16 Min(Float16 a, Float16 b) { return {_mm512_min_ps(a.v, b.v)}; }
inline Float16 Max(Float16 a, Float16 b) { return {_mm512_max_ps(a.v, b.v)}; }

inline Mask16 operator<(Float16 a, Float16 b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ)}; }
inline Mask16 operator<=(Float16 a, Float16 b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ)}; }
inline Mask16 operator>(Float16 a, Float16 b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ)}; }
inline Mask16 operator>=(Float16 a, Float16 b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GE_OQ)}; }
inline Mask16 operator==(Float16 a, Float16 b) { return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_EQ_OQ)}; }
inline Mask16 operator&(Mask16 a, Mask16 b) { return {static_cast<__mmask16>(a.v & b.v)}; }
inline Mask16 operator|(Mask16 a, Mask16 b) { return {static_cast<__mmask16>(a.v | b.v)}; }
inline int MoveMask(Mask16 m) { return static_cast<int>(m.v); }

inline Float16 Select(Mask16 mask, Float16 ifTrue, Float16 ifFalse) {
    return {_mm512_mask_blend_ps(mask.v, ifFalse.v, ifTrue.v)};
}
inline float SmallestLane(Float16 x) {
    const __m256 high = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x.v), 1));
    return SmallestLane(Float8{_mm256_min_ps(_mm512_castps512_ps256(x.v), high)});
}

inline Float16 RoundHalfEven(Float16 x) { return {_mm512_cvtepi32_ps(_mm512_cvtps_epi32(x.v))}; }
inline Float16 Truncate(Float16 x) { return {_mm512_cvtepi32_ps(_mm512_cvttps_epi32(x.v))}; }
inline Float16 Floor(Float16 x) {
    const __m512 magnitude = _mm512_abs_ps(x.v);
    const __mmask16 small = _mm512_cmp_ps_mask(magnitude, _mm512_set1_ps(8388608.0f), _CMP_LT_OQ);
    __m512 t = _mm512_cvtepi32_ps(_mm512_cvttps_epi32(x.v));
    t = _mm512_mask_sub_ps(t, _mm512_cmp_ps_mask(t, x.v, _CMP_GT_OQ), t, _mm512_set1_ps(1.0f));
    return {_mm512_mask_blend_ps(small, x.v, t)};
}

struct MaskDouble8 {
    __mmask8 v;
};

struct Double8 {
    __m512d v;

    static constexpr int kLanes = 8;
    static Double8 Set1(double x) { return {_mm512_set1_pd(x)}; }
    static Double8 Load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static Double8 LoadChannel(const float (*points)[3], int c) {
        return {_mm512_setr_pd(static_cast<double>(points[0][c]), static_cast<double>(points[1][c]),
                               static_cast<double>(points[2][c]), static_cast<double>(points[3][c]),
                               static_cast<double>(points[4][c]), static_cast<double>(points[5][c]),
                               static_cast<double>(points[6][c]), static_cast<double>(points[7][c]))};
    }
    void Store(double* p) const { _mm512_storeu_pd(p, v); }
};

inline Double8 operator+(Double8 a, Double8 b) { return {_mm512_add_pd(a.v, b.v)}; }
inline Double8 operator-(Double8 a, Double8 b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline Double8 operator*(Double8 a, Double8 b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline MaskDouble8 operator<(Double8 a, Double8 b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)}; }
inline Double8 Select(MaskDouble8 mask, Double8 ifTrue, Double8 ifFalse) {
    return {_mm512_mask_blend_pd(mask.v, ifFalse.v, ifTrue.v)};
}
inline Double8 RoundToFloat(Double8 x) { return {_mm512_cvtps_pd(_mm512_cvtpd_ps(x.v))}; }

// The named lane orders, group by group (lanes 0-3, 4-7, 8-11, 12-15).
// Lane 0 of each group after in-group shuffles and additions with the
// operands of the four-lane order; then the groups' lane 0 side by side.
inline void StoreGroupLeaders(const __m512* totals, int registers, float* out) {
    const __m512i leaders = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
    int k = 0;
    for (; k + 2 <= registers; k += 2)
        _mm256_storeu_ps(out + 4 * k, _mm512_castps512_ps256(_mm512_permutex2var_ps(totals[k], leaders, totals[k + 1])));
    if (k < registers) {
        alignas(64) float l[16];
        _mm512_store_ps(l, totals[k]);
        for (int q = 0; q < 4; ++q) out[4 * k + q] = l[4 * q];
    }
}
inline void StoreSumsEvenOddPairs(const Float16* sums, int registers, float* out) {
    __m512 totals[4];
    for (int k = 0; k < registers; ++k) {
        const __m512 s = sums[k].v;
        // Lane 0: lane 0 + lane 2, lane 1: lane 1 + lane 3; then their sum.
        const __m512 pairs = _mm512_add_ps(s, _mm512_permute_ps(s, _MM_SHUFFLE(3, 2, 3, 2)));
        totals[k] = _mm512_add_ps(pairs, _mm512_permute_ps(pairs, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    StoreGroupLeaders(totals, registers, out);
}
inline void StoreSumsHighToLow(const Float16* sums, int registers, float* out) {
    __m512 totals[4];
    for (int k = 0; k < registers; ++k) {
        const __m512 s = sums[k].v;
        const __m512 t = _mm512_add_ps(_mm512_permute_ps(s, _MM_SHUFFLE(3, 3, 3, 3)),
                                       _mm512_permute_ps(s, _MM_SHUFFLE(2, 2, 2, 2)));
        totals[k] = _mm512_add_ps(_mm512_add_ps(t, _mm512_permute_ps(s, _MM_SHUFFLE(1, 1, 1, 1))), s);
    }
    StoreGroupLeaders(totals, registers, out);
}
inline void StoreExactSums(const Float16* sums, int registers, float* out) {
    // Four registers at once: their quarters side by side, folded to one
    // group of four lanes per register, then each group's four lanes.
    const __m512i leaders = _mm512_setr_epi32(0, 4, 8, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    int k = 0;
    for (; k + 4 <= registers; k += 4) {
        const __m512 a = sums[k].v, b = sums[k + 1].v, c = sums[k + 2].v, d = sums[k + 3].v;
        const __m512 ab = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
        const __m512 cd = _mm512_add_ps(_mm512_shuffle_f32x4(c, d, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm512_shuffle_f32x4(c, d, _MM_SHUFFLE(3, 2, 3, 2)));
        __m512 all = _mm512_add_ps(_mm512_shuffle_f32x4(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm512_shuffle_f32x4(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)));
        all = _mm512_add_ps(all, _mm512_permute_ps(all, _MM_SHUFFLE(1, 0, 3, 2)));
        all = _mm512_add_ps(all, _mm512_permute_ps(all, _MM_SHUFFLE(2, 3, 0, 1)));
        _mm_storeu_ps(out + k, _mm512_castps512_ps128(_mm512_permutexvar_ps(leaders, all)));
    }
    for (; k < registers; ++k) out[k] = _mm512_reduce_add_ps(sums[k].v);
}

}  // namespace texcodec::lanes
TEXCODEC_SIXTEEN_LANES_END

#endif
