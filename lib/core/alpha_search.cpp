#include "core/alpha_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/float4.h"
#include "core/search_constants.h"
#include "core/sort16.h"
#include "core/unit_scale.h"

#if TEXCODEC_LANES_EIGHT
#include <immintrin.h>
#endif

namespace texcodec {
namespace {

using lanes::Float4;

constexpr int kMaxValues = 16;
constexpr int kLanes = 4;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Values strictly between these are interior; the rest are left to the fixed
// levels 0 and 255 of mode 6. Compared in double on purpose.
constexpr double kInteriorLow = 0.0058823529411764705;  // 1.5 / 255
constexpr double kInteriorHigh = 0.9941176470588236;    // 253.5 / 255

constexpr float kGridMinRange = 0.1875f;  // 48 / 256
constexpr float kGridMargin = 0.1f;
constexpr float kGridStep = 0.018f;
// The distance the nearest-level search starts from; every level is nearer.
constexpr float kFarDistance = 10000000.0f;

// In-range tiles take at most 12 grid steps per axis and a few hundred sweeps;
// the caps only bound the work for hostile floats.
constexpr int kMaxGridSteps = 64;
constexpr int kMaxRefineSweeps = 4096;

int WholeGroups(int count) { return (count + kLanes - 1) / kLanes * kLanes; }

// The position of the lowest set bit of a non-zero mask.
int LowestBit(unsigned mask) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz(mask);
#else
    int i = 0;
    while ((mask >> i & 1u) == 0) ++i;
    return i;
#endif
}

int ClampCount(int count) { return count < 0 ? 0 : (count > kMaxValues ? kMaxValues : count); }

// The points of one fit, followed by filler entries (value 0, weight 0) up to
// the whole array, so that every group of four can be loaded as it stands.
struct AlphaPoints {
    float values[kMaxValues];
    float weights[kMaxValues];
    int count = 0;

    AlphaPoints() = default;
    AlphaPoints(const float* v, const float* w, int n) : count(ClampCount(n)) {
        std::copy(v, v + count, values);
        std::copy(w, w + count, weights);
        FillGroup();
    }
    void Add(float value, float weight) {
        values[count] = value;
        weights[count] = weight;
        ++count;
    }
    // Zero entries after the last point, up to the end of its group.
    void FillGroup() {
        for (int i = count; i < kLanes * Groups(); ++i) values[i] = weights[i] = 0.0f;
    }
    int Groups() const { return (count + kLanes - 1) / kLanes; }
};

// One point at a time: each point goes to the nearest level with halves going
// up (at or below a gives a, at or above b gives b), and the terms are summed
// in point order, stopping as soon as the sum passes best. The terms of four
// points are formed together, each lane doing the scalar operations.
float OneAtATimeError(const AlphaPoints& p, int levels, float a, float b, float best) {
    const float step = (b - a) / static_cast<float>(levels - 1);
    const float half = step * 0.5f;
    const float inv = 1.0f / step;
    const Float4 va = Float4::Set1(a), vb = Float4::Set1(b), vstep = Float4::Set1(step);
    const Float4 vhalf = Float4::Set1(half), vinv = Float4::Set1(inv), zero = Float4::Zero();
    float terms[kMaxValues];
    for (int g = 0; g < p.Groups(); ++g) {
        const Float4 v = Float4::Load(p.values + kLanes * g);
        const Float4 fromA = v - va;
        const Float4 inner = va + vstep * lanes::Floor((fromA + vhalf) * vinv);
        const Float4 q = lanes::Select(fromA <= zero, va, lanes::Select(v - vb >= zero, vb, inner));
        const Float4 d = v - q;
        (Float4::Load(p.weights + kLanes * g) * (d * d)).Store(terms + kLanes * g);
    }
    float sum = 0.0f;
    for (int k = 0; k < p.count; ++k) {
        sum += terms[k];
        if (best < sum) return best;
    }
    return sum;
}

// Four-wide, for up to four candidates at once, one candidate (a, b) per
// lane: the level is (v - a) * inv rounded to the nearest integer with ties
// to even, times step from a, then raised to a and lowered to b; inv is the
// reciprocal of the unrounded quotient (b - a) / (levels - 1), rounded once.
// Point i adds to partial sum i mod 4, filler entries included, and the
// error is (sum 0 + sum 2) + (sum 1 + sum 3). No early stop.
class FourWideErrors {
public:
    FourWideErrors(const AlphaPoints& p, int levels)
        : count(p.count), groups(p.Groups()), divisions(static_cast<float>(levels - 1)) {
        for (int i = 0; i < kLanes * groups; ++i) {
            values[i] = Float4::Set1(p.values[i]);
            weights[i] = Float4::Set1(p.weights[i]);
        }
    }

