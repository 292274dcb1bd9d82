#include "core/colour_refine.h"

#include "core/colour_forms.h"
#include "core/float4.h"

#if TEXCODEC_LANES_EIGHT
#include <immintrin.h>
#endif

namespace texcodec {
namespace {

float ClampTo255(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (!(v < 255.0f)) return 255.0f;
    return v;
}

bool ExactCandidateErrorsEightLanes(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                                    const float (*partial)[16], int n, const float* ends0, const float* ends1,
                                    float* errors);

template <class Form>
RefinedEndpoints Refine(const EndpointSet& start, const float (*points)[3], const float* weights,
                        const ColourPoints& colourPoints, int n) {
    const ColourPaletteTables& tables = PaletteTables();
    EndpointSet w = start;
    float* v = w.values;
    ColourPalette palette;
    for (int c = 0; c < 3; ++c) palette.channels[c] = QuantisedChannelPalette(tables, c, v[2 * c], v[2 * c + 1], n);
    const int count = colourPoints.count;
    // Whole values 0..255 stay whole: every candidate is one of them plus or
    // minus a whole step, held to 0..255. Such sets take their palettes from
    // the tables without testing each candidate.
    bool whole = n == 3 || n == 4;
    for (float value : w.values) whole = whole && IsWholeByte(value);
    // With exact errors, best is always the error of the current set w: the
    // start error is, and so is every candidate error that replaces it. The
    // unchanged candidate (k = 0) of each pass then equals best, which a
    // strict comparison never takes.
    const bool known = Form::kSkipsKnownErrors && whole && colourPoints.exactErrors;
    const int first = known ? 1 : 0;
    const int startEntries = Form::StartEntries(n, v[0] == v[1] && v[2] == v[3] && v[4] == v[5]);
    float best = known ? colour_forms::ExactPaletteError(colourPoints, palette, startEntries)
                       : PaletteError(points, weights, count, palette, startEntries);
    if (best == 0.0f) return {w, 0.0f};

    constexpr float kOffsets[3] = {0.0f, -1.0f, 1.0f};
    constexpr int kPassChannel[3] = {2, 1, 0};
    for (int c : kPassChannel) {
        const float step = kChannelStep[c];
        alignas(16) float partial[4][16];
        colour_forms::PartialDistances(colourPoints, palette, c, partial);
        const int o0 = c == 0 ? 1 : 0, o1 = c == 2 ? 1 : 2;
        const bool othersEqual = v[2 * o0] == v[2 * o0 + 1] && v[2 * o1] == v[2 * o1 + 1];
        const float base0 = v[2 * c], base1 = v[2 * c + 1];
        // Candidate k takes value k / 3 of endpoint 0 and k % 3 of endpoint 1.
        float values0[3], values1[3];
        int bytes0[3] = {0, 0, 0}, bytes1[3] = {0, 0, 0};
        for (int t = 0; t < 3; ++t) {
            values0[t] = ClampTo255(base0 + step * kOffsets[t]);
            values1[t] = ClampTo255(base1 + step * kOffsets[t]);
            if (whole) {
                bytes0[t] = static_cast<int>(values0[t]);
                bytes1[t] = static_cast<int>(values1[t]);
            }
        }
        // The candidates are independent of each other; only the choice
        // below is made in their order.
        float errors[colour_forms::kRefineCandidates];
        float ends0[3] = {0.0f, 0.0f, 0.0f}, ends1[3] = {0.0f, 0.0f, 0.0f};
        int wide0[3] = {0, 0, 0}, wide1[3] = {0, 0, 0};
        if (whole) {
            // The table look-ups of ChannelPaletteOfBytes, the ends' taken
            // once for their three values.
            for (int t = 0; t < 3; ++t) {
                ends0[t] = tables.expanded[c][bytes0[t]];
                ends1[t] = tables.expanded[c][bytes1[t]];
                wide0[t] = tables.expandedWhole[c][bytes0[t]];
                wide1[t] = tables.expandedWhole[c][bytes1[t]];
            }
        }
        bool evaluated = false;
        if (known) {
            // The middle entries of candidates 1..8 (entry 2 unused with n = 3).
            float middle1[colour_forms::kRefineCandidates - 1], middle2[colour_forms::kRefineCandidates - 1];
            for (int k = 1; k < colour_forms::kRefineCandidates; ++k) {
                const int e0 = wide0[k / 3], e1 = wide1[k % 3];
                middle1[k - 1] = n == 4 ? tables.floorThird[2 * e0 + e1 + 1] : tables.floorHalf[e0 + e1];
                middle2[k - 1] = n == 4 ? tables.floorThird[e0 + 2 * e1 + 1] : kUnusedPaletteEntry;
            }
            evaluated =
                ExactCandidateErrorsEightLanes(colourPoints, c, middle1, middle2, partial, n, ends0, ends1, errors + 1);
        }
        if (!evaluated) {
            ChannelPalette entries[colour_forms::kRefineCandidates];
            bool allEqual[colour_forms::kRefineCandidates];
            for (int k = 0; k < colour_forms::kRefineCandidates; ++k) {
                const int i = k / 3, j = k % 3;
                allEqual[k] = othersEqual && values0[i] == values1[j];
                if (whole) {
                    const int e0 = wide0[i], e1 = wide1[j];
                    entries[k] = n == 4 ? ChannelPalette{{ends0[i], tables.floorThird[2 * e0 + e1 + 1],
                                                          tables.floorThird[e0 + 2 * e1 + 1], ends1[j]}}
                                        : ChannelPalette{{ends0[i], tables.floorHalf[e0 + e1], ends1[j],
                                                          kUnusedPaletteEntry}};
                } else {
                    entries[k] = QuantisedChannelPalette(tables, c, values0[i], values1[j], n);
                }
            }
            Form::CandidateErrors(colourPoints, c, entries + first, allEqual + first, partial, n, errors + first,
                                  colour_forms::kRefineCandidates - first);
        }
        // The first unchanged candidate first, then the eight others in
        // order, each strictly against the best of the moment.
        float chosen0 = base0, chosen1 = base1;
        if (first == 0 && errors[0] < best) {
            best = errors[0];
            chosen0 = values0[0];
            chosen1 = values1[0];
        }
        const int k = colour_forms::FirstBelow8(errors + 1, best);
        if (k >= 0) {
            best = errors[1 + k];
            chosen0 = values0[(1 + k) / 3];
            chosen1 = values1[(1 + k) % 3];
        }
        // An unchanged pair keeps the palette it was built with.
        if (!(chosen0 == base0 && chosen1 == base1))
            palette.channels[c] = QuantisedChannelPalette(tables, c, chosen0, chosen1, n);
        v[2 * c] = chosen0;
        v[2 * c + 1] = chosen1;
    }
    // With exact errors the recomputed error is best itself: both are the
    // exact error of w (a palette's unused entry is never the nearest).
    if (Form::kRecomputesFinalError && !known)
        best = PaletteError(points, weights, count, palette, v[0] == v[1] && v[2] == v[3] && v[4] == v[5] ? 1 : n);
    return {w, best};
}

#if TEXCODEC_LANES_EIGHT
// The four values at p in both halves.
__attribute__((target("avx2"))) inline __m256 Both(const float* p) {
    return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p));
}

