// The text of the alpha kernels described in alpha_kernels.h, over the lane
// type Lanes of the namespace that includes it. No include guard: included
// once per instance, the four-lane one by alpha_kernels.h (inline, so that
// the forms take it in), the eight-lane one by alpha_kernels.cpp.
//
// Each lane is one candidate and does the operations of every other width
// in the same order, so each error has the same bits at every width. The
// early stop abandons candidates that would have come out above bound: the
// terms are never negative (the weights are counts) and float addition is
// monotonic, so a lane's total is never below its partial total.

namespace kernels {

template <class W, bool kMayStop>
inline W Errors(const AlphaSpread& points, W a, W b, float bound) {
    const W span = W::Set1(points.divisions);
    const W step = (b - a) / span, inv = span / (b - a);
    const W limit = W::Set1(bound);
    const auto term = [&](int i) {
        const W value = W::LoadGroup(points.values[i]);
        const W level = lanes::RoundHalfEven((value - a) * inv);
        const W q = lanes::Min(b, lanes::Max(a, a + level * step));
        const W d = value - q;
        return W::LoadGroup(points.weights[i]) * (d * d);
    };
    // The four partial sums, one per point position mod 4, kept apart.
    W sum0 = W::Zero(), sum1 = W::Zero(), sum2 = W::Zero(), sum3 = W::Zero();
    // In a search the candidates are finite and within a few units of 0..1,
    // so a filler entry's term is 0 x (a finite square) = +0, which leaves a
    // sum unchanged: the search skips the filler.
    const int count = points.count;
    const int whole = kMayStop ? count / 4 : points.groups;
    for (int g = 0; g < whole; ++g) {
        sum0 = sum0 + term(4 * g);
        sum1 = sum1 + term(4 * g + 1);
        sum2 = sum2 + term(4 * g + 2);
        sum3 = sum3 + term(4 * g + 3);
        if (kMayStop && 4 * (g + 1) < count) {
            const W partial = (sum0 + sum2) + (sum1 + sum3);
            if (lanes::MoveMask(partial <= limit) == 0) return W::Set1(std::numeric_limits<float>::infinity());
        }
    }
    if (kMayStop) {
        const int first = 4 * whole;
        if (first < count) sum0 = sum0 + term(first);
        if (first + 1 < count) sum1 = sum1 + term(first + 1);
        if (first + 2 < count) sum2 = sum2 + term(first + 2);
    }
    return (sum0 + sum2) + (sum1 + sum3);
}

// Comparing the first left lanes with the best one by one, strictly, with
// the best updated in between, comes to this: the first lane with the
// smallest error wins if that error is below the best (NaN never wins).
// Found without a branch per lane, which would be hard to predict.
template <class W>
inline void Accept(W error, const float* as, int aStep, const float* bs, int left, BestCandidate& best) {
    const auto below = (error < W::Set1(best.error)) & (W::LaneNumbers() < W::Set1(static_cast<float>(left)));
    if (lanes::MoveMask(below) == 0) return;
    const W kept = lanes::Select(below, error, W::Set1(std::numeric_limits<float>::infinity()));
    // No NaN is left, so the order of the minima cannot matter.
    const W smallest = W::Set1(lanes::SmallestLane(kept));
    const int l = __builtin_ctz(static_cast<unsigned>(lanes::MoveMask(kept == smallest)));
    best = {error.Lane(l), as[aStep * l], bs[l], true, best.reached};
}

template <class W>
inline void OfferLanes(const AlphaSpread& points, const float* as, int aStep, const float* bs, int left,
                       BestCandidate& best) {
    // Only the candidates' whole groups of four are read (the lanes past
    // them are 0, and never accepted).
    const int groups = (left + 3) / 4;
    const W a = aStep == 0 ? W::Set1(*as) : W::LoadGroups(as, groups);
    const float bound = best.reached < best.error ? best.reached : best.error;
    Accept(Errors<W, true>(points, a, W::LoadGroups(bs, groups), bound), as, aStep, bs, left, best);
}

}  // namespace kernels

inline void OfferAlpha(const AlphaSpread& points, const float* as, int aStep, const float* bs, int count,
                       BestCandidate& best) {
    int c = 0;
    for (; c + 4 < count; c += Lanes::kLanes)
        kernels::OfferLanes<Lanes>(points, as + aStep * c, aStep, bs + c, count - c, best);
    for (; c < count; c += 4)
        kernels::OfferLanes<lanes::Float4>(points, as + aStep * c, aStep, bs + c, count - c, best);
}