    // The errors of the four candidates (a, b).
    Float4 operator()(Float4 a, Float4 b) const { return Evaluate<false>(a, b, Step(a, b), Inverse(a, b), 0.0f); }

    // step = (b - a) / (levels - 1) and inv = (levels - 1) / (b - a), the
    // reciprocal of the unrounded quotient rounded once.
    Float4 Step(Float4 a, Float4 b) const { return (b - a) / Float4::Set1(divisions); }
    Float4 Inverse(Float4 a, Float4 b) const { return Float4::Set1(divisions) / (b - a); }

    // For the searches: the same, except that once every lane's partial total
    // exceeds bound (or is NaN) the four are abandoned and +infinity comes
    // back for all of them. The terms are never negative (the weights are
    // counts) and float addition is monotonic, so a lane's total is never
    // below its partial total: an abandoned candidate would have come out
    // above bound.
    Float4 UnlessAllExceed(Float4 a, Float4 b, Float4 step, Float4 inv, float bound) const {
        return Evaluate<true>(a, b, step, inv, bound);
    }

private:
    template <bool kMayStop>
    Float4 Evaluate(Float4 a, Float4 b, Float4 step, Float4 inv, float bound) const {
        const Float4 limit = Float4::Set1(bound);
        const auto term = [&](int i) {
            const Float4 level = lanes::RoundHalfEven((values[i] - a) * inv);
            const Float4 q = lanes::Min(b, lanes::Max(a, a + level * step));
            const Float4 d = values[i] - q;
            return weights[i] * (d * d);
        };
        // The four partial sums, one per point position mod 4, kept apart.
        Float4 sum0 = Float4::Zero(), sum1 = Float4::Zero(), sum2 = Float4::Zero(), sum3 = Float4::Zero();
        // In a search the candidates are finite and within a few units of 0..1,
        // so a filler entry's term is 0 x (a finite square) = +0, which leaves
        // a sum unchanged: the search skips the filler.
        const int whole = kMayStop ? count / kLanes : groups;
        for (int g = 0; g < whole; ++g) {
            sum0 = sum0 + term(kLanes * g);
            sum1 = sum1 + term(kLanes * g + 1);
            sum2 = sum2 + term(kLanes * g + 2);
            sum3 = sum3 + term(kLanes * g + 3);
            if (kMayStop && kLanes * (g + 1) < count) {
                const Float4 partial = (sum0 + sum2) + (sum1 + sum3);
                if (lanes::MoveMask(partial <= limit) == 0) return Float4::Set1(kInfinity);
            }
        }
        if (kMayStop) {
            const int first = kLanes * whole;
            if (first < count) sum0 = sum0 + term(first);
            if (first + 1 < count) sum1 = sum1 + term(first + 1);
            if (first + 2 < count) sum2 = sum2 + term(first + 2);
        }
        return (sum0 + sum2) + (sum1 + sum3);
    }

    int count;
    int groups;
    float divisions;
    Float4 values[kMaxValues];
    Float4 weights[kMaxValues];
};

#if TEXCODEC_LANES_EIGHT
// Point i's terms for eight candidates.
__attribute__((target("avx2"), always_inline)) inline __m256 Term8(const float* values, const float* weights, int i,
                                                                   __m256 a, __m256 b, __m256 step, __m256 inv) {
    const __m256 v = _mm256_broadcast_ss(values + i);
    const __m256 level = _mm256_cvtepi32_ps(_mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(v, a), inv)));
    const __m256 q = _mm256_min_ps(b, _mm256_max_ps(a, _mm256_add_ps(a, _mm256_mul_ps(level, step))));
    const __m256 d = _mm256_sub_ps(v, q);
    return _mm256_mul_ps(_mm256_broadcast_ss(weights + i), _mm256_mul_ps(d, d));
}

