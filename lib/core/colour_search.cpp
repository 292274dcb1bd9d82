#include "core/colour_search.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/colour_forms.h"
#include "core/colour_kernels.h"
#include "core/processor.h"
#include "core/search_constants.h"
#include "core/sort16.h"
#include "core/unit_scale.h"

namespace texcodec {
namespace {

constexpr float kAlikeLow = 0x1.020304p-10f;  // 0x3A810182, 64/65025
constexpr float kAlikeHigh = 0x1.830486p-9f;  // 0x3B418243, 192/65025
constexpr float kThirdChannelScale = 100000.0f;
constexpr int kLineLevels = 4;

// A direction of length 0 (or NaN) stays as it is; the line fit then finds
// no extent along it and stops.
void Normalise(float* d) {
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length > 0.0f) {
        d[0] = d[0] / length;
        d[1] = d[1] / length;
        d[2] = d[2] / length;
    }
}

struct FloatPixel {
    float v[4];
};

// The error terms (e x e) x W + r of four points, each lane doing exactly
// what the point-by-point rule does: at or below a gives a, at or above b
// gives b, anything else (NaN included) the rounded step, halves going up.
lanes::Float4 LineTerms4(const float* u, const float* r, const float* w, float a, float b, float step, float half,
                         float inverse) {
    using lanes::Float4;
    const Float4 zero = Float4::Zero(), va = Float4::Set1(a), vb = Float4::Set1(b);
    const Float4 vu = Float4::Load(u);
    const Float4 fromA = vu - va;
    const Float4 inner = va + Float4::Set1(step) * lanes::Floor((fromA + Float4::Set1(half)) * Float4::Set1(inverse));
    const Float4 q = lanes::Select(fromA <= zero, va, lanes::Select(vu - vb >= zero, vb, inner));
    const Float4 e = vu - q;
    return e * e * Float4::Load(w) + Float4::Load(r);
}

}  // namespace

ColourAxis EstimateColourAxis(const float (*points)[3], const float* weights, int count) {
    // Every member set once (the centred points past count to 0), rather
    // than the whole record cleared first and then written again.
    ColourAxis axis;
    axis.allAlike = false;
    for (int c = 0; c < 3; ++c) axis.mean[c] = axis.direction[c] = 0.0f;
    const int first = count < 1 || count > 16 ? 0 : count;
    for (int i = first; i < 16; ++i)
        for (int c = 0; c < 3; ++c) axis.centred[i][c] = 0.0f;
    if (first == 0) {
        axis.allAlike = true;
        return axis;
    }
    // The channels side by side in lanes, each lane doing its channel's
    // operations in point order; lane 3 sums the weights (w x 1 is w).
    using lanes::Float4;
    Float4 sums = Float4::Zero();
    for (int i = 0; i < count; ++i)
        sums = sums + Float4::Set1(weights[i]) * Float4::Set(points[i][0], points[i][1], points[i][2], 1.0f);
    const float inverse = 1.0f / sums.Lane(3);
    const Float4 mean = sums * Float4::Set1(inverse);
    for (int c = 0; c < 3; ++c) axis.mean[c] = mean.Lane(c);

    // K[c] pairs channel c with channel (c + 1) mod 3: lane c of the second
    // factor holds channel c + 1.
    Float4 variances = Float4::Zero(), covariances = Float4::Zero();
    for (int i = 0; i < count; ++i) {
        alignas(16) float centred[4];
        (Float4::Set(points[i][0], points[i][1], points[i][2], 0.0f) - mean).Store(centred);
        for (int c = 0; c < 3; ++c) axis.centred[i][c] = centred[c];
        const Float4 x = Float4::Load(centred), y = Float4::Set(centred[1], centred[2], centred[0], 0.0f);
        const Float4 w = Float4::Set1(weights[i]);
        variances = variances + w * (x * x);
        covariances = covariances + (w * x) * y;
    }
    float v[3], k[3];
    for (int c = 0; c < 3; ++c) {
        v[c] = variances.Lane(c);
        k[c] = covariances.Lane(c);
    }

    int significant = 0;
    for (int c = 0; c < 3; ++c) {
        if (v[c] < kAlikeLow)
            v[c] = 0.0f;
        else
            ++significant;
    }
    int i = 0;
    for (int c = 1; c < 3; ++c)
        if (v[c] > v[i]) i = c;

    axis.allAlike = v[0] < kAlikeHigh && v[1] < kAlikeHigh && v[2] < kAlikeHigh;
    if (axis.allAlike) return axis;

    float* d = axis.direction;
    d[i] = 1.0f;
    if (significant == 2) {
        const int next = (i + 1) % 3;
        const int s = v[next] > 0.0f ? next : (i + 2) % 3;
        const float covariance = s == next ? k[i] : k[s];
        d[s] = covariance / v[i];
    } else if (significant == 3) {
        // A fixed scale: the seed only has to point roughly along the spread,
        // the fit re-estimates it from the first level assignment.
        const int b = (i + 1) % 3, a = (i + 2) % 3;
        const float x = v[b] * k[a] - k[i] * k[b];
        const float y = v[i] * k[b] - k[i] * k[a];
        d[b] = 1.0f;
        d[a] = (x + y) / kThirdChannelScale;
    }
    Normalise(d);
    return axis;
}

