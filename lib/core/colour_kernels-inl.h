// The text of the colour kernels declared in colour_kernels.h, over the lane
// types Lanes and Doubles of the namespace that includes it. No include guard: included
// once per instance by colour_kernels.cpp, and nowhere else.
//
// A register holds kPer = Lanes::kLanes / 4 candidates side by side, each
// on the four points of one group: every lane does exactly the operations
// of a four-lane lane in the same order, so each candidate's error has the
// same bits at every width.

namespace kernels {
constexpr int kPer = Lanes::kLanes / 4;
// Registers for n candidates.
constexpr int Registers(int n) { return (n + kPer - 1) / kPer; }
}  // namespace kernels

namespace kernels {

// The sums of the kMost line candidates (a, b[0..kMost-1]) into out, each
// register's groups spread from the rows of candidates in registers.
constexpr int kLineMost = 8;
inline void LineSums(const float* u, const float* r, const float* w, int groups, float a, float span,
                     const float* b, float* out) {
    using V = Lanes;
    using Row = typename V::Row;
    constexpr int kRows = kLineMost / Row::kLanes, kPerRow = Row::kLanes / kPer, kRegisters = kLineMost / kPer;
    V vb[kRegisters], step[kRegisters], inverse[kRegisters], sum[kRegisters];
    const Row rowA = Row::Set1(a), rowSpan = Row::Set1(span);
#pragma GCC unroll 8
    for (int row = 0; row < kRows; ++row) {
        const Row bRow = Row::Load(b + Row::kLanes * row), width = bRow - rowA;
        const Row stepRow = width / rowSpan, inverseRow = rowSpan / width;
#pragma GCC unroll 8
        for (int k = 0; k < kPerRow; ++k) {
            vb[kPerRow * row + k] = V::Spread(bRow, kPer * k);
            step[kPerRow * row + k] = V::Spread(stepRow, kPer * k);
            inverse[kPerRow * row + k] = V::Spread(inverseRow, kPer * k);
            sum[kPerRow * row + k] = V::Zero();
        }
    }
    const V va = V::Set1(a);
    for (int g = 0; g < groups; ++g) {
        const V vu = V::LoadGroup(u + 4 * g), vw = V::LoadGroup(w + 4 * g), vr = V::LoadGroup(r + 4 * g);
        const V fromA = vu - va;
#pragma GCC unroll 8
        for (int k = 0; k < kRegisters; ++k) {
            // Max(a, q) raises q to a when below it, Min(b, q) lowers it to b.
            const V level = lanes::RoundHalfEven(fromA * inverse[k]);
            const V q = lanes::Min(vb[k], lanes::Max(va, va + level * step[k]));
            const V e = vu - q;
            sum[k] = sum[k] + (e * e * vw + vr);
        }
    }
    lanes::StoreSumsEvenOddPairs(sum, kRegisters, out);
}

}  // namespace kernels

// For each candidate (a, b): the step rounded once, the reciprocal that of
// the exact quotient rounded once, span / (b - a); then per group the terms
// (u - q)^2 x W + r, q the level nearest to u - a (ties to even) held to
// a..b, summed group after group, and the lanes of a group summed
// (0 + 2) + (1 + 3). Eight candidates at a time, every one independent of
// the others (no early stop), sharing each group's loads.
void LineErrorRows(const float* u, const float* r, const float* w, int count, const float* a, int rows,
                   const float* b, int candidates, int levels, float* errors) {
    constexpr int kMost = kernels::kLineMost;
    const float span = static_cast<float>(levels - 1);
    const int groups = (count + 3) / 4;
    for (int i = 0; i < rows; ++i) {
        const float va = a[i];
        float* rowErrors = errors + i * candidates;
        int first = 0;
        for (; first + kMost <= candidates; first += kMost)
            kernels::LineSums(u, r, w, groups, va, span, b + first, rowErrors + first);
        if (first < candidates) {
            // A shorter chunk: places past the last candidate repeat the
            // first, and their sums are dropped.
            const int n = candidates - first;
            float bs[kMost], out[kMost];
            for (int j = 0; j < kMost; ++j) bs[j] = b[first + (j < n ? j : 0)];
            kernels::LineSums(u, r, w, groups, va, span, bs, out);
            for (int j = 0; j < n; ++j) rowErrors[first + j] = out[j];
        }
    }
}

// Per point the nearest of the four entries (entry 0 first, then each later
// one by Min(later, smallest)), weighted, summed group after group; the lanes
// of a group summed lane 3 first.
void RefineCandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries,
                           const float (*partial)[16], float* errors, int candidates) {
    using V = Lanes;
    constexpr int kMost = 9;
    constexpr int kRegisters = kernels::Registers(kMost);
    if (candidates > kMost) candidates = kMost;
    const int registers = kernels::Registers(candidates);
    // Entry j of each register's candidates; places past the last candidate
    // repeat it, and their sums are dropped.
    V e[kRegisters][4];
    for (int k = 0; k < registers; ++k) {
        for (int j = 0; j < 4; ++j) {
            float values[kernels::kPer];
            for (int q = 0; q < kernels::kPer; ++q) {
                const int candidate = kernels::kPer * k + q;
                values[q] = entries[candidate < candidates ? candidate : candidates - 1].entries[j];
            }
            e[k][j] = V::SetGroups(values);
        }
    }
    V sum[kRegisters];
    for (int k = 0; k < registers; ++k) sum[k] = V::Zero();
    for (int g = 0; g < points.groups; ++g) {
        const V p = V::LoadGroup(points.channel[c] + 4 * g), w = V::LoadGroup(points.weight + 4 * g);
        const V p0 = V::LoadGroup(partial[0] + 4 * g), p1 = V::LoadGroup(partial[1] + 4 * g);
        const V p2 = V::LoadGroup(partial[2] + 4 * g), p3 = V::LoadGroup(partial[3] + 4 * g);
        for (int k = 0; k < registers; ++k) {
            const V d0 = e[k][0] - p, d1 = e[k][1] - p, d2 = e[k][2] - p, d3 = e[k][3] - p;
            V smallest = d0 * d0 + p0;
            smallest = lanes::Min(d1 * d1 + p1, smallest);
            smallest = lanes::Min(d2 * d2 + p2, smallest);
            smallest = lanes::Min(d3 * d3 + p3, smallest);
            sum[k] = sum[k] + w * smallest;
        }
    }
    float out[kRegisters * kernels::kPer];
    lanes::StoreSumsHighToLow(sum, registers, out);
    for (int k = 0; k < candidates; ++k) errors[k] = out[k];
}