// Eight candidates per instruction, each lane doing the four-lane
// operations of FourWideErrors in the same order (the same IEEE division,
// the conversion rounding to nearest even, the same minimum and maximum
// with the same operand order, no fused multiply-add), so every error has
// the bits of four lanes. The same early stop, for all eight at once: once
// every lane's partial total exceeds bound (or is NaN), all eight come back
// +infinity. values and weights hold count points; the search's candidates
// are finite, so the filler after them is skipped as on four lanes. oneA:
// every candidate takes the a at as (a grid row).
__attribute__((target("avx2"))) void EightLaneAlphaErrors(const float* values, const float* weights, int count,
                                                          float divisions, const float* as, bool oneA,
                                                          const float* bs, float bound, float* errors) {
    const __m256 a = oneA ? _mm256_broadcast_ss(as) : _mm256_loadu_ps(as);
    const __m256 b = _mm256_loadu_ps(bs), span = _mm256_set1_ps(divisions);
    const __m256 step = _mm256_div_ps(_mm256_sub_ps(b, a), span);
    const __m256 inv = _mm256_div_ps(span, _mm256_sub_ps(b, a));
    const __m256 limit = _mm256_set1_ps(bound);
    __m256 sum0 = _mm256_setzero_ps(), sum1 = sum0, sum2 = sum0, sum3 = sum0;
    const int whole = count / kLanes;
    for (int g = 0; g < whole; ++g) {
        sum0 = _mm256_add_ps(sum0, Term8(values, weights, kLanes * g, a, b, step, inv));
        sum1 = _mm256_add_ps(sum1, Term8(values, weights, kLanes * g + 1, a, b, step, inv));
        sum2 = _mm256_add_ps(sum2, Term8(values, weights, kLanes * g + 2, a, b, step, inv));
        sum3 = _mm256_add_ps(sum3, Term8(values, weights, kLanes * g + 3, a, b, step, inv));
        if (kLanes * (g + 1) < count) {
            const __m256 partial = _mm256_add_ps(_mm256_add_ps(sum0, sum2), _mm256_add_ps(sum1, sum3));
            if (_mm256_movemask_ps(_mm256_cmp_ps(partial, limit, _CMP_LE_OQ)) == 0) {
                _mm256_storeu_ps(errors, _mm256_set1_ps(kInfinity));
                return;
            }
        }
    }
    const int first = kLanes * whole;
    if (first < count) sum0 = _mm256_add_ps(sum0, Term8(values, weights, first, a, b, step, inv));
    if (first + 1 < count) sum1 = _mm256_add_ps(sum1, Term8(values, weights, first + 1, a, b, step, inv));
    if (first + 2 < count) sum2 = _mm256_add_ps(sum2, Term8(values, weights, first + 2, a, b, step, inv));
    _mm256_storeu_ps(errors, _mm256_add_ps(_mm256_add_ps(sum0, sum2), _mm256_add_ps(sum1, sum3)));
}
#endif

struct BestCandidate {
    float error;
    float a;
    float b;
    bool improved;
    // An error that some candidate still to be offered is known to reach, so
    // that the winner's error cannot exceed it (+infinity when none is known).
    float reached;
};

// The two forms as the searches use them. Offer takes count candidates
// (as[c], bs[c]) in search order, arrays filled up to whole groups of four,
// and compares each with the best in that order, strictly: the first
// candidate wins a tie, and a later one competes against the updated best.
// OfferRow does the same for candidates (a, bs[c]).
class OneAtATime {
public:
    OneAtATime(const AlphaPoints& p, int levels) : points(p), levels(levels) {}

    void Offer(const float* as, const float* bs, int count, BestCandidate& best) const {
        for (int c = 0; c < count; ++c) Consider(as[c], bs[c], best);
    }
    void OfferRow(float a, const float* bs, int count, BestCandidate& best) const {
        for (int c = 0; c < count; ++c) Consider(a, bs[c], best);
    }
    // Each candidate is evaluated in its turn only.
    void Foresee(float, const float*, BestCandidate&) const {}

private:
    // Each candidate is evaluated on arrival, with the best of the moment.
    void Consider(float a, float b, BestCandidate& best) const {
        const float error = OneAtATimeError(points, levels, a, b, best.error);
        if (error < best.error) best = {error, a, b, true, best.reached};
    }

