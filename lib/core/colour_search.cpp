#include "core/colour_search.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "buffers/sample_conversion.h"
#include "core/lane_math.h"

namespace texcodec {
namespace {

constexpr float kAlikeLow = 0x1.020304p-10f;  // 0x3A810182, 64/65025
constexpr float kAlikeHigh = 0x1.830486p-9f;  // 0x3B418243, 192/65025
constexpr float kThirdChannelScale = 100000.0f;
constexpr float kNoError = 10000000.0f;
constexpr float kGridStart = 128000.0f;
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

// The values are whole numbers 0..255 by construction; the guard keeps a
// stray NaN from reaching an undefined conversion.
uint32_t EndpointByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (!(v < 255.0f)) return 255;
    return static_cast<uint32_t>(v);
}

uint32_t PackColour(uint32_t blue, uint32_t green, uint32_t red) {
    return (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3);
}

void WriteEndpoints(const EndpointSet& e, uint8_t* block) {
    const uint32_t c0 = PackColour(EndpointByte(e.values[0]), EndpointByte(e.values[2]), EndpointByte(e.values[4]));
    const uint32_t c1 = PackColour(EndpointByte(e.values[1]), EndpointByte(e.values[3]), EndpointByte(e.values[5]));
    block[0] = static_cast<uint8_t>(c0);
    block[1] = static_cast<uint8_t>(c0 >> 8);
    block[2] = static_cast<uint8_t>(c1);
    block[3] = static_cast<uint8_t>(c1 >> 8);
}

int ClampPixelCount(int pixelCount) { return pixelCount < 0 ? 0 : (pixelCount > 16 ? 16 : pixelCount); }

struct FloatPixel {
    float v[4];
};

#if defined(__SSE2__)
// The error terms (e x e) x W + r of four points.
__m128 LineTerms4(const float* u, const float* r, const float* w, float a, float b, float step, float half,
                  float inverse) {
    const __m128 vu = _mm_loadu_ps(u);
    const __m128 e = _mm_sub_ps(vu, lanes::Level(vu, a, b, step, half, inverse));
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(e, e), _mm_loadu_ps(w)), _mm_loadu_ps(r));
}
#endif

}  // namespace

ColourAxis EstimateColourAxis(const float (*points)[3], const float* weights, int count) {
    ColourAxis axis{};
    if (count < 1 || count > 16) {
        axis.allAlike = true;
        return axis;
    }
    float weightSum = 0.0f;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        weightSum += weights[i];
        for (int c = 0; c < 3; ++c) sum[c] += weights[i] * points[i][c];
    }
    const float inverse = 1.0f / weightSum;
    for (int c = 0; c < 3; ++c) axis.mean[c] = sum[c] * inverse;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) axis.centred[i][c] = points[i][c] - axis.mean[c];

    // K[c] pairs channel c with channel (c + 1) mod 3.
    float v[3] = {0.0f, 0.0f, 0.0f}, k[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float x = axis.centred[i][c], y = axis.centred[i][(c + 1) % 3];
            v[c] += weights[i] * (x * x);
            k[c] += (weights[i] * x) * y;
        }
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
#if defined(__SSE2__)
    // Four points at a time, each lane doing exactly the scalar operations;
    // only the running sum below is serial. Same bits as the scalar loop.
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(terms + i, LineTerms4(u + i, r + i, w + i, a, b, step, half, inverse));
#endif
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

