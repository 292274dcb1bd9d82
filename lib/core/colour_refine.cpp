// The neighbour refinement, written once over the search forms.
#include "core/colour_refine.h"

#include "core/colour_forms.h"
#include "core/colour_kernels.h"
#include "core/float4.h"
#include "core/processor.h"

namespace texcodec {
namespace colour_forms {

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
    constexpr bool kSkipsKnownErrors = Form::kSkipsKnownErrors;
    const bool known = kSkipsKnownErrors && whole && colourPoints.exactErrors;
    const int first = known ? 1 : 0;
    const int startEntries = Form::StartEntries(n, v[0] == v[1] && v[2] == v[3] && v[4] == v[5]);
    float best = known ? ExactPaletteError(colourPoints, palette, startEntries)
                       : PaletteError(points, weights, count, palette, startEntries);
    if (best == 0.0f) return {w, 0.0f};

    constexpr float kOffsets[3] = {0.0f, -1.0f, 1.0f};
    constexpr int kPassChannel[3] = {2, 1, 0};
    for (int c : kPassChannel) {
        const float step = kChannelStep[c];
        alignas(16) float partial[4][16];
        PartialDistances(colourPoints, palette, c, partial);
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
        float errors[kRefineCandidates];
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
        if constexpr (kSkipsKnownErrors) {
            if (known) {
                // The middle entries of candidates 1..8 (entry 2 unused with n = 3).
                float middle1[kRefineCandidates - 1], middle2[kRefineCandidates - 1];
                for (int k = 1; k < kRefineCandidates; ++k) {
                    const int e0 = wide0[k / 3], e1 = wide1[k % 3];
                    middle1[k - 1] = n == 4 ? tables.floorThird[2 * e0 + e1 + 1] : tables.floorHalf[e0 + e1];
                    middle2[k - 1] = n == 4 ? tables.floorThird[e0 + 2 * e1 + 1] : kUnusedPaletteEntry;
                }
                Form::ExactCandidateErrors(colourPoints, c, middle1, middle2, partial, n, ends0, ends1, errors + 1);
                evaluated = true;
            }
        }
        if (!evaluated) {
            ChannelPalette entries[kRefineCandidates];
            bool allEqual[kRefineCandidates];
            for (int k = 0; k < kRefineCandidates; ++k) {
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
                                  kRefineCandidates - first);
        }
        // The first unchanged candidate first, then the eight others in
        // order, each strictly against the best of the moment.
        float chosen0 = base0, chosen1 = base1;
        if (first == 0 && errors[0] < best) {
            best = errors[0];
            chosen0 = values0[0];
            chosen1 = values1[0];
        }
        const int k = FirstBelow8(errors + 1, best);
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

template RefinedEndpoints Refine<OneAtATime>(const EndpointSet&, const float (*)[3], const float*,
                                            const ColourPoints&, int);
template RefinedEndpoints Refine<FourWide<FourLanes>>(const EndpointSet&, const float (*)[3], const float*,
                                                      const ColourPoints&, int);
#if TEXCODEC_LANES_EIGHT
template RefinedEndpoints Refine<FourWide<EightLanes>>(const EndpointSet&, const float (*)[3], const float*,
                                                       const ColourPoints&, int);
#endif
#if TEXCODEC_LANES_SIXTEEN
template RefinedEndpoints Refine<FourWide<SixteenLanes>>(const EndpointSet&, const float (*)[3], const float*,
                                                       const ColourPoints&, int);
#endif

}  // namespace colour_forms

bool RefineCandidateErrorsEightLanes(const ColourPoints& points, int c, const ChannelPalette* entries,
                                     const float (*partial)[16], float* errors, int candidates) {
#if TEXCODEC_LANES_EIGHT
    if (!lanes::HasEightLanes()) return false;
    eight::RefineCandidateErrors(points, c, entries, partial, errors, candidates);
    return true;
#else
    (void)points, (void)c, (void)entries, (void)partial, (void)errors, (void)candidates;
    return false;
#endif
}

void RefineCandidateErrorsFourLanes(const ColourPoints& points, int c, const ChannelPalette* entries,
                                    const float (*partial)[16], float* errors, int candidates) {
    four::RefineCandidateErrors(points, c, entries, partial, errors, candidates);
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
    return colour_forms::WithColourForm(form, [&](auto f) {
        return colour_forms::Refine<decltype(f)>(start, points, weights, colourPoints, n);
    });
}

RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       int count, int n, SearchWidth form) {
    return RefineColourEndpoints(start, points, weights, MakeColourPoints(points, weights, count), n, form);
}

}  // namespace texcodec
