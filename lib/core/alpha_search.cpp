#include "core/alpha_search.h"

#include <algorithm>
#include <cmath>

#include "buffers/sample_conversion.h"
#include "core/lane_math.h"

namespace texcodec {
namespace {

constexpr int kMaxValues = 16;

// Values strictly between these are interior; the rest are left to the fixed
// levels 0 and 255 of mode 6. Compared in double on purpose.
constexpr double kInteriorLow = 0.0058823529411764705;  // 1.5 / 255
constexpr double kInteriorHigh = 0.9941176470588236;    // 253.5 / 255

constexpr float kNoError = 128000.0f;
constexpr float kGridMinRange = 0.1875f;  // 48 / 256
constexpr float kGridMargin = 0.1f;
constexpr float kGridStep = 0.018f;
constexpr float kFarDistance = 10000000.0f;

// In-range tiles take at most 12 grid steps per axis and a few hundred sweeps;
// the caps only bound the work for hostile floats.
constexpr int kMaxGridSteps = 64;
constexpr int kMaxRefineSweeps = 4096;

int ClampCount(int count) { return count < 0 ? 0 : (count > kMaxValues ? kMaxValues : count); }

// A strict weak order for std::sort: the three-way comparison of numbers,
// with every NaN after every number and all NaNs alike, so that NaN input can
// neither break the sort nor leave its order to chance.
bool SortsBefore(float x, float y) {
    if (std::isnan(x)) return false;
    if (std::isnan(y)) return true;
    return x < y;
}

bool IsInterior(float v) {
    const double d = static_cast<double>(v);
    return d > kInteriorLow && d < kInteriorHigh;
}

// floor(255 v + 0.5), clamped so that out-of-range input still gives a byte;
// NaN gives 0.
float RoundEndpoint(float v) {
    const float e = std::floor(255.0f * v + 0.5f);
    if (!(e >= 0.0f)) return 0.0f;
    return e > 255.0f ? 255.0f : e;
}

RefinedAlphaEndpoints FitAlphaEndpoints(const float* points, const float* weights, int n, int levels) {
    const float lo = points[0];
    const float hi = points[n - 1];
    const float mid = (lo + hi) * 0.5f;
    float best = kNoError;
    // Without a grid candidate (only possible for out-of-range input, whose
    // grid can be empty) the neighbour search starts from the extremes.
    float bestA = lo;
    float bestB = hi;
    if (hi - lo > kGridMinRange) {
        float aStart = lo - kGridMargin;
        if (aStart < 0.0f) aStart = 0.0f;
        float bStart = hi + kGridMargin;
        if (bStart > 1.0f) bStart = 1.0f;
        float aEnd = lo + kGridMargin;
        if (mid < aEnd) aEnd = mid;
        float bEnd = hi - kGridMargin;
        if (mid > bEnd) bEnd = mid;
        float a = aStart;
        for (int i = 0; i < kMaxGridSteps && a < aEnd; ++i, a += kGridStep) {
            float b = bStart;
            for (int j = 0; j < kMaxGridSteps && b >= bEnd; ++j, b -= kGridStep) {
                const float error = AlphaQuantisationError(points, weights, n, levels, a, b, best);
                if (error < best) {
                    best = error;
                    bestA = a;
                    bestB = b;
                }
            }
        }
    }
    return RefineAlphaEndpoints(points, weights, n, levels, best, bestA, bestB);
}

}  // namespace

float AlphaQuantisationError(const float* values, const float* weights, int n, int levels, float a, float b,
                             float best) {
    const float step = (b - a) / static_cast<float>(levels - 1);
    const float half = step * 0.5f;
    const float inv = 1.0f / step;
    // The terms are formed first (four at a time where SSE2 is there, each
    // lane as the scalar code), then summed in point order with the early stop.
    if (n > kMaxValues) n = kMaxValues;
    float terms[kMaxValues];
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(values + i);
        const __m128 d = _mm_sub_ps(v, lanes::Level(v, a, b, step, half, inv));
        _mm_storeu_ps(terms + i, _mm_mul_ps(_mm_loadu_ps(weights + i), _mm_mul_ps(d, d)));
    }
#endif
    for (; i < n; ++i) {
        const float v = values[i];
        float q;
        if (v - a <= 0.0f) {
            q = a;
        } else if (v - b >= 0.0f) {
            q = b;
        } else {
            q = a + step * std::floor((v - a + half) * inv);
        }
        const float d = v - q;
        terms[i] = weights[i] * (d * d);
    }
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        sum += terms[k];
        if (best < sum) return best;
    }
    return sum;
}