float LineQuantisationError(const float* u, const float* r, const float* w, int count, float a, float b, int levels,
                            float best) {
    const float step = (b - a) / static_cast<float>(levels - 1);
    const float half = step * 0.5f;
    const float inverse = 1.0f / step;
    if (count > 16) count = 16;
    float terms[16];
    int i = 0;
    // Four points at a time, each lane doing exactly the scalar operations;
    // only the running sum below is serial. Same bits as the scalar loop.
    for (; i + 4 <= count; i += 4) LineTerms4(u + i, r + i, w + i, a, b, step, half, inverse).Store(terms + i);
    for (; i < count; ++i) {
        float q;
        if (u[i] - a <= 0.0f)
            q = a;
        else if (u[i] - b >= 0.0f)
            q = b;
        else
            q = a + step * std::floor((u[i] - a + half) * inverse);
        const float e = u[i] - q;
        terms[i] = e * e * w[i] + r[i];
    }
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) {
        sum += terms[k];
        if (best < sum) return best;
    }
    return sum;
}

float LineQuantisationErrorFourWide(const float* u, const float* r, const float* w, int count, float a, float b,
                                    int levels) {
    float error;
    LineQuantisationErrorsFourWide(u, r, w, count, &a, 1, &b, 1, levels, &error);
    return error;
}

void LineQuantisationErrorsFourLanes(const float* u, const float* r, const float* w, int count, const float* a,
                                     int rows, const float* b, int candidates, int levels, float* errors) {
    four::LineErrorRows(u, r, w, count, a, rows, b, candidates, levels, errors);
}

bool LineQuantisationErrorsEightLanes(const float* u, const float* r, const float* w, int count, const float* a,
                                      int rows, const float* b, int candidates, int levels, float* errors) {
#if TEXCODEC_LANES_EIGHT
    if (!lanes::HasEightLanes()) return false;
    eight::LineErrorRows(u, r, w, count, a, rows, b, candidates, levels, errors);
    return true;
#else
    (void)u, (void)r, (void)w, (void)count, (void)a, (void)rows, (void)b, (void)candidates, (void)levels,
        (void)errors;
    return false;
#endif
}

void LineQuantisationErrorsFourWide(const float* u, const float* r, const float* w, int count, const float* a,
                                    int rows, const float* b, int candidates, int levels, float* errors) {
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) return sixteen::LineErrorRows(u, r, w, count, a, rows, b, candidates, levels, errors);
#endif
    if (!LineQuantisationErrorsEightLanes(u, r, w, count, a, rows, b, candidates, levels, errors))
        LineQuantisationErrorsFourLanes(u, r, w, count, a, rows, b, candidates, levels, errors);
}

