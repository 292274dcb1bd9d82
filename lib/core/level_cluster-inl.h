// The split search of the cluster fit, written once over the lane type
// Lanes; level_cluster.cpp includes this text (no include guard) once per
// lane width, the wider ones inside the regions compiled for them. A lane
// is one split: each lane does the same single-precision operations in the
// same order on its own split's sums, so a split's fitted gain is the same
// number at every width, and the best ones are chosen by exact comparisons,
// the lower split index first on a tie.
//
// Splits come in rows: row i puts the first i texels of the order at step 0;
// an entry m of the table (ClusterTable) names where the remaining groups
// begin. The texels are centred (n x - T for texel x, the tile's sum T: whole
// numbers, |n x - T| < 2^12), which leaves the least-squares ends' fit the
// same. With integer weights alpha = steps - s, beta = s over a split's
// texels and X = sum alpha x (centred: prefix[i] + pairs[m], exact), the
// fitted error is sum |x|^2 - G with the gain G = n steps^2 |X|^2 / (A B -
// C^2) (A = sum alpha^2, B = sum beta^2, C = sum alpha beta): the splits are
// ranked by |X|^2 (one rounding per operation, in a fixed order) times the
// table's rounded reciprocal of A B - C^2, negative where that is 0, so that
// such a split never counts.

// The indices (row * 256 + entry) of the kKeep splits of the highest gains
// into best, highest first (on equal gains the lower index first), the
// count found (splits of positive gain only). Two passes: every split's gain
// into a table, each lane keeping its own highest (and second highest where
// the lanes are fewer than kKeep), without a branch; then a bar, the kKeep-th
// highest of those values, which at least kKeep gains reach; then the table
// in index order, only the splits at or above the bar placed in the list.
// The kKeep best are the same at every width, whatever the bar. The rows
// must be padded (the four-colour table), the pair sums 0 for sixteen places
// past the table.
template <int kKeep>
int BestClusterSplits(const ClusterTable& table, const float (*prefix)[kClusterPad], const float (*pairs)[kClusterPad],
                      int* best, float* bestGain);

// The one split of the highest gain (the lower index on a tie, positive
// gains only) in a single pass: each lane keeps its highest gain and the
// place where it first came (places rise in index order), then the lowest
// place among the lanes holding the highest of them.
template <>
int BestClusterSplits<1>(const ClusterTable& table, const float (*prefix)[kClusterPad],
                         const float (*pairs)[kClusterPad], int* best, float* bestGain) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    const L lanes = L::LaneNumbers(), end = L::Set1(static_cast<float>(table.count)), zero = L::Zero();
    L top = zero, where = zero;
    for (int i = 0; i < table.rows; ++i) {
        const L head0 = L::Set1(prefix[0][i]), head1 = L::Set1(prefix[1][i]), head2 = L::Set1(prefix[2][i]);
        const int shift = table.rowOffset[i] - table.rowStart[i];
        const float* inverse = table.inverse + shift;
        const int rowEnd = table.rowOffset[i + 1] - shift;
        for (int m = table.rowStart[i]; m < rowEnd; m += N) {
            const L x0 = head0 + L::Load(pairs[0] + m), x1 = head1 + L::Load(pairs[1] + m),
                    x2 = head2 + L::Load(pairs[2] + m);
            const L xx = (x0 * x0 + x1 * x1) + x2 * x2;
            const L entry = L::Set1(static_cast<float>(m)) + lanes;
            const L gain = Select(entry < end, xx * L::Load(inverse + m), zero);
            const auto higher = gain > top;
            top = Select(higher, gain, top);
            where = Select(higher, L::Set1(static_cast<float>(m + shift)) + lanes, where);
        }
    }
    alignas(64) float tops[N], places[N];
    top.Store(tops);
    where.Store(places);
    int found = -1;
    for (int j = 0; j < N; ++j) {
        if (!(tops[j] > 0.0f)) continue;
        if (found < 0 || tops[j] > tops[found] || (tops[j] == tops[found] && places[j] < places[found])) found = j;
    }
    if (found < 0) return 0;
    best[0] = table.splitIndex[static_cast<int>(places[found])];
    bestGain[0] = tops[found];
    return 1;
}