RefinedAlphaEndpoints RefineAlphaEndpoints(const float* values, const float* weights, int n, int levels, float best,
                                           float lo, float hi) {
    constexpr float kMove = 0.6f / 256.0f;
    constexpr float kLower = 0.0f;
    constexpr float kUpper = 1.0f;
    constexpr float kOffsets[3] = {0.0f, -1.0f, 1.0f};
    for (int sweep = 0; sweep < kMaxRefineSweeps; ++sweep) {
        bool moved = false;
        float nextLo = lo;
        float nextHi = hi;
        for (int k = 0; k < 9; ++k) {
            float candLo = lo + kMove * kOffsets[k / 3];
            float candHi = hi + kMove * kOffsets[k % 3];
            // Written as "not greater" and "not less" so that a NaN candidate
            // lands on the limit as well.
            if (!(candLo > kLower)) candLo = kLower;
            if (!(candHi < kUpper)) candHi = kUpper;
            const float error = AlphaQuantisationError(values, weights, n, levels, candLo, candHi, best);
            if (error < best) {
                best = error;
                nextLo = candLo;
                nextHi = candHi;
                moved = true;
            }
        }
        if (!moved) break;
        lo = nextLo;
        hi = nextHi;
    }
    return {lo, hi, best};
}

AlphaEndpoints FindAlphaEndpoints(const float* values, int count, uint8_t useSSE2) {
    // The four-wide error evaluation is not built: both settings share this search.
    static_cast<void>(useSSE2);
    count = ClampCount(count);
    float sorted[kMaxValues];
    std::copy(values, values + count, sorted);
    std::sort(sorted, sorted + count, SortsBefore);

    float distinct[kMaxValues];
    float distinctWeights[kMaxValues];
    float interior[kMaxValues];
    float interiorWeights[kMaxValues];
    int distinctCount = 0;
    int interiorCount = 0;
    for (int i = 0; i < count; ++i) {
        const float v = sorted[i];
        // The first value always opens a distinct value, even one equal to
        // the walk's start marker -2.0. NaN never equals anything, so each
        // NaN stays a distinct value of its own and is never interior.
        if (distinctCount > 0 && v == distinct[distinctCount - 1]) {
            distinctWeights[distinctCount - 1] += 1.0f;
            if (interiorCount > 0 && interior[interiorCount - 1] == v) interiorWeights[interiorCount - 1] += 1.0f;
            continue;
        }
        distinct[distinctCount] = v;
        distinctWeights[distinctCount] = 1.0f;
        ++distinctCount;
        if (IsInterior(v)) {
            interior[interiorCount] = v;
            interiorWeights[interiorCount] = 1.0f;
            ++interiorCount;
        }
    }

    AlphaEndpoints result;
    result.error = 0.0f;
    if (distinctCount <= 2) {
        result.mode = 8;
        result.endpoints[0] = distinctCount > 0 ? RoundEndpoint(distinct[0]) : 0.0f;
        result.endpoints[1] = distinctCount > 1 ? RoundEndpoint(distinct[1]) : result.endpoints[0];
        return result;
    }
    if (interiorCount <= 2) {
        // The extremes go to the fixed levels 0 and 255; at most two values
        // remain for the endpoints.
        result.mode = 6;
        if (interiorCount == 2) {
            result.endpoints[0] = RoundEndpoint(interior[0]);
            result.endpoints[1] = RoundEndpoint(interior[1]);
        } else if (interiorCount == 1) {
            // An interior value rounds to at most 254, so e + 1 still fits.
            result.endpoints[0] = RoundEndpoint(interior[0]);
            result.endpoints[1] = result.endpoints[0] + 1.0f;
        } else {
            result.endpoints[0] = 128.0f;
            result.endpoints[1] = 129.0f;
        }
        return result;
    }

    const RefinedAlphaEndpoints six = FitAlphaEndpoints(interior, interiorWeights, interiorCount, 6);
    const RefinedAlphaEndpoints eight = FitAlphaEndpoints(distinct, distinctWeights, distinctCount, 8);
    const RefinedAlphaEndpoints& chosen = six.error <= eight.error ? six : eight;
    result.mode = six.error <= eight.error ? 6 : 8;
    result.endpoints[0] = RoundEndpoint(chosen.lo);
    result.endpoints[1] = RoundEndpoint(chosen.hi);
    result.error = chosen.error;
    return result;
}