    const AlphaPoints& points;
    int levels;
};

class FourWide {
public:
    FourWide(const AlphaPoints& p, int levels)
        : errors(p, levels),
#if TEXCODEC_LANES_EIGHT
          points(p),
          divisions(static_cast<float>(levels - 1)),
#endif
          eight(lanes::HasEightLanes()) {
    }

    // Without an early stop the candidates are independent, so four of them
    // are evaluated together (eight where the processor has eight-lane
    // instructions); only a group with an error below the best needs its
    // lanes compared one by one.
    void Offer(const float* as, const float* bs, int count, BestCandidate& best) const {
        if (eight && count > kLanes) return OfferEight(as, false, bs, count, best);
        Float4 steps[kMaxGridSteps / kLanes], inverses[kMaxGridSteps / kLanes];
        for (int c = 0; c < count; c += kLanes) {
            const Float4 a = Float4::Load(as + c), b = Float4::Load(bs + c);
            steps[c / kLanes] = errors.Step(a, b);
            inverses[c / kLanes] = errors.Inverse(a, b);
        }
        for (int c = 0; c < count; c += kLanes) {
            const Float4 error = errors.UnlessAllExceed(Float4::Load(as + c), Float4::Load(bs + c), steps[c / kLanes],
                                                        inverses[c / kLanes], Bound(best));
            Accept(error, as + c, nullptr, bs + c, count - c, best);
        }
    }
    void OfferRow(float a, const float* bs, int count, BestCandidate& best) const {
        if (eight && count > kLanes) return OfferEight(&a, true, bs, count, best);
        // The divisions of the whole row first: they do not wait for one
        // another, nor for the outcome of the previous group.
        const Float4 va = Float4::Set1(a);
        Float4 steps[kMaxGridSteps / kLanes], inverses[kMaxGridSteps / kLanes];
        for (int c = 0; c < count; c += kLanes) {
            steps[c / kLanes] = errors.Step(va, Float4::Load(bs + c));
            inverses[c / kLanes] = errors.Inverse(va, Float4::Load(bs + c));
        }
        for (int c = 0; c < count; c += kLanes) {
            const Float4 error =
                errors.UnlessAllExceed(va, Float4::Load(bs + c), steps[c / kLanes], inverses[c / kLanes], Bound(best));
            Accept(error, nullptr, &a, bs + c, count - c, best);
        }
    }

    // Evaluates four candidates (a, bs[c]) of the grid ahead of their turn:
    // the winner's error cannot exceed the smallest of theirs, so the
    // candidates before them that come out above it need not be finished.
    void Foresee(float a, const float* bs, BestCandidate& best) const {
        float e[kLanes];
        errors(Float4::Set1(a), Float4::Load(bs)).Store(e);
        for (int l = 0; l < kLanes; ++l) {
            if (e[l] < best.reached) best.reached = e[l];
        }
    }

private:
    static float Bound(const BestCandidate& best) { return best.reached < best.error ? best.reached : best.error; }

    // Eight candidates at a time, a last four on four lanes, each group
    // accepted in order. bs is filled to whole groups, and so is as unless
    // oneA says every candidate takes the a at as.
    void OfferEight(const float* as, bool oneA, const float* bs, int count, BestCandidate& best) const {
        int c = 0;
#if TEXCODEC_LANES_EIGHT
        const int aStep = oneA ? 0 : 1;
        for (; c + kLanes < count; c += 2 * kLanes) {
            alignas(16) float e[2 * kLanes];
            EightLaneAlphaErrors(points.values, points.weights, points.count, divisions, as + aStep * c, oneA, bs + c,
                                 Bound(best), e);
            AcceptEight(e, as + aStep * c, aStep, bs + c, count - c, best);
        }
#endif
        for (; c < count; c += kLanes) {
            const Float4 a = oneA ? Float4::Set1(*as) : Float4::Load(as + c), b = Float4::Load(bs + c);
            const Float4 error = errors.UnlessAllExceed(a, b, errors.Step(a, b), errors.Inverse(a, b), Bound(best));
            Accept(error, oneA ? nullptr : as + c, as, bs + c, count - c, best);
        }
    }