template <int kKeep>
int BestClusterSplits(const ClusterTable& table, const float (*prefix)[kClusterPad], const float (*pairs)[kClusterPad],
                      int* best, float* bestGain) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    constexpr int kPerLane = (kKeep + N - 1) / N;
    static_assert(kPerLane >= 1 && kPerLane <= 2, "up to two values a lane");
    const L zero = L::Zero();
    const float* pairs0 = pairs[0];
    const float* pairs1 = pairs[1];
    const float* pairs2 = pairs[2];
    alignas(64) float gains[kClusterSplits];
    alignas(64) float rowTops[17][N];  // each row's highest gain a lane
    L top1 = zero, top2 = zero;
    for (int i = 0; i < table.rows; ++i) {
        const L head0 = L::Set1(prefix[0][i]), head1 = L::Set1(prefix[1][i]), head2 = L::Set1(prefix[2][i]);
        const int shift = table.rowOffset[i] - table.rowStart[i];
        const float* inverse = table.inverse + shift;
        float* out = gains + shift;
        const int rowEnd = table.rowOffset[i + 1] - shift;
        L rowTop = zero;
        for (int m = table.rowStart[i]; m < rowEnd; m += N) {
            const L x0 = head0 + L::Load(pairs0 + m), x1 = head1 + L::Load(pairs1 + m), x2 = head2 + L::Load(pairs2 + m);
            const L xx = (x0 * x0 + x1 * x1) + x2 * x2;
            // Past the row's end the table's 0 makes the gain 0 (the pair
            // sums there are 0 too).
            const L gain = xx * L::Load(inverse + m);
            gain.Store(out + m);
            if (kPerLane > 1) top2 = Max(top2, Min(Max(top1, rowTop), gain));
            rowTop = Max(rowTop, gain);
        }
        rowTop.Store(rowTops[i]);
        top1 = Max(top1, rowTop);
    }
    const int splits = table.splits;
    zero.Store(gains + splits);
    float tops[2 * N];
    top1.Store(tops);
    top2.Store(tops + N);
    // The kKeep-th highest of them (all at least 0): the highest value that
    // at least kKeep of them reach, each value's count taken on its own.
    float barValue = 0.0f;
    for (int j = 0; j < kPerLane * N; ++j) {
        const L v = L::Set1(tops[j]);
        int reach = __builtin_popcount(static_cast<unsigned>(MoveMask(top1 >= v)));
        if (kPerLane > 1) reach += __builtin_popcount(static_cast<unsigned>(MoveMask(top2 >= v)));
        barValue = reach >= kKeep && tops[j] > barValue ? tops[j] : barValue;
    }
    const L bar = L::Set1(barValue);
    float keptGain[kKeep];
    int keptIndex[kKeep];
    int found = 0;
    // The vectors holding such splits listed first without a branch (their
    // place and lanes in one word), then read in order; a row whose highest
    // gains are all below the bar has none.
    int visit[kClusterSplits / N + 1];
    int visits = 0;
    for (int i = 0; i < table.rows; ++i) {
        const L rowTop = L::Load(rowTops[i]);
        if (MoveMask((rowTop >= bar) & (rowTop > zero)) == 0) continue;
        for (int o = table.rowOffset[i]; o < table.rowOffset[i + 1]; o += N) {
            const L gain = L::Load(gains + o);
            const int mask = MoveMask((gain >= bar) & (gain > zero));
            visit[visits] = mask << 11 | o;
            visits += mask != 0 ? 1 : 0;
        }
    }
    static_assert(kClusterSplits <= 2048, "a place in 11 bits");
    for (int v = 0; v < visits; ++v) {
        const int o = visit[v] & 2047;
        int mask = visit[v] >> 11;
        while (mask != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(mask));
            mask &= mask - 1;
            const float g = gains[o + lane];
            // Arrivals come in index order: a tie stays behind.
            if (found == kKeep && !(g > keptGain[kKeep - 1])) continue;
            int place = found < kKeep ? found++ : kKeep - 1;
            for (; place > 0 && g > keptGain[place - 1]; --place) {
                keptGain[place] = keptGain[place - 1];
                keptIndex[place] = keptIndex[place - 1];
            }
            keptGain[place] = g;
            keptIndex[place] = table.splitIndex[o + lane];
        }
    }
    for (int z = 0; z < found; ++z) {
        best[z] = keptIndex[z];
        bestGain[z] = keptGain[z];
    }
    return found;
}

// The pair sums of the four-colour table for one channel: pairs[m] =
// prefix[j] + prefix[l] for table entry m = (j, l), a row of l at a time
// (each row's overrun is written over by the next, the last one's lands in
// the padding).
inline void ClusterPairSums(const ClusterTable& table, const float* prefix, float* pairs, int texels) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    for (int j = 0; j <= texels; ++j) {
        const L head = L::Set1(prefix[j]);
        const int start = table.rowStart[j];
        for (int l = j; l <= texels; l += N) (head + L::Load(prefix + l)).Store(pairs + start + (l - j));
    }
}
