// What the one-at-a-time and the four-wide colour searches do differently,
// and nothing else: the error of a line candidate, the level of a point on
// the fitted line, and the error of a refinement candidate. The drivers in
// colour_search.cpp and colour_refine.cpp are written once over these, as
// templates instantiated for every form; a search picks its form once
// (WithColourForm), and the four-wide form carries its lane kernels.
#pragma once

#include "core/colour_kernels.h"
#include "core/colour_palette.h"
#include "core/colour_refine.h"
#include "core/colour_search.h"
#include "core/float4.h"
#include "core/processor.h"
#include "core/search_constants.h"
#include "core/search_width.h"

#include <cmath>
#include <limits>

namespace texcodec::colour_forms {

using lanes::Float4;

// Candidates of one refinement pass: three values of each endpoint.
constexpr int kRefineCandidates = 9;

// Index of the first of the smallest of eight values, NaN counting as
// infinite (every value NaN or infinite gives the first infinite or NaN one).
inline int FirstSmallest8(const float* values) {
    const Float4 infinite = Float4::Set1(std::numeric_limits<float>::infinity());
    const Float4 loaded[2] = {Float4::Load(values), Float4::Load(values + 4)};
    const Float4 low = lanes::Select(loaded[0] == loaded[0], loaded[0], infinite);
    const Float4 high = lanes::Select(loaded[1] == loaded[1], loaded[1], infinite);
    alignas(16) float v[8];
    low.Store(v);
    high.Store(v + 4);
    // A tree of minima (x < y ? x : y, one instruction each, no branch).
    float m[4];
    for (int i = 0; i < 4; ++i) m[i] = v[i] < v[i + 4] ? v[i] : v[i + 4];
    const float m01 = m[0] < m[1] ? m[0] : m[1], m23 = m[2] < m[3] ? m[2] : m[3];
    const float smallest = m01 < m23 ? m01 : m23;
    const Float4 target = Float4::Set1(smallest);
    const unsigned found = static_cast<unsigned>(lanes::MoveMask(low == target) | lanes::MoveMask(high == target) << 4);
    return __builtin_ctz(found);  // not 0: smallest is one of the values
}

// Index of the first of the smallest of 64 values, NaN counting as infinite
// (all NaN or infinite gives the first infinite or NaN one).
inline int FirstSmallest64(const float* values) {
    const Float4 infinite = Float4::Set1(std::numeric_limits<float>::infinity());
    Float4 v[16];
    for (int g = 0; g < 16; ++g) {
        const Float4 x = Float4::Load(values + 4 * g);
        v[g] = lanes::Select(x == x, x, infinite);
    }
    // No NaN is left, so the order of the minima cannot matter.
    Float4 m[8];
    for (int g = 0; g < 8; ++g) m[g] = lanes::Min(v[g], v[g + 8]);
    for (int g = 0; g < 4; ++g) m[g] = lanes::Min(m[g], m[g + 4]);
    m[0] = lanes::Min(lanes::Min(m[0], m[2]), lanes::Min(m[1], m[3]));
    const float low = m[0].Lane(0) < m[0].Lane(1) ? m[0].Lane(0) : m[0].Lane(1);
    const float high = m[0].Lane(2) < m[0].Lane(3) ? m[0].Lane(2) : m[0].Lane(3);
    const Float4 target = Float4::Set1(low < high ? low : high);
    for (int g = 0;; ++g) {
        const int found = lanes::MoveMask(v[g] == target);
        if (found != 0) return 4 * g + __builtin_ctz(static_cast<unsigned>(found));
    }
}

// Comparing values[0..7] in turn with best, strictly, each winner becoming
// the new best, ends on the first of their smallest values if that is below
// best (NaN never wins): the index of the winner, or -1. Without a branch on
// each value, whose outcome would be hard to predict.
inline int FirstBelow8(const float* values, float best) {
    const int k = FirstSmallest8(values);
    return values[k] < best ? k : -1;
}

// The partial distances of every entry j to every point over the two channels
// other than c, filled groups included.
inline void PartialDistances(const ColourPoints& points, const ColourPalette& palette, int c,
                             float (*partial)[16]) {
    const int o0 = c == 0 ? 1 : 0, o1 = c == 2 ? 1 : 2;
    for (int j = 0; j < 4; ++j) {
        const Float4 e0 = Float4::Set1(palette.channels[o0].entries[j]);
        const Float4 e1 = Float4::Set1(palette.channels[o1].entries[j]);
        for (int g = 0; g < points.groups; ++g) {
            const Float4 d0 = e0 - Float4::Load(points.channel[o0] + 4 * g);
            const Float4 d1 = e1 - Float4::Load(points.channel[o1] + 4 * g);
            (d0 * d0 + d1 * d1).Store(partial[j] + 4 * g);
        }
    }
}

// The weighted error of the nearest of the first `tried` entries per point,
// for points with exact errors (ColourPoints::exactErrors) and a palette of
// whole entries 0..255 (an unused entry of kUnusedPaletteEntry may follow
// entry 0: it is never the nearest). Every distance and sum is then a whole
// number below 2^24, so this is PaletteError's value to the bit, summed in
// single-precision lanes.
inline float ExactPaletteError(const ColourPoints& points, const ColourPalette& palette, int tried) {
    Float4 sum = Float4::Zero();
    for (int g = 0; g < points.groups; ++g) {
        const Float4 p0 = Float4::Load(points.channel[0] + 4 * g);
        const Float4 p1 = Float4::Load(points.channel[1] + 4 * g);
        const Float4 p2 = Float4::Load(points.channel[2] + 4 * g);
        Float4 smallest = Float4::Zero();
        for (int j = 0; j < tried; ++j) {
            const Float4 d0 = Float4::Set1(palette.channels[0].entries[j]) - p0;
            const Float4 d1 = Float4::Set1(palette.channels[1].entries[j]) - p1;
            const Float4 d2 = Float4::Set1(palette.channels[2].entries[j]) - p2;
            const Float4 d = d0 * d0 + d1 * d1 + d2 * d2;
            smallest = j == 0 ? d : lanes::Min(d, smallest);
        }
        sum = sum + Float4::Load(points.weight + 4 * g) * smallest;
    }
    return lanes::SumHighToLow(sum);
}

inline Float4 EntryDistance(const ChannelPalette& entries, int j, Float4 point, const float* partial) {
    const Float4 d = Float4::Set1(entries.entries[j]) - point;
    return d * d + Float4::Load(partial);
}

struct OneAtATime {
    // Each row waits for the best of the rows before it.
    static constexpr bool kWholeGridAtOnce = false;