    // Comparing the first left lanes with the best one by one, strictly,
    // with the best updated in between, comes to this: the first lane with
    // the smallest error wins if that error is below the best (NaN never
    // wins). Found without a branch per lane, which would be hard to predict.
    static void Accept(Float4 error, const float* as, const float* a, const float* bs, int left, BestCandidate& best) {
        const lanes::Mask4 inUse = Float4::Set(0.0f, 1.0f, 2.0f, 3.0f) < Float4::Set1(static_cast<float>(left));
        const lanes::Mask4 below = (error < Float4::Set1(best.error)) & inUse;
        if (lanes::MoveMask(below) == 0) return;
        float e[kLanes];
        lanes::Select(below, error, Float4::Set1(kInfinity)).Store(e);
        const float low = e[1] < e[0] ? e[1] : e[0];
        const float high = e[3] < e[2] ? e[3] : e[2];
        const float smallest = high < low ? high : low;
        // The lowest set bit of a non-zero four-bit mask.
        static constexpr int8_t kFirstLane[16] = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};
        const int l = kFirstLane[lanes::MoveMask(Float4::Load(e) == Float4::Set1(smallest))];
        best = {e[l], as != nullptr ? as[l] : *a, bs[l], true, best.reached};
    }

    // The same for eight lanes: one test for all eight, then the first of
    // the smallest below the best. Candidate l's a is as[aStep x l].
    static void AcceptEight(const float* error, const float* as, int aStep, const float* bs, int left,
                            BestCandidate& best) {
        const Float4 bestError = Float4::Set1(best.error), infinite = Float4::Set1(kInfinity);
        const Float4 low = Float4::Load(error), high = Float4::Load(error + kLanes);
        const Float4 lanesLow = Float4::Set(0.0f, 1.0f, 2.0f, 3.0f), lanesHigh = Float4::Set(4.0f, 5.0f, 6.0f, 7.0f);
        const Float4 inUse = Float4::Set1(static_cast<float>(left));
        const lanes::Mask4 belowLow = (low < bestError) & (lanesLow < inUse);
        const lanes::Mask4 belowHigh = (high < bestError) & (lanesHigh < inUse);
        if ((lanes::MoveMask(belowLow) | lanes::MoveMask(belowHigh)) == 0) return;
        const Float4 keptLow = lanes::Select(belowLow, low, infinite);
        const Float4 keptHigh = lanes::Select(belowHigh, high, infinite);
        // No NaN is left, so the order of the minima cannot matter.
        const Float4 m = lanes::Min(keptLow, keptHigh);
        const float m01 = m.Lane(1) < m.Lane(0) ? m.Lane(1) : m.Lane(0);
        const float m23 = m.Lane(3) < m.Lane(2) ? m.Lane(3) : m.Lane(2);
        const Float4 smallest = Float4::Set1(m23 < m01 ? m23 : m01);
        const unsigned found = static_cast<unsigned>(lanes::MoveMask(keptLow == smallest) |
                                                     lanes::MoveMask(keptHigh == smallest) << kLanes);
        const int l = LowestBit(found);
        best = {error[l], as[aStep * l], bs[l], true, best.reached};
    }

    FourWideErrors errors;
#if TEXCODEC_LANES_EIGHT
    const AlphaPoints& points;
    float divisions;
#endif
    bool eight;
};

// Fills entries count.. up to whole groups of four with copies of entry 0.
void FillGroups(float* entries, int count) {
    for (int i = count; i < WholeGroups(count); ++i) entries[i] = entries[0];
}

