// The text of the alpha kernel declared in alpha_kernels.h, over the lane
// type Lanes of the namespace that includes it. No include guard: included
// once per instance by alpha_kernels.cpp, and nowhere else.
//
// Each lane is one candidate and does the operations of every other width
// in the same order, so each error has the same bits at every width. The
// early stop abandons candidates that would have come out above bound: the
// terms are never negative (the weights are counts) and float addition is
// monotonic, so a lane's total is never below its partial total.

void AlphaErrors(const AlphaSpread& points, const float* as, bool oneA, const float* bs, bool mayStop, float bound,
                 float* errors) {
    using V = Lanes;
    const V a = oneA ? V::Set1(*as) : V::Load(as), b = V::Load(bs), span = V::Set1(points.divisions);
    const V step = (b - a) / span, inv = span / (b - a);
    const V limit = V::Set1(bound);
    const auto term = [&](int i) {
        const V value = V::Load(points.values[i]);
        const V level = lanes::RoundHalfEven((value - a) * inv);
        const V q = lanes::Min(b, lanes::Max(a, a + level * step));
        const V d = value - q;
        return V::Load(points.weights[i]) * (d * d);
    };
    // The four partial sums, one per point position mod 4, kept apart.
    V sum0 = V::Zero(), sum1 = V::Zero(), sum2 = V::Zero(), sum3 = V::Zero();
    // In a search the candidates are finite and within a few units of 0..1,
    // so a filler entry's term is 0 x (a finite square) = +0, which leaves a
    // sum unchanged: the search skips the filler.
    const int count = points.count;
    const int whole = mayStop ? count / 4 : points.groups;
    for (int g = 0; g < whole; ++g) {
        sum0 = sum0 + term(4 * g);
        sum1 = sum1 + term(4 * g + 1);
        sum2 = sum2 + term(4 * g + 2);
        sum3 = sum3 + term(4 * g + 3);
        if (mayStop && 4 * (g + 1) < count) {
            const V partial = (sum0 + sum2) + (sum1 + sum3);
            if (lanes::MoveMask(partial <= limit) == 0) {
                V::Set1(std::numeric_limits<float>::infinity()).Store(errors);
                return;
            }
        }
    }
    if (mayStop) {
        const int first = 4 * whole;
        if (first < count) sum0 = sum0 + term(first);
        if (first + 1 < count) sum1 = sum1 + term(first + 1);
        if (first + 2 < count) sum2 = sum2 + term(first + 2);
    }
    ((sum0 + sum2) + (sum1 + sum3)).Store(errors);
}