namespace colour_forms {

template <class Form>
bool FitLine(const ColourAxis& axis, const float* weights, int count, EndpointSet* raw) {
    constexpr float kLevelSpan = static_cast<float>(kLineLevels - 1);
    if (count < 1 || count > 16) return false;
    float d[3] = {axis.direction[0], axis.direction[1], axis.direction[2]};
    float prevError = kNoErrorYet;
    bool accepted = false;
    float acceptedDirection[3] = {0.0f, 0.0f, 0.0f}, acceptedLow = 0.0f, acceptedHigh = 0.0f;

    // The centred points channel by channel and the weights, 0 past count,
    // so that four points at a time can be loaded.
    using lanes::Float4;
    const int groups = (count + 3) / 4;
    alignas(16) float px[3][16] = {}, pw[16] = {};
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) px[c][i] = axis.centred[i][c];
        pw[i] = weights[i];
    }

    // Ends: every accepted pass lowers prevError, a non-negative float, so
    // the passes cannot go on for ever; a pass without extent ends at once.
    for (;;) {
        // Projections and distances four points at a time, each lane doing
        // the point's operations in their order; the fillers stay 0.
        alignas(16) float t[16] = {}, r[16] = {}, u[16] = {}, w[16] = {};
        const Float4 d0 = Float4::Set1(d[0]), d1 = Float4::Set1(d[1]), d2 = Float4::Set1(d[2]);
        for (int g = 0; g < groups; ++g) {
            const Float4 p0 = Float4::Load(px[0] + 4 * g), p1 = Float4::Load(px[1] + 4 * g);
            const Float4 p2 = Float4::Load(px[2] + 4 * g);
            const Float4 tg = d0 * p0 + d1 * p1 + d2 * p2;
            const Float4 e0 = p0 - tg * d0, e1 = p1 - tg * d1, e2 = p2 - tg * d2;
            tg.Store(t + 4 * g);
            (e0 * e0 + e1 * e1 + e2 * e2).Store(r + 4 * g);
        }
        for (int i = count; i < 4 * groups; ++i) t[i] = r[i] = 0.0f;
        float tMin = t[0], tMax = t[0];
        for (int i = 1; i < count; ++i) {
            if (t[i] < tMin) tMin = t[i];
            if (t[i] > tMax) tMax = t[i];
        }
        const float widen = (tMax - tMin) * 0.125f;
        const float lo = tMin - widen;
        const float range = (tMax + widen) - lo;
        // A direction orthogonal to every point, or a NaN or infinite one,
        // leaves nothing to normalise by.
        if (!(range > 0.0f) || !(range <= FLT_MAX)) break;
        const float inverseRange = 1.0f / range;
        const float rangeSquared = range * range;
        for (int i = 0; i < count; ++i) {
            u[i] = (t[i] - lo) * inverseRange;
            w[i] = rangeSquared * weights[i];
        }
        const float uMin = (tMin - lo) * inverseRange, uMax = (tMax - lo) * inverseRange;
        float aStart = uMin - 0.05f;
        if (!(aStart > 0.0f)) aStart = 0.0f;
        float bStart = uMax + 0.05f;
        if (!(bStart < 1.0f)) bStart = 1.0f;

        // When no candidate beats the start value (colours far outside the
        // nominal range) the start pair stands in, so nothing is left unset.
        float best = kGridStartError, bestA = aStart, bestB = bStart;
        float as[8], bs[8];
        float a = aStart, b = bStart;
        for (int k = 0; k < 8; ++k) {
            as[k] = a;
            bs[k] = b;
            a = a + 0.025f;
            b = b - 0.025f;
        }
        alignas(16) float errors[64];
        if constexpr (Form::kWholeGridAtOnce) {
            Form::GridErrors(u, r, w, count, as, bs, kLineLevels, errors);
            // Comparing the 64 in turn, strictly, ends on the first of their
            // smallest errors if it is below the start value.
            const int k = colour_forms::FirstSmallest64(errors);
            if (errors[k] < best) {
                best = errors[k];
                bestA = as[k / 8];
                bestB = bs[k % 8];
            }
        } else {
            for (int ka = 0; ka < 8; ++ka) {
                float* row = errors + 8 * ka;
                Form::RowErrors(u, r, w, count, as[ka], bs, 8, kLineLevels, best, row);
                // The row's first smallest error, then one strict comparison
                // with the running best: the winner of comparing each
                // candidate in turn. NaN counts as infinite here, which can
                // never beat a best of at most kGridStartError either. Found
                // in lanes: the winners are unpredictable, and branches on
                // them are costly.
                const int kb = colour_forms::FirstSmallest8(row);
                const float rowBest = row[kb], rowB = bs[kb];
                const bool better = rowBest < best;
                best = better ? rowBest : best;
                bestA = better ? as[ka] : bestA;
                bestB = better ? rowB : bestB;
            }
        }
        const float low = range * bestA + lo, high = range * bestB + lo;

        if (!(prevError > best + 0.001f)) break;
        accepted = true;
        for (int c = 0; c < 3; ++c) acceptedDirection[c] = d[c];
        acceptedLow = low;
        acceptedHigh = high;
        prevError = best;

        const float step = (high - low) / kLevelSpan;
        const float inverseStep = 1.0f / step;
        alignas(16) float levels[16] = {};
        Form::Levels(t, count, low, high, step, inverseStep, kLevelSpan, levels);
        // The products four points at a time; the sums stay in point order.
        alignas(16) float products[3][16], weightedSquares[16];
        const Float4 half = Float4::Set1(kLevelSpan / 2.0f), span = Float4::Set1(kLevelSpan);
        for (int g = 0; g < groups; ++g) {
            const Float4 sg = (Float4::Load(levels + 4 * g) - half) / span;
            const Float4 wg = Float4::Load(pw + 4 * g);
            const Float4 ws = wg * sg;
            for (int c = 0; c < 3; ++c) (ws * Float4::Load(px[c] + 4 * g)).Store(products[c] + 4 * g);
            (wg * (sg * sg)).Store(weightedSquares + 4 * g);
        }
        float sum[3] = {0.0f, 0.0f, 0.0f}, weightSum = 0.0f;
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) sum[c] += products[c][i];
            weightSum += weightedSquares[i];
        }
        for (int c = 0; c < 3; ++c) d[c] = sum[c] / weightSum;
        Normalise(d);
    }
    if (!accepted) return false;
    for (int c = 0; c < 3; ++c) {
        raw->values[2 * c] = (acceptedDirection[c] * acceptedLow + axis.mean[c]) * 255.0f;
        raw->values[2 * c + 1] = (acceptedDirection[c] * acceptedHigh + axis.mean[c]) * 255.0f;
    }
    return true;
}