// pairKnown: best is the error of (lo, hi) itself, so the sweep's unchanged
// pair cannot win and is not evaluated again.
template <class Form>
RefinedAlphaEndpoints Refine(const Form& form, float error, float lo, float hi, bool pairKnown) {
    constexpr float kMove = 0.6f / 256.0f;
    // The moves of the eight neighbours, in sweep order after the unchanged
    // pair: low endpoint by 0, -1, +1 steps, and within each the high one.
    alignas(16) static constexpr float kLowMoves[8] = {0.0f, 0.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    alignas(16) static constexpr float kHighMoves[8] = {-1.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f, -1.0f, 1.0f};
    const Float4 lower = Float4::Zero(), upper = Float4::Set1(1.0f), move = Float4::Set1(kMove);
    BestCandidate best = {error, lo, hi, false, kInfinity};
    for (int sweep = 0; sweep < kMaxRefineSweeps; ++sweep) {
        best.improved = false;
        if (!pairKnown) {
            // The low endpoint is kept above 0 and the high one below 1,
            // written as "not greater" and "not less" so that a NaN lands on
            // the limit as well.
            alignas(16) float candLo[kLanes] = {lo > 0.0f ? lo : 0.0f};
            alignas(16) float candHi[kLanes] = {hi < 1.0f ? hi : 1.0f};
            FillGroups(candLo, 1);
            FillGroups(candHi, 1);
            form.Offer(candLo, candHi, 1, best);
        }
        alignas(16) float candLo[8];
        alignas(16) float candHi[8];
        for (int g = 0; g < 8; g += kLanes) {
            const Float4 l = Float4::Set1(lo) + move * Float4::Load(kLowMoves + g);
            const Float4 h = Float4::Set1(hi) + move * Float4::Load(kHighMoves + g);
            lanes::Select(l > lower, l, lower).Store(candLo + g);
            lanes::Select(h < upper, h, upper).Store(candHi + g);
        }
        form.Offer(candLo, candHi, 8, best);
        if (!best.improved) break;
        lo = best.a;
        hi = best.b;
        pairKnown = true;
    }
    return {lo, hi, best.error};
}

// The number of grid steps nearest to a distance, 0 to 8 (NaN gives 0).
int GridSteps(float distance) {
    const float steps = distance * (1.0f / kGridStep) + 0.5f;
    if (!(steps > 0.0f)) return 0;
    return steps < 8.0f ? static_cast<int>(steps) : 8;
}

template <class Form>
RefinedAlphaEndpoints FitAlphaEndpoints(const AlphaPoints& points, int levels) {
    const Form form(points, levels);
    const float lo = points.values[0];
    const float hi = points.values[points.count - 1];
    const float mid = (lo + hi) * 0.5f;
    // Without a grid candidate (only possible for out-of-range input, whose
    // grid can be empty) the neighbour search starts from the extremes.
    BestCandidate best = {kGridStartError, lo, hi, false, kInfinity};
    if (hi - lo > kGridMinRange) {
        float aStart = lo - kGridMargin;
        if (aStart < 0.0f) aStart = 0.0f;
        float bStart = hi + kGridMargin;
        if (bStart > 1.0f) bStart = 1.0f;
        float aEnd = lo + kGridMargin;
        if (mid < aEnd) aEnd = mid;
        float bEnd = hi - kGridMargin;
        if (mid > bEnd) bEnd = mid;
        // Every a restarts b from bStart, so the b of a row are the same for
        // every row.
        alignas(16) float bs[kMaxGridSteps];
        int rowLength = 0;
        for (float b = bStart; rowLength < kMaxGridSteps && b >= bEnd; b -= kGridStep) bs[rowLength++] = b;
        FillGroups(bs, rowLength);
        if (rowLength > 0 && aStart < aEnd) {
            // The winner usually lies near (lo, hi), a few steps inside the
            // grid's corner; the grid's own a and b values there are looked
            // at first.
            const int row = GridSteps(lo - aStart);
            const int column = std::min(GridSteps(bStart - hi), rowLength - 1);
            float a = aStart;
            for (int i = 0; i < row && a + kGridStep < aEnd; ++i) a += kGridStep;
            form.Foresee(a, bs + column / kLanes * kLanes, best);
        }
        float a = aStart;
        for (int i = 0; i < kMaxGridSteps && a < aEnd; ++i, a += kGridStep) form.OfferRow(a, bs, rowLength, best);
    }
    // A grid winner lies in 0..1 already, so the refinement's limits leave
    // it unchanged and its first candidate is the winner itself.
    return Refine(form, best.error, best.a, best.b, best.improved);
}

RefinedAlphaEndpoints FitAlphaEndpoints(const AlphaPoints& points, int levels, SearchWidth form) {
    return form == SearchWidth::kFourWide ? FitAlphaEndpoints<FourWide>(points, levels) : FitAlphaEndpoints<OneAtATime>(points, levels);
}

// Ascending sort of count (0..16) values, every NaN after every number: the
// network on a copy in which NaN and the entries past count stand in as
// +infinity; the last NaN-count places then become NaN again. Equal values
// (-0 and +0) may come out in either order, which nothing downstream can
// tell apart.
void SortValues(const float* values, int count, float* sorted) {
    float keys[kMaxValues];
    int nanCount = 0;
    for (int i = 0; i < kMaxValues; ++i) {
        const float x = i < count ? values[i] : kInfinity;
        nanCount += std::isnan(x) ? 1 : 0;
        keys[i] = std::isnan(x) ? kInfinity : x;
    }
    SortSixteen(keys);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < count; ++i) sorted[i] = i < count - nanCount ? keys[i] : nan;
}


