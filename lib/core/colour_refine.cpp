#include "core/colour_refine.h"

#include "core/colour_forms.h"

namespace texcodec {
namespace {

float ClampTo255(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (!(v < 255.0f)) return 255.0f;
    return v;
}

template <class Form>
RefinedEndpoints Refine(const EndpointSet& start, const float (*points)[3], const float* weights,
                        const ColourPoints& colourPoints, int n) {
    const ColourPaletteTables& tables = PaletteTables();
    EndpointSet w = start;
    float* v = w.values;
    ColourPalette palette;
    for (int c = 0; c < 3; ++c) palette.channels[c] = QuantisedChannelPalette(tables, c, v[2 * c], v[2 * c + 1], n);
    const int count = colourPoints.count;
    float best = PaletteError(points, weights, count, palette,
                              Form::StartEntries(n, v[0] == v[1] && v[2] == v[3] && v[4] == v[5]));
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
        float candidate0[colour_forms::kRefineCandidates], candidate1[colour_forms::kRefineCandidates];
        ChannelPalette entries[colour_forms::kRefineCandidates];
        bool allEqual[colour_forms::kRefineCandidates];
        for (int k = 0; k < colour_forms::kRefineCandidates; ++k) {
            candidate0[k] = ClampTo255(base0 + step * kOffsets[k / 3]);
            candidate1[k] = ClampTo255(base1 + step * kOffsets[k % 3]);
            entries[k] = QuantisedChannelPalette(tables, c, candidate0[k], candidate1[k], n);
            allEqual[k] = othersEqual && candidate0[k] == candidate1[k];
        }
        // The candidates are independent of each other; only the choice
        // below is made in their order.
        float errors[colour_forms::kRefineCandidates];
        Form::CandidateErrors(colourPoints, c, entries, allEqual, partial, n, errors);
        float chosen0 = base0, chosen1 = base1;
        for (int k = 0; k < colour_forms::kRefineCandidates; ++k) {
            if (errors[k] < best) {
                best = errors[k];
                chosen0 = candidate0[k];
                chosen1 = candidate1[k];
            }
        }
        v[2 * c] = chosen0;
        v[2 * c + 1] = chosen1;
        palette.channels[c] = QuantisedChannelPalette(tables, c, chosen0, chosen1, n);
    }
    if (Form::kRecomputesFinalError)
        best = PaletteError(points, weights, count, palette, v[0] == v[1] && v[2] == v[3] && v[4] == v[5] ? 1 : n);
    return {w, best};
}

}  // namespace

ColourPoints MakeColourPoints(const float (*colours)[3], const float* weights, int count) {
    ColourPoints p{};
    p.count = count < 0 ? 0 : (count > 16 ? 16 : count);
    p.groups = (p.count + 3) / 4;
    for (int i = 0; i < p.count; ++i) {
        for (int c = 0; c < 3; ++c) p.channel[c][i] = colours[i][c];
        p.weight[i] = weights[i];
    }
    return p;
}

RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       const ColourPoints& colourPoints, int n, SearchWidth width) {
    if (width == SearchWidth::kFourWide) return Refine<colour_forms::FourWide>(start, points, weights, colourPoints, n);
    return Refine<colour_forms::OneAtATime>(start, points, weights, colourPoints, n);
}

RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       int count, int n, SearchWidth width) {
    return RefineColourEndpoints(start, points, weights, MakeColourPoints(points, weights, count), n, width);
}

}  // namespace texcodec
