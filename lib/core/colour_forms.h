// What the one-at-a-time and the four-wide colour searches do differently,
// and nothing else: the error of a line candidate, the level of a point on
// the fitted line, and the error of a refinement candidate. The drivers in
// colour_search.cpp and colour_refine.cpp are written once over these.
#pragma once

#include "core/colour_palette.h"
#include "core/colour_refine.h"
#include "core/colour_search.h"
#include "core/float4.h"
#include "core/search_constants.h"

#include <cmath>

namespace texcodec {

namespace colour_forms {

using lanes::Float4;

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

inline Float4 EntryDistance(const ChannelPalette& entries, int j, Float4 point, const float* partial) {
    const Float4 d = Float4::Set1(entries.entries[j]) - point;
    return d * d + Float4::Load(partial);
}

struct OneAtATime {
    static float LineError(const float* u, const float* r, const float* w, int count, float a, float b, int levels,
                           float best) {
        return LineQuantisationError(u, r, w, count, a, b, levels, best);
    }

    // Level 0..levels-1 of position t on the line low..high; halves go up.
    static float Level(float t, float low, float high, float step, float inverseStep, float levelSpan) {
        if (t - low <= 0.0f) return 0.0f;
        if (t - high >= 0.0f) return levelSpan;
        return std::floor((t - low + step / 2.0f) * inverseStep);
    }

    // Entries tried by the start error and the returned error.
    static int StartEntries(int n, bool allEqual) { return allEqual ? 1 : n; }
    static constexpr bool kRecomputesFinalError = false;

    // Per point the nearest tried entry (from kNoErrorYet; the
    // lane minimum keeps the earlier value unless the new one is smaller,
    // which is the scalar rule), weighted, then added in point order.
    static float CandidateError(const ColourPoints& points, int c, const ChannelPalette& entries,
                                const float (*partial)[16], int n, bool allEqual) {
        const int tried = allEqual ? 1 : n;
        alignas(16) float terms[16];
        for (int g = 0; g < points.groups; ++g) {
            const Float4 p = Float4::Load(points.channel[c] + 4 * g);
            Float4 smallest = Float4::Set1(kNoErrorYet);
            for (int j = 0; j < tried; ++j) smallest = lanes::Min(EntryDistance(entries, j, p, partial[j] + 4 * g), smallest);
            (Float4::Load(points.weight + 4 * g) * smallest).Store(terms + 4 * g);
        }
        float error = 0.0f;
        for (int i = 0; i < points.count; ++i) error += terms[i];
        return error;
    }
};

struct FourWide {
    static float LineError(const float* u, const float* r, const float* w, int count, float a, float b, int levels,
                           float) {
        return LineQuantisationErrorFourWide(u, r, w, count, a, b, levels);
    }

    // Nearest level, ties to even, held to 0..levels-1.
    static float Level(float t, float low, float, float, float inverseStep, float levelSpan) {
        float q = lanes::RoundHalfEven((t - low) * inverseStep);
        if (q < 0.0f) q = 0.0f;
        if (q > levelSpan) q = levelSpan;
        return q;
    }

    static int StartEntries(int, bool allEqual) { return allEqual ? 1 : 4; }
    static constexpr bool kRecomputesFinalError = true;

    // All four entries whatever allEqual says (equal ends make equal entries,
    // and a three-colour palette's unused entry is never the nearest); lane k
    // sums the points k mod 4, added lane 3 first.
    static float CandidateError(const ColourPoints& points, int c, const ChannelPalette& entries,
                                const float (*partial)[16], int, bool) {
        Float4 sum = Float4::Zero();
        for (int g = 0; g < points.groups; ++g) {
            const Float4 p = Float4::Load(points.channel[c] + 4 * g);
            Float4 smallest = EntryDistance(entries, 0, p, partial[0] + 4 * g);
            for (int j = 1; j < 4; ++j) smallest = lanes::Min(EntryDistance(entries, j, p, partial[j] + 4 * g), smallest);
            sum = sum + Float4::Load(points.weight + 4 * g) * smallest;
        }
        return lanes::SumHighToLow(sum);
    }
};

}  // namespace colour_forms
}  // namespace texcodec
