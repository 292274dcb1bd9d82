// What the one-at-a-time and the four-wide alpha searches do differently,
// and nothing else: how a candidate's error is evaluated and how the
// candidates offered to the best are compared. The stages (alpha_grid.cpp,
// alpha_refine.cpp) are written once over these, as templates instantiated
// for every form; a search picks its form once (WithAlphaForm), and the
// four-wide form carries its lane kernel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/alpha_kernels.h"
#include "core/alpha_search.h"
#include "core/float4.h"
#include "core/processor.h"
#include "core/search_width.h"

namespace texcodec::alpha_forms {

using lanes::Float4;

constexpr int kMaxValues = 16;
constexpr int kLanes = 4;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// In-range tiles take at most 12 grid steps per axis; the cap only bounds
// the work for hostile floats.
constexpr int kMaxGridSteps = 64;

inline int ClampCount(int count) { return count < 0 ? 0 : (count > kMaxValues ? kMaxValues : count); }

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
inline float OneAtATimeError(const AlphaPoints& p, int levels, float a, float b, float best) {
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

// The lane kernels of the four-wide form: four::, eight:: or sixteen::, the
// same bits.
struct FourLanes {
    static void Offer(const AlphaSpread& points, const float* as, int aStep, const float* bs, int count,
                      BestCandidate& best) {
        four::OfferAlpha(points, as, aStep, bs, count, best);
    }
};
#if TEXCODEC_LANES_EIGHT
struct EightLanes {
    static void Offer(const AlphaSpread& points, const float* as, int aStep, const float* bs, int count,
                      BestCandidate& best) {
        eight::OfferAlpha(points, as, aStep, bs, count, best);
    }
};
#endif
#if TEXCODEC_LANES_SIXTEEN
struct SixteenLanes {
    static void Offer(const AlphaSpread& points, const float* as, int aStep, const float* bs, int count,
                      BestCandidate& best) {
        sixteen::OfferAlpha(points, as, aStep, bs, count, best);
    }
};
#endif

// The points spread over the lanes, for the kernels.
inline AlphaSpread SpreadPoints(const AlphaPoints& p, int levels) {
    AlphaSpread s;
    s.count = p.count;
    s.groups = p.Groups();
    s.divisions = static_cast<float>(levels - 1);
    for (int i = 0; i < kLanes * s.groups; ++i) {
        Float4::Set1(p.values[i]).Store(s.values[i]);
        Float4::Set1(p.weights[i]).Store(s.weights[i]);
    }
    return s;
}

// Four-wide: without an early stop on each point the candidates are
// independent, so several are evaluated together (Kernels' width, the last
// four or fewer on four lanes); only a group with an error below the best
// needs its lanes compared.
template <class Kernels>
class FourWide {
public:
    FourWide(const AlphaPoints& p, int levels) : points(SpreadPoints(p, levels)) {}

    void Offer(const float* as, const float* bs, int count, BestCandidate& best) const {
        Kernels::Offer(points, as, 1, bs, count, best);
    }
    void OfferRow(float a, const float* bs, int count, BestCandidate& best) const {
        Kernels::Offer(points, &a, 0, bs, count, best);
    }

    // Evaluates four candidates (a, bs[c]) of the grid ahead of their turn:
    // the winner's error cannot exceed the smallest of theirs, so the
    // candidates before them that come out above it need not be finished.
    void Foresee(float a, const float* bs, BestCandidate& best) const {
        float e[kLanes];
        four::kernels::Errors<Float4, false>(points, Float4::Set1(a), Float4::Load(bs), 0.0f).Store(e);
        for (int l = 0; l < kLanes; ++l) {
            if (e[l] < best.reached) best.reached = e[l];
        }
    }

private:
    AlphaSpread points;
};

// Runs search(tag) with the form a SearchWidth names, its lanes chosen by
// the processor: the one place an alpha search dispatches. The tag is a
// null pointer of the form's type.
template <class Search>
auto WithAlphaForm(SearchWidth width, Search&& search) {
    if (width == SearchWidth::kOneAtATime) return search(static_cast<const OneAtATime*>(nullptr));
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) return search(static_cast<const FourWide<SixteenLanes>*>(nullptr));
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) return search(static_cast<const FourWide<EightLanes>*>(nullptr));
#endif
    return search(static_cast<const FourWide<FourLanes>*>(nullptr));
}

// The stages, written once over the forms and instantiated for each: the
// grid, which ends in the refinement (alpha_grid.cpp), and the refinement
// (alpha_refine.cpp). pairKnown: error is the error of (lo, hi) itself, so
// the sweep's unchanged pair cannot win and is not evaluated again.
template <class Form>
RefinedAlphaEndpoints FitAlphaEndpoints(const AlphaPoints& points, int levels);
template <class Form>
RefinedAlphaEndpoints Refine(const Form& form, float error, float lo, float hi, bool pairKnown);

// Fills entries count.. up to whole groups of four with copies of entry 0.
inline void FillGroups(float* entries, int count) {
    for (int i = count; i < (count + kLanes - 1) / kLanes * kLanes; ++i) entries[i] = entries[0];
}

}  // namespace texcodec::alpha_forms