// Lanes 0-3 one candidate's points, lanes 4-7 the next one's; each lane
// does the four-lane operations in the same order.
__attribute__((target("avx2"))) void EightLaneCandidates(const ColourPoints& points, int c,
                                                        const ChannelPalette* entries, const float (*partial)[16],
                                                        float* errors, int candidates) {
    int k = 0;
    for (; k + 1 < candidates; k += 2) {
        __m256 e[4];
        for (int j = 0; j < 4; ++j)
            e[j] = _mm256_setr_m128(_mm_set1_ps(entries[k].entries[j]), _mm_set1_ps(entries[k + 1].entries[j]));
        __m256 sum = _mm256_setzero_ps();
        for (int g = 0; g < points.groups; ++g) {
            const __m256 p = Both(points.channel[c] + 4 * g);
            const __m256 d0 = _mm256_sub_ps(e[0], p), d1 = _mm256_sub_ps(e[1], p);
            const __m256 d2 = _mm256_sub_ps(e[2], p), d3 = _mm256_sub_ps(e[3], p);
            __m256 smallest = _mm256_add_ps(_mm256_mul_ps(d0, d0), Both(partial[0] + 4 * g));
            smallest = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(d1, d1), Both(partial[1] + 4 * g)), smallest);
            smallest = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(d2, d2), Both(partial[2] + 4 * g)), smallest);
            smallest = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(d3, d3), Both(partial[3] + 4 * g)), smallest);
            sum = _mm256_add_ps(sum, _mm256_mul_ps(Both(points.weight + 4 * g), smallest));
        }
        alignas(32) float l[8];
        _mm256_store_ps(l, sum);
        errors[k] = ((l[3] + l[2]) + l[1]) + l[0];
        errors[k + 1] = ((l[7] + l[6]) + l[5]) + l[4];
    }
    // The odd one out on four lanes.
    if (k < candidates) colour_forms::FourWide::CandidateErrorsFourLanes(points, c, entries + k, nullptr, partial, 4,
                                                                         errors + k, 1);
}