// The eight candidates 1..8 of a pass (the unchanged one is known) for
// points with exact errors and whole palettes. Every distance, minimum,
// product and sum is then a whole number below 2^24 (the unused entry of a
// three-colour palette is never the nearest), so no operation rounds and
// their order cannot change a bit: each candidate takes Lanes::kLanes points
// per instruction, and the end entries, which depend on one end value each
// (three per end), have their distances formed once for the candidates
// sharing them. middle1 and middle2 hold each candidate's entries 1 and 2
// (2 unused with n = 3), ends0 and ends1 the three values of each end entry.
void ExactCandidateErrors(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                          const float (*partial)[16], int n, const float* ends0, const float* ends1, float* errors) {
    using V = Lanes;
    constexpr int kCandidates = 8;
    const int last = n == 4 ? 3 : 2;
    const int blocks = kernels::Registers(points.groups);
    V sum[kCandidates];
    for (V& s : sum) s = V::Zero();
    for (int b = 0; b < blocks; ++b) {
        // The partial distances are filled up to the last group only.
        const int groupsLeft = points.groups - kernels::kPer * b;
        const float* at = points.channel[c] + V::kLanes * b;
        const V p = V::Load(at), w = V::Load(points.weight + V::kLanes * b);
        const V firstPartial = V::LoadGroups(partial[0] + V::kLanes * b, groupsLeft);
        const V lastPartial = V::LoadGroups(partial[last] + V::kLanes * b, groupsLeft);
        const V middlePartial = V::LoadGroups(partial[1] + V::kLanes * b, groupsLeft);
        V first[3], final[3];
#pragma GCC unroll 3
        for (int t = 0; t < 3; ++t) {
            const V d0 = V::Set1(ends0[t]) - p, d1 = V::Set1(ends1[t]) - p;
            first[t] = d0 * d0 + firstPartial;
            final[t] = d1 * d1 + lastPartial;
        }
        if (n == 4) {
            const V secondPartial = V::LoadGroups(partial[2] + V::kLanes * b, groupsLeft);
#pragma GCC unroll 8
            for (int k = 0; k < kCandidates; ++k) {
                const int i = (k + 1) / 3, j = (k + 1) % 3;
                const V d1 = V::Set1(middle1[k]) - p, d2 = V::Set1(middle2[k]) - p;
                const V m1 = d1 * d1 + middlePartial, m2 = d2 * d2 + secondPartial;
                sum[k] = sum[k] + w * lanes::Min(lanes::Min(first[i], m1), lanes::Min(m2, final[j]));
            }
        } else {
#pragma GCC unroll 8
            for (int k = 0; k < kCandidates; ++k) {
                const int i = (k + 1) / 3, j = (k + 1) % 3;
                const V d1 = V::Set1(middle1[k]) - p;
                const V m1 = d1 * d1 + middlePartial;
                sum[k] = sum[k] + w * lanes::Min(lanes::Min(first[i], m1), final[j]);
            }
        }
    }
    lanes::StoreExactSums(sum, kCandidates, errors);
}

// Per point, each entry's distance formed and compared in double, the
// kept distance rounded to single precision: the operations of the scalar
// rule (colour_palette.cpp), lane by lane.
int NearestEntries(const float (*points)[3], int count, const ColourPalette& palette, int tried, float* best,
                   int* index) {
    using D = Doubles;
    constexpr int kLanes = D::kLanes;
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        D p[3];
        for (int c = 0; c < 3; ++c) p[c] = D::LoadChannel(points + i, c);
        D kept = D::Set1(static_cast<double>(kNoPaletteMatch)), chosen = D::Set1(0.0);
        for (int j = 0; j < tried; ++j) {
            const D d0 = p[0] - D::Set1(static_cast<double>(palette.channels[0].entries[j]));
            const D d1 = p[1] - D::Set1(static_cast<double>(palette.channels[1].entries[j]));
            const D d2 = p[2] - D::Set1(static_cast<double>(palette.channels[2].entries[j]));
            const D d = d0 * d0 + d1 * d1 + d2 * d2;
            const auto nearer = d < kept;
            kept = lanes::Select(nearer, lanes::RoundToFloat(d), kept);
            chosen = lanes::Select(nearer, D::Set1(static_cast<double>(j)), chosen);
        }
        double keptLanes[kLanes], chosenLanes[kLanes];
        kept.Store(keptLanes);
        chosen.Store(chosenLanes);
        for (int l = 0; l < kLanes; ++l) {
            best[i + l] = static_cast<float>(keptLanes[l]);  // a float already: exact
            index[i + l] = static_cast<int>(chosenLanes[l]);
        }
    }
    return i;
}