bool IsInterior(float v) {
    const double d = static_cast<double>(v);
    return (d > kInteriorLow) & (d < kInteriorHigh);
}

// floor(255 v + 0.5), clamped so that out-of-range input still gives a byte;
// NaN gives 0.
float RoundEndpoint(float v) {
    const float e = std::floor(255.0f * v + 0.5f);
    if (!(e >= 0.0f)) return 0.0f;
    return e > 255.0f ? 255.0f : e;
}

}  // namespace

float AlphaQuantisationError(const float* values, const float* weights, int n, int levels, float a, float b,
                             float best, SearchWidth form) {
    const AlphaPoints points(values, weights, n);
    if (form == SearchWidth::kOneAtATime) return OneAtATimeError(points, levels, a, b, best);
    return FourWideErrors(points, levels)(Float4::Set1(a), Float4::Set1(b)).Lane(0);
}

RefinedAlphaEndpoints RefineAlphaEndpoints(const float* values, const float* weights, int n, int levels, float best,
                                           float lo, float hi, SearchWidth form) {
    const AlphaPoints points(values, weights, n);
    if (form == SearchWidth::kFourWide) return Refine(FourWide(points, levels), best, lo, hi, false);
    return Refine(OneAtATime(points, levels), best, lo, hi, false);
}