    // The errors of the candidates (a, b[j]) of one grid row, each stopped
    // early against the best error at the start of the row. A running sum
    // never falls (every term is a square times a weight plus a squared
    // distance, or NaN, which stays), so a candidate stopped against that
    // best could not have won against any later, smaller best either: the
    // row's winners are those of stopping against the current best.
    static void RowErrors(const float* u, const float* r, const float* w, int count, float a, const float* b,
                          int candidates, int levels, float best, float* errors) {
        for (int j = 0; j < candidates; ++j) errors[j] = LineQuantisationError(u, r, w, count, a, b[j], levels, best);
    }

    // Level 0..levels-1 of position t on the line low..high; halves go up.
    static float Level(float t, float low, float high, float step, float inverseStep, float levelSpan) {
        if (t - low <= 0.0f) return 0.0f;
        if (t - high >= 0.0f) return levelSpan;
        return std::floor((t - low + step / 2.0f) * inverseStep);
    }

    static void Levels(const float* t, int count, float low, float high, float step, float inverseStep,
                       float levelSpan, float* levels) {
        for (int i = 0; i < count; ++i) levels[i] = Level(t[i], low, high, step, inverseStep, levelSpan);
    }

    // Entries tried by the start error and the returned error.
    static int StartEntries(int n, bool allEqual) { return allEqual ? 1 : n; }
    static constexpr bool kRecomputesFinalError = false;
    // Every candidate is evaluated, the unchanged one included.
    static constexpr bool kSkipsKnownErrors = false;