// A block of eight points, the half past the last group read as 0 (the
// arrays are not filled there).
__attribute__((target("avx2"))) inline __m256 Block(const float* p, int b, int groups) {
    if (2 * b + 1 < groups) return _mm256_loadu_ps(p + 8 * b);
    return _mm256_insertf128_ps(_mm256_setzero_ps(), _mm_loadu_ps(p + 8 * b), 0);
}

// The eight candidates 1..8 of a pass (the unchanged one is known) for
// points with exact errors and whole palettes. Every distance, minimum,
// product and sum is then a whole number below 2^24 (the unused entry of a
// three-colour palette is never the nearest), so no operation rounds and
// their order cannot change a bit: each candidate takes eight points per
// instruction, and the end entries, which depend on one end value each (three
// per end), have their distances formed once for the candidates sharing them.
// middle1 and middle2 hold each candidate's entries 1 and 2 (2 unused with
// n = 3), ends0 and ends1 the three values of each end entry.
__attribute__((target("avx2"))) void ExactEightLaneCandidates(const ColourPoints& points, int c,
                                                             const float* middle1, const float* middle2,
                                                             const float (*partial)[16], int n, const float* ends0,
                                                             const float* ends1, float* errors) {
    constexpr int kCandidates = colour_forms::kRefineCandidates - 1;
    const int last = n == 4 ? 3 : 2;
    const int blocks = (points.groups + 1) / 2;
    __m256 sum[kCandidates];
    for (__m256& s : sum) s = _mm256_setzero_ps();
    for (int b = 0; b < blocks; ++b) {
        const __m256 p = _mm256_loadu_ps(points.channel[c] + 8 * b);
        const __m256 w = _mm256_loadu_ps(points.weight + 8 * b);
        const __m256 firstPartial = Block(partial[0], b, points.groups);
        const __m256 lastPartial = Block(partial[last], b, points.groups);
        const __m256 middlePartial = Block(partial[1], b, points.groups);
        __m256 first[3], final[3];
#pragma GCC unroll 3
        for (int t = 0; t < 3; ++t) {
            const __m256 d0 = _mm256_sub_ps(_mm256_set1_ps(ends0[t]), p);
            const __m256 d1 = _mm256_sub_ps(_mm256_set1_ps(ends1[t]), p);
            first[t] = _mm256_add_ps(_mm256_mul_ps(d0, d0), firstPartial);
            final[t] = _mm256_add_ps(_mm256_mul_ps(d1, d1), lastPartial);
        }
        if (n == 4) {
            const __m256 secondPartial = Block(partial[2], b, points.groups);
#pragma GCC unroll 8
            for (int k = 0; k < kCandidates; ++k) {
                const int i = (k + 1) / 3, j = (k + 1) % 3;
                const __m256 d1 = _mm256_sub_ps(_mm256_set1_ps(middle1[k]), p);
                const __m256 d2 = _mm256_sub_ps(_mm256_set1_ps(middle2[k]), p);
                const __m256 m1 = _mm256_add_ps(_mm256_mul_ps(d1, d1), middlePartial);
                const __m256 m2 = _mm256_add_ps(_mm256_mul_ps(d2, d2), secondPartial);
                const __m256 smallest = _mm256_min_ps(_mm256_min_ps(first[i], m1), _mm256_min_ps(m2, final[j]));
                sum[k] = _mm256_add_ps(sum[k], _mm256_mul_ps(w, smallest));
            }
        } else {
#pragma GCC unroll 8
            for (int k = 0; k < kCandidates; ++k) {
                const int i = (k + 1) / 3, j = (k + 1) % 3;
                const __m256 d1 = _mm256_sub_ps(_mm256_set1_ps(middle1[k]), p);
                const __m256 m1 = _mm256_add_ps(_mm256_mul_ps(d1, d1), middlePartial);
                const __m256 smallest = _mm256_min_ps(_mm256_min_ps(first[i], m1), final[j]);
                sum[k] = _mm256_add_ps(sum[k], _mm256_mul_ps(w, smallest));
            }
        }
    }
    // Lane sums of all eight at once; halves 0-3 then 4-7.
    const __m256 h01 = _mm256_hadd_ps(sum[0], sum[1]), h23 = _mm256_hadd_ps(sum[2], sum[3]);
    const __m256 h45 = _mm256_hadd_ps(sum[4], sum[5]), h67 = _mm256_hadd_ps(sum[6], sum[7]);
    const __m256 q0 = _mm256_hadd_ps(h01, h23), q1 = _mm256_hadd_ps(h45, h67);
    _mm_storeu_ps(errors, _mm_add_ps(_mm256_castps256_ps128(q0), _mm256_extractf128_ps(q0, 1)));
    _mm_storeu_ps(errors + 4, _mm_add_ps(_mm256_castps256_ps128(q1), _mm256_extractf128_ps(q1, 1)));
}