template bool FitLine<OneAtATime>(const ColourAxis&, const float*, int, EndpointSet*);
template bool FitLine<FourWide<FourLanes>>(const ColourAxis&, const float*, int, EndpointSet*);
#if TEXCODEC_LANES_EIGHT
template bool FitLine<FourWide<EightLanes>>(const ColourAxis&, const float*, int, EndpointSet*);
#endif
#if TEXCODEC_LANES_SIXTEEN
template bool FitLine<FourWide<SixteenLanes>>(const ColourAxis&, const float*, int, EndpointSet*);
#endif

}  // namespace colour_forms

namespace {

template <class Form>
EndpointSet RawEndpoints(const float (*colours)[3], const float* weights, int count) {
    EndpointSet raw;
    if (count > 2) {
        float normalised[16][3];
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) normalised[i][c] = colours[i][c] * kInv255;
        const ColourAxis axis = EstimateColourAxis(normalised, weights, count);
        // Points without extent along the seed take the same ends as alike ones.
        if (!axis.allAlike && colour_forms::FitLine<Form>(axis, weights, count, &raw)) return raw;
    }
    for (int c = 0; c < 3; ++c) {
        raw.values[2 * c] = colours[0][c];
        raw.values[2 * c + 1] = colours[count - 1][c];
    }
    return raw;
}

template <class Form>
ColourEndpoints Endpoints(const float (*colours)[3], const float* weights, int count, bool allowThreeColour) {
    const EndpointSet quantised = QuantiseColourEndpoints(RawEndpoints<Form>(colours, weights, count), 0.0f, 255.0f);
    const ColourPoints points = MakeColourPoints(colours, weights, count);
    RefinedEndpoints three = {quantised, kNoErrorYet};
    if (allowThreeColour) three = colour_forms::Refine<Form>(quantised, colours, weights, points, 3);
    const RefinedEndpoints four = colour_forms::Refine<Form>(quantised, colours, weights, points, 4);
    // Hostile colours can push the four-colour error past the stand-in error
    // of an absent mode, so the mode set is tested as well.
    if (allowThreeColour && three.error < four.error) return {three.endpoints, 3};
    return {four.endpoints, 4};
}

}  // namespace