bool FitColourLine(const ColourAxis& axis, const float* weights, int count, EndpointSet* raw) {
    constexpr float kLevelSpan = static_cast<float>(kLineLevels - 1);
    if (count < 1 || count > 16) return false;
    float d[3] = {axis.direction[0], axis.direction[1], axis.direction[2]};
    float prevError = kNoError;
    bool accepted = false;
    float acceptedDirection[3] = {0.0f, 0.0f, 0.0f}, acceptedLow = 0.0f, acceptedHigh = 0.0f;

    // Ends: every accepted pass lowers prevError, a non-negative float, so
    // the passes cannot go on for ever; a pass without extent ends at once.
    for (;;) {
        float t[16], r[16], u[16], w[16];
        for (int i = 0; i < count; ++i) {
            const float* p = axis.centred[i];
            t[i] = d[0] * p[0] + d[1] * p[1] + d[2] * p[2];
            const float e0 = p[0] - t[i] * d[0], e1 = p[1] - t[i] * d[1], e2 = p[2] - t[i] * d[2];
            r[i] = e0 * e0 + e1 * e1 + e2 * e2;
        }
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
        float best = kGridStart, bestA = aStart, bestB = bStart;
        float a = aStart;
        for (int ka = 0; ka < 8; ++ka) {
            float b = bStart;
            for (int kb = 0; kb < 8; ++kb) {
                const float error = LineQuantisationError(u, r, w, count, a, b, kLineLevels, best);
                if (error < best) {
                    best = error;
                    bestA = a;
                    bestB = b;
                }
                b = b - 0.025f;
            }
            a = a + 0.025f;
        }
        const float low = range * bestA + lo, high = range * bestB + lo;

        if (!(prevError > best + 0.001f)) break;
        accepted = true;
        for (int c = 0; c < 3; ++c) acceptedDirection[c] = d[c];
        acceptedLow = low;
        acceptedHigh = high;
        prevError = best;

        const float step = (high - low) / kLevelSpan;
        const float half = step / 2.0f;
        const float inverseStep = 1.0f / step;
        float sum[3] = {0.0f, 0.0f, 0.0f}, weightSum = 0.0f;
        for (int i = 0; i < count; ++i) {
            float q;
            if (t[i] - low <= 0.0f)
                q = 0.0f;
            else if (t[i] - high >= 0.0f)
                q = kLevelSpan;
            else
                q = std::floor((t[i] - low + half) * inverseStep);
            const float s = (q - kLevelSpan / 2.0f) / kLevelSpan;
            const float ws = weights[i] * s;
            for (int c = 0; c < 3; ++c) sum[c] += ws * axis.centred[i][c];
            weightSum += weights[i] * (s * s);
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

EndpointSet FindRawColourEndpoints(const float (*colours)[3], const float* weights, int count) {
    EndpointSet raw;
    if (count > 2) {
        float normalised[16][3];
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) normalised[i][c] = colours[i][c] * kInv255;
        const ColourAxis axis = EstimateColourAxis(normalised, weights, count);
        // Points without extent along the seed take the same ends as alike ones.
        if (!axis.allAlike && FitColourLine(axis, weights, count, &raw)) return raw;
    }
    for (int c = 0; c < 3; ++c) {
        raw.values[2 * c] = colours[0][c];
        raw.values[2 * c + 1] = colours[count - 1][c];
    }
    return raw;
}

ColourEndpoints FindColourEndpoints(const float (*colours)[3], const float* weights, int count,
                                    bool allowThreeColour) {
    const EndpointSet quantised =
        QuantiseColourEndpoints(FindRawColourEndpoints(colours, weights, count), 0.0f, 255.0f);
    RefinedEndpoints three = {quantised, kNoError};
    if (allowThreeColour) three = RefineColourEndpoints(quantised, colours, weights, count, 3);
    const RefinedEndpoints four = RefineColourEndpoints(quantised, colours, weights, count, 4);
    // Hostile colours can push the four-colour error past the stand-in error
    // of an absent mode, so the mode set is tested as well.
    if (allowThreeColour && three.error < four.error) return {three.endpoints, 3};
    return {four.endpoints, 4};
}

int GatherDistinctColours(const uint32_t* pixels, int count, float (*colours)[3], float* weights) {
    // Signed order, so words with alpha 0x80 and above come first; equal
    // words still form runs, which is all the merge needs.
    int32_t sorted[16];
    for (int k = 0; k < count; ++k) sorted[k] = static_cast<int32_t>(pixels[k]);
    std::sort(sorted, sorted + count);
    int distinct = 0;
    for (int k = 0; k < count; ++k) {
        if (distinct > 0 && sorted[k] == sorted[k - 1]) {
            weights[distinct - 1] += 1.0f;
            continue;
        }
        const uint32_t word = static_cast<uint32_t>(sorted[k]);
        for (int c = 0; c < 3; ++c) colours[distinct][c] = static_cast<float>((word >> (8 * c)) & 0xFF);
        weights[distinct] = 1.0f;
        ++distinct;
    }
    return distinct;
}

int GatherDistinctColoursFloat(const float* pixels, int count, float (*colours)[3], float* weights) {
    // Memory images compared as unsigned bytes: a consistent order for any
    // bits, NaN included, in which identical pixels form runs.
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

void CompressColourBlock(const uint32_t* pixels, uint8_t* block, int pixelCount, uint8_t useSSE2,
                         uint8_t allowThreeColour) {
    // The four-wide search is not built: both settings run the same search.
    (void)useSSE2;
    const int count = ClampPixelCount(pixelCount);
    if (count == 0) {
        std::memset(block, 0, 8);
        return;
    }
    float colours[16][3], weights[16];
    const int distinct = GatherDistinctColours(pixels, count, colours, weights);
    const ColourEndpoints fit = FindColourEndpoints(colours, weights, distinct, allowThreeColour != 0);
    WriteEndpoints(fit.endpoints, block);
    // A short tile repeats its first pixel, so every index is still defined.
    uint32_t tile[16];
    for (int k = 0; k < 16; ++k) tile[k] = pixels[k < count ? k : 0];
    FinishColourBlock(tile, block, fit.mode);
}

void CompressColourBlockFloat(float* pixels, uint8_t* block, int pixelCount, uint8_t useSSE2,
                              uint8_t allowThreeColour) {
    (void)useSSE2;  // as in CompressColourBlock
    for (int k = 0; k < pixelCount; ++k) std::swap(pixels[4 * k], pixels[4 * k + 2]);
    const int count = ClampPixelCount(pixelCount);
    if (count == 0) {
        std::memset(block, 0, 8);
        return;
    }
    float colours[16][3], weights[16];
    const int distinct = GatherDistinctColoursFloat(pixels, count, colours, weights);
    const ColourEndpoints fit = FindColourEndpoints(colours, weights, distinct, allowThreeColour != 0);
    WriteEndpoints(fit.endpoints, block);
    // The scaled copy is local: the caller's pixels keep only the exchange.
    float tile[16][4];
    for (int k = 0; k < 16; ++k) {
        const float* p = pixels + 4 * (k < count ? k : 0);
        for (int c = 0; c < 3; ++c) tile[k][c] = p[c] * 255.0f;
        tile[k][3] = p[3];
    }
    FinishColourBlockFloat(&tile[0][0], block, fit.mode);
}

}  // namespace texcodec