#endif

bool ExactCandidateErrorsEightLanes(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                                    const float (*partial)[16], int n, const float* ends0, const float* ends1,
                                    float* errors) {
#if TEXCODEC_LANES_EIGHT
    if (!lanes::HasEightLanes()) return false;
    ExactEightLaneCandidates(points, c, middle1, middle2, partial, n, ends0, ends1, errors);
    return true;
#else
    (void)points, (void)c, (void)middle1, (void)middle2, (void)partial, (void)n, (void)ends0, (void)ends1,
        (void)errors;
    return false;
#endif
}

}  // namespace

bool RefineCandidateErrorsEightLanes(const ColourPoints& points, int c, const ChannelPalette* entries,
                                     const float (*partial)[16], float* errors, int candidates) {
#if TEXCODEC_LANES_EIGHT
    if (!lanes::HasEightLanes()) return false;
    EightLaneCandidates(points, c, entries, partial, errors, candidates);
    return true;
#else
    (void)points, (void)c, (void)entries, (void)partial, (void)errors, (void)candidates;
    return false;
#endif
}

ColourPoints MakeColourPoints(const float (*colours)[3], const float* weights, int count) {
    ColourPoints p{};
    p.count = count < 0 ? 0 : (count > 16 ? 16 : count);
    p.groups = (p.count + 3) / 4;
    for (int i = 0; i < p.count; ++i) {
        for (int c = 0; c < 3; ++c) p.channel[c][i] = colours[i][c];
        p.weight[i] = weights[i];
    }
    // Whole bytes in lanes (the fillers are 0): NaN and values out of range
    // fail a comparison or come back from the truncation changed.
    using lanes::Float4;
    const Float4 zero = Float4::Zero(), top = Float4::Set1(255.0f);
    Float4 weightSum = zero;  // whole numbers: exact while it matters
    int whole = 0xF;
    for (int g = 0; g < p.groups; ++g) {
        const Float4 values[4] = {Float4::Load(p.channel[0] + 4 * g), Float4::Load(p.channel[1] + 4 * g),
                                  Float4::Load(p.channel[2] + 4 * g), Float4::Load(p.weight + 4 * g)};
        for (const Float4& v : values) whole &= lanes::MoveMask((v >= zero) & (v <= top) & (v == lanes::Truncate(v)));
        weightSum = weightSum + values[3];
    }
    p.exactErrors = whole == 0xF && lanes::SumHighToLow(weightSum) <= 64.0f;
    return p;
}

RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       const ColourPoints& colourPoints, int n, SearchWidth form) {
    if (form == SearchWidth::kFourWide) return Refine<colour_forms::FourWide>(start, points, weights, colourPoints, n);
    return Refine<colour_forms::OneAtATime>(start, points, weights, colourPoints, n);
}

RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       int count, int n, SearchWidth form) {
    return RefineColourEndpoints(start, points, weights, MakeColourPoints(points, weights, count), n, form);
}

}  // namespace texcodec