bool FitColourLine(const ColourAxis& axis, const float* weights, int count, EndpointSet* raw, SearchWidth form) {
    return colour_forms::WithColourForm(
        form, [&](auto f) { return colour_forms::FitLine<decltype(f)>(axis, weights, count, raw); });
}

EndpointSet FindRawColourEndpoints(const float (*colours)[3], const float* weights, int count, SearchWidth form) {
    return colour_forms::WithColourForm(form, [&](auto f) { return RawEndpoints<decltype(f)>(colours, weights, count); });
}

ColourEndpoints FindColourEndpoints(const float (*colours)[3], const float* weights, int count,
                                    bool allowThreeColour, SearchWidth form) {
    return colour_forms::WithColourForm(
        form, [&](auto f) { return Endpoints<decltype(f)>(colours, weights, count, allowThreeColour); });
}

int GatherDistinctColours(const uint32_t* pixels, int count, float (*colours)[3], float* weights) {
    // Signed order, so words with alpha 0x80 and above come first; equal
    // words still form runs, which is all the merge needs.
    // The places past count sort last and are not read.
    if (count < 0) count = 0;
    if (count > 16) count = 16;
    int32_t sorted[16];
    for (int k = 0; k < 16; ++k) sorted[k] = k < count ? static_cast<int32_t>(pixels[k]) : INT32_MAX;
    SortSixteen(sorted);
    // Every word writes its run's entry, so no branch depends on the data:
    // a word that opens a run starts its weight at 1, a repeat adds 1.
    int distinct = 0;
    for (int k = 0; k < count; ++k) {
        const bool opens = k == 0 || sorted[k] != sorted[k - 1];
        distinct += opens ? 1 : 0;
        const int slot = distinct - 1;
        const uint32_t word = static_cast<uint32_t>(sorted[k]);
        for (int c = 0; c < 3; ++c) colours[slot][c] = static_cast<float>((word >> (8 * c)) & 0xFF);
        weights[slot] = (opens ? 0.0f : weights[slot]) + 1.0f;
    }
    return distinct;
}

int GatherDistinctColoursFloat(const float* pixels, int count, float (*colours)[3], float* weights) {
    // Memory images compared as unsigned bytes: a consistent order for any
    // bits, NaN included, in which identical pixels form runs.
    if (count < 0) count = 0;
    if (count > 16) count = 16;
    FloatPixel sorted[16];
    std::memcpy(sorted, pixels, sizeof(FloatPixel) * static_cast<size_t>(count));
    std::sort(sorted, sorted + count,
              [](const FloatPixel& x, const FloatPixel& y) { return std::memcmp(x.v, y.v, sizeof x.v) < 0; });
    int distinct = 0;
    for (int k = 0; k < count; ++k) {
        if (distinct > 0 && std::memcmp(sorted[k].v, sorted[k - 1].v, sizeof sorted[k].v) == 0) {
            weights[distinct - 1] += 1.0f;
            continue;
        }
        for (int c = 0; c < 3; ++c) colours[distinct][c] = sorted[k].v[c] * 255.0f;
        weights[distinct] = 1.0f;
        ++distinct;
    }
    return distinct;
}

ColourEndpoints SearchColourEndpoints(const uint32_t* pixels, int count, bool allowThreeColour, SearchWidth form) {
    float colours[16][3], weights[16];
    const int distinct = GatherDistinctColours(pixels, count, colours, weights);
    return FindColourEndpoints(colours, weights, distinct, allowThreeColour, form);
}

ColourEndpoints SearchColourEndpointsFloat(const float* pixels, int count, bool allowThreeColour, SearchWidth form) {
    float colours[16][3], weights[16];
    const int distinct = GatherDistinctColoursFloat(pixels, count, colours, weights);
    return FindColourEndpoints(colours, weights, distinct, allowThreeColour, form);
}

}  // namespace texcodec