AlphaEndpoints FindAlphaEndpoints(const float* values, int count, SearchWidth form) {
    count = ClampCount(count);
    // One value throughout (the opaque alpha of most textures): a single
    // distinct value, whatever the sort would do with it. Equal compares
    // -0 with +0, which round to the same endpoint; NaN is never equal.
    if (count > 0) {
        bool alike = true;
        for (int i = 1; i < count; ++i) alike &= values[i] == values[0];
        if (alike) {
            AlphaEndpoints one;
            one.mode = 8;
            one.endpoints[0] = one.endpoints[1] = RoundEndpoint(values[0]);
            one.error = 0.0f;
            return one;
        }
    }
    float sorted[kMaxValues];
    SortValues(values, count, sorted);

    // A run of equal values is one distinct value whose weight is the run's
    // length, the same float as 1.0 added once per repeat. The first value
    // always opens a run, even one equal to the walk's start marker -2.0.
    // NaN never equals anything, so each NaN stays a distinct value of its
    // own and is never interior. Written without branches on the data: every
    // step stores into the current slot.
    //
    // Bit i of opens: sorted[i] opens a run. All neighbours are compared at
    // once, and the walk then goes from run to run.
    std::fill(sorted + count, sorted + kMaxValues, 0.0f);
    float previous[kMaxValues] = {};
    std::copy(sorted, sorted + kMaxValues - 1, previous + 1);
    unsigned sameAsPrevious = 0;
    for (int g = 0; g < kMaxValues; g += kLanes)
        sameAsPrevious |= static_cast<unsigned>(
                              lanes::MoveMask(Float4::Load(sorted + g) == Float4::Load(previous + g)))
                          << g;
    unsigned opens = (~sameAsPrevious | 1u) & ((1u << count) - 1u);
    AlphaPoints distinct;
    while (opens != 0) {
        const int start = LowestBit(opens);
        opens &= opens - 1;
        const int end = opens != 0 ? LowestBit(opens) : count;
        distinct.values[distinct.count] = sorted[start];
        distinct.weights[distinct.count] = static_cast<float>(end - start);
        ++distinct.count;
    }
    AlphaPoints interior;
    for (int k = 0; k < distinct.count; ++k) {
        interior.values[interior.count] = distinct.values[k];
        interior.weights[interior.count] = distinct.weights[k];
        interior.count += IsInterior(distinct.values[k]) ? 1 : 0;
    }
    distinct.FillGroup();
    interior.FillGroup();

    AlphaEndpoints result;
    result.error = 0.0f;
    if (distinct.count <= 2) {
        result.mode = 8;
        result.endpoints[0] = distinct.count > 0 ? RoundEndpoint(distinct.values[0]) : 0.0f;
        result.endpoints[1] = distinct.count > 1 ? RoundEndpoint(distinct.values[1]) : result.endpoints[0];
        return result;
    }
    if (interior.count <= 2) {
        // The extremes go to the fixed levels 0 and 255; at most two values
        // remain for the endpoints.
        result.mode = 6;
        if (interior.count == 2) {
            result.endpoints[0] = RoundEndpoint(interior.values[0]);
            result.endpoints[1] = RoundEndpoint(interior.values[1]);
        } else if (interior.count == 1) {
            // An interior value rounds to at most 254, so e + 1 still fits.
            result.endpoints[0] = RoundEndpoint(interior.values[0]);
            result.endpoints[1] = result.endpoints[0] + 1.0f;
        } else {
            result.endpoints[0] = 128.0f;
            result.endpoints[1] = 129.0f;
        }
        return result;
    }

    const RefinedAlphaEndpoints six = FitAlphaEndpoints(interior, 6, form);
    const RefinedAlphaEndpoints eight = FitAlphaEndpoints(distinct, 8, form);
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
    // floor(level + 0.5) x 1/255 in lanes: the lane floor is exact except for
    // the sign of a zero, and x + 0.5 is never -0.
    for (int g = 0; g < 8; g += kLanes) {
        alignas(16) float rounded[kLanes];
        (lanes::Floor(Float4::Load(raw + g) + Float4::Set1(0.5f)) * Float4::Set1(kInv255)).Store(rounded);
        std::copy(rounded, rounded + kLanes, result.levels + g);
    }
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
    // Four values at a time, each lane trying the levels in order 0 to 7.
    for (int k = 0; k < count; k += kLanes) {
        float group[kLanes] = {};
        std::copy(values + k, values + std::min(k + kLanes, count), group);
        const Float4 v = Float4::Load(group);
        Float4 best = Float4::Set1(kFarDistance);
        Float4 index = Float4::Zero();
        for (int j = 0; j < 8; ++j) {
            const Float4 d = v - Float4::Set1(levels.levels[j]);
            const Float4 distance = d * d;
            const lanes::Mask4 nearer = distance < best;
            best = lanes::Select(nearer, distance, best);
            index = lanes::Select(nearer, Float4::Set1(static_cast<float>(j)), index);
        }
        float found[kLanes];
        index.Store(found);
        for (int l = 0; l < kLanes && k + l < count; ++l) indices[k + l] = static_cast<uint8_t>(found[l]);
    }
}

AlphaBlockFields FindAlphaBlock(const float* values, int count, SearchWidth form) {
    count = ClampCount(count);
    const AlphaEndpoints found = FindAlphaEndpoints(values, count, form);
    float endpoints[2] = {found.endpoints[0], found.endpoints[1]};
    AlphaBlockFields fields = {};
    AssignAlphaIndices(values, count, endpoints, found.mode, fields.indices);
    // Whole numbers within 0..255, so the truncation is exact.
    fields.endpoints[0] = static_cast<uint8_t>(static_cast<int>(endpoints[0]));
    fields.endpoints[1] = static_cast<uint8_t>(static_cast<int>(endpoints[1]));
    return fields;
}

}  // namespace texcodec
