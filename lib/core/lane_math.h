// Four-lane helpers for the searches' error evaluation on SSE2. Each lane does
// exactly what the scalar code does to one point, so results keep their bits;
// only the schedule changes.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace texcodec {
namespace lanes {

// floor of four lanes, exactly: lanes of magnitude 2^23 or more are whole
// already (NaN stays NaN); the others truncate and step down where the
// truncation went up. A zero loses its sign, which a squared error cannot see.
inline __m128 Floor(__m128 x) {
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 small = _mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f));
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
    return _mm_or_ps(_mm_and_ps(small, t), _mm_andnot_ps(small, x));
}

inline __m128 Select(__m128 mask, __m128 ifTrue, __m128 ifFalse) {
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}

// The level nearest to each of four positions on the grid a, a + step, ..., b,
// halves going up, with the scalar priority: at or below a gives a, at or
// above b gives b, anything else (NaN included) the rounded step.
inline __m128 Level(__m128 v, float a, float b, float step, float half, float inverse) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b);
    const __m128 fromA = _mm_sub_ps(v, va);
    const __m128 inner = _mm_add_ps(
        va, _mm_mul_ps(_mm_set1_ps(step), Floor(_mm_mul_ps(_mm_add_ps(fromA, _mm_set1_ps(half)), _mm_set1_ps(inverse)))));
    const __m128 q = Select(_mm_cmpge_ps(_mm_sub_ps(v, vb), zero), vb, inner);
    return Select(_mm_cmple_ps(fromA, zero), va, q);
}

}  // namespace lanes
}  // namespace texcodec
#endif