    // Per point the nearest tried entry (from kNoErrorYet; the lane minimum
    // keeps the earlier value unless the new one is smaller, which is the
    // scalar rule), weighted, then added in point order.
    static void CandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries,
                                const bool* allEqual, const float (*partial)[16], int n, float* errors,
                                int candidates = kRefineCandidates) {
        alignas(16) float terms[kRefineCandidates][16];
        for (int g = 0; g < points.groups; ++g) {
            const Float4 p = Float4::Load(points.channel[c] + 4 * g);
            const Float4 w = Float4::Load(points.weight + 4 * g);
            for (int k = 0; k < candidates; ++k) {
                const int tried = allEqual[k] ? 1 : n;
                Float4 smallest = Float4::Set1(kNoErrorYet);
                for (int j = 0; j < tried; ++j)
                    smallest = lanes::Min(EntryDistance(entries[k], j, p, partial[j] + 4 * g), smallest);
                (w * smallest).Store(terms[k] + 4 * g);
            }
        }
        for (int k = 0; k < candidates; ++k) {
            float error = 0.0f;
            for (int i = 0; i < points.count; ++i) error += terms[k][i];
            errors[k] = error;
        }
    }
};

// The lane kernels of the four-wide form: four::, eight:: or sixteen::, the
// same bits.
struct FourLanes {
    static void LineErrorRows(const float* u, const float* r, const float* w, int count, const float* a, int rows,
                              const float* b, int candidates, int levels, float* errors) {
        four::LineErrorRows(u, r, w, count, a, rows, b, candidates, levels, errors);
    }
    static void RefineCandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries,
                                      const float (*partial)[16], float* errors, int candidates) {
        four::RefineCandidateErrors(points, c, entries, partial, errors, candidates);
    }
    static void ExactCandidateErrors(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                                     const float (*partial)[16], int n, const float* ends0, const float* ends1,
                                     float* errors) {
        four::ExactCandidateErrors(points, c, middle1, middle2, partial, n, ends0, ends1, errors);
    }
};

#if TEXCODEC_LANES_EIGHT
struct EightLanes {
    static void LineErrorRows(const float* u, const float* r, const float* w, int count, const float* a, int rows,
                              const float* b, int candidates, int levels, float* errors) {
        eight::LineErrorRows(u, r, w, count, a, rows, b, candidates, levels, errors);
    }
    static void RefineCandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries,
                                      const float (*partial)[16], float* errors, int candidates) {
        eight::RefineCandidateErrors(points, c, entries, partial, errors, candidates);
    }
    static void ExactCandidateErrors(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                                     const float (*partial)[16], int n, const float* ends0, const float* ends1,
                                     float* errors) {
        eight::ExactCandidateErrors(points, c, middle1, middle2, partial, n, ends0, ends1, errors);
    }
};
#endif

#if TEXCODEC_LANES_SIXTEEN
// The exact candidates take eight lanes here too: a tile holds at most
// sixteen points, often far fewer, and sixteen lanes measured slower there
// (the other kernels faster).
struct SixteenLanes {
    static void LineErrorRows(const float* u, const float* r, const float* w, int count, const float* a, int rows,
                              const float* b, int candidates, int levels, float* errors) {
        sixteen::LineErrorRows(u, r, w, count, a, rows, b, candidates, levels, errors);
    }
    static void RefineCandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries,
                                      const float (*partial)[16], float* errors, int candidates) {
        sixteen::RefineCandidateErrors(points, c, entries, partial, errors, candidates);
    }
    static void ExactCandidateErrors(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                                     const float (*partial)[16], int n, const float* ends0, const float* ends1,
                                     float* errors) {
        eight::ExactCandidateErrors(points, c, middle1, middle2, partial, n, ends0, ends1, errors);
    }
};
#endif