AlphaLevels BuildAlphaLevels(const float* endpoints, int mode) {
    float e0 = endpoints[0];
    float e1 = endpoints[1];
    if (mode == 6 ? e0 > e1 : e0 < e1) std::swap(e0, e1);
    float raw[8];
    raw[0] = e0;
    raw[1] = e1;
    if (mode == 6) {
        for (int i = 1; i <= 4; ++i) {
            raw[1 + i] = (static_cast<float>(5 - i) * e0 + static_cast<float>(i) * e1) / 5.0f;
        }
        raw[6] = 0.0f;
        raw[7] = 255.0f;
    } else {
        for (int i = 1; i <= 6; ++i) {
            raw[1 + i] = (static_cast<float>(7 - i) * e0 + static_cast<float>(i) * e1) / 7.0f;
        }
    }
    AlphaLevels result;
    result.endpoints[0] = e0;
    result.endpoints[1] = e1;
    for (int j = 0; j < 8; ++j) result.levels[j] = std::floor(raw[j] + 0.5f) * kInv255;
    return result;
}

void AssignAlphaIndices(const float* values, int count, float* endpoints, int mode, uint8_t* indices) {
    count = ClampCount(count);
    if (endpoints[0] == endpoints[1]) {
        std::fill(indices, indices + count, static_cast<uint8_t>(0));
        return;
    }
    const AlphaLevels levels = BuildAlphaLevels(endpoints, mode);
    endpoints[0] = levels.endpoints[0];
    endpoints[1] = levels.endpoints[1];
    for (int k = 0; k < count; ++k) {
        float best = kFarDistance;
        uint8_t index = 0;
        for (int j = 0; j < 8; ++j) {
            const float d = values[k] - levels.levels[j];
            const float distance = d * d;
            if (distance < best) {
                best = distance;
                index = static_cast<uint8_t>(j);
            }
        }
        indices[k] = index;
    }
}

void CompressAlphaBlockFloat(const float* values, uint8_t* block, int count, int precisionBits, int extraBits,
                             int usePrecision, uint8_t useSSE2) {
    // Every caller passes 8 bits of precision and no extra bits.
    static_cast<void>(precisionBits);
    static_cast<void>(extraBits);
    static_cast<void>(usePrecision);
    count = ClampCount(count);
    const AlphaEndpoints found = FindAlphaEndpoints(values, count, useSSE2);
    float endpoints[2] = {found.endpoints[0], found.endpoints[1]};
    uint8_t indices[kMaxValues] = {};
    AssignAlphaIndices(values, count, endpoints, found.mode, indices);

    // One 64-bit word, stored byte by byte: index 5 straddles bytes 3 and 4.
    uint64_t bits = static_cast<uint64_t>(static_cast<int>(endpoints[0])) |
                    static_cast<uint64_t>(static_cast<int>(endpoints[1])) << 8;
    for (int k = 0; k < kMaxValues; ++k) bits |= static_cast<uint64_t>(indices[k] & 7u) << (16 + 3 * k);
    for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void CompressAlphaBlock(const uint8_t* values, uint8_t* block, int count, int precisionBits, int extraBits,
                        int usePrecision, uint8_t useSSE2) {
    count = ClampCount(count);
    float scaled[kMaxValues];
    for (int k = 0; k < count; ++k) scaled[k] = static_cast<float>(values[k]) * kInv255;
    CompressAlphaBlockFloat(scaled, block, count, precisionBits, extraBits, usePrecision, useSSE2);
}

}  // namespace texcodec