template <class Kernels>
struct FourWide {
    // Without an early stop no candidate waits for another, so the whole
    // 8 x 8 grid is evaluated, and then chosen from, at once.
    static constexpr bool kWholeGridAtOnce = true;
    static void GridErrors(const float* u, const float* r, const float* w, int count, const float* a, const float* b,
                           int levels, float* errors) {
        Kernels::LineErrorRows(u, r, w, count, a, 8, b, 8, levels, errors);
    }

    // Nearest level, ties to even, held to 0..levels-1 (Max(0, q) raises q to
    // 0 when below it, Min(span, q) lowers it to span when above). t and
    // levels hold whole groups of four.
    static float Level(float t, float low, float, float, float inverseStep, float levelSpan) {
        float q[4];
        const float p[4] = {t, t, t, t};
        Levels(p, 1, low, 0.0f, 0.0f, inverseStep, levelSpan, q);
        return q[0];
    }

    static void Levels(const float* t, int count, float low, float, float, float inverseStep, float levelSpan,
                       float* levels) {
        const Float4 vLow = Float4::Set1(low), vInverse = Float4::Set1(inverseStep);
        const Float4 zero = Float4::Zero(), span = Float4::Set1(levelSpan);
        for (int g = 0; 4 * g < count; ++g) {
            const Float4 q = lanes::RoundHalfEven((Float4::Load(t + 4 * g) - vLow) * vInverse);
            lanes::Min(span, lanes::Max(zero, q)).Store(levels + 4 * g);
        }
    }

    static int StartEntries(int, bool allEqual) { return allEqual ? 1 : 4; }
    static constexpr bool kRecomputesFinalError = true;
    // Where every error is an exact whole number (ColourPoints::exactErrors
    // and whole endpoints), the unchanged candidate of a pass has the error
    // already known, so it cannot win and is not evaluated, and the final
    // error equals the running best.
    static constexpr bool kSkipsKnownErrors = true;

    // All four entries whatever allEqual says (equal ends make equal entries,
    // and a three-colour palette's unused entry is never the nearest); lane k
    // sums the points k mod 4, added lane 3 first.
    static void CandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries, const bool*,
                                const float (*partial)[16], int, float* errors, int candidates = kRefineCandidates) {
        Kernels::RefineCandidateErrors(points, c, entries, partial, errors, candidates);
    }

    // Candidates 1..8 of a pass with exact errors; see colour_kernels-inl.h.
    static void ExactCandidateErrors(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                                     const float (*partial)[16], int n, const float* ends0, const float* ends1,
                                     float* errors) {
        Kernels::ExactCandidateErrors(points, c, middle1, middle2, partial, n, ends0, ends1, errors);
    }
};

// Runs search(form) with the form a SearchWidth names, its lanes chosen by
// the processor: the one place a colour search dispatches.
template <class Search>
auto WithColourForm(SearchWidth width, Search&& search) {
    if (width == SearchWidth::kOneAtATime) return search(OneAtATime{});
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) return search(FourWide<SixteenLanes>{});
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) return search(FourWide<EightLanes>{});
#endif
    return search(FourWide<FourLanes>{});
}

// The stages, written once over the forms and instantiated for each of
// them: the line fit (colour_search.cpp) and the refinement
// (colour_refine.cpp).
template <class Form>
bool FitLine(const ColourAxis& axis, const float* weights, int count, EndpointSet* raw);
template <class Form>
RefinedEndpoints Refine(const EndpointSet& start, const float (*points)[3], const float* weights,
                        const ColourPoints& colourPoints, int n);


}  // namespace texcodec::colour_forms
