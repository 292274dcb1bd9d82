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
// count found (splits of positive gain only). Each lane keeps its own kKeep
// best in that order; the kKeep best of all are among those of the lanes,
// so the merge gives the same splits at every width.
template <int kKeep>
int BestClusterSplits(const ClusterTable& table, const float (*prefix)[kClusterPad], const float (*pairs)[kClusterPad],
                      int* best) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    const L lanes = L::LaneNumbers(), end = L::Set1(static_cast<float>(table.count)), zero = L::Zero();
    const float* pairs0 = pairs[0];
    const float* pairs1 = pairs[1];
    const float* pairs2 = pairs[2];
    // The kept lists, best first, as named registers (kKeep <= 4).
    static_assert(kKeep >= 1 && kKeep <= 4, "up to four splits kept");
    L g0 = zero, g1 = zero, g2 = zero, g3 = zero, i0 = zero, i1 = zero, i2 = zero, i3 = zero;
    // One place of the list: the arrival (gain, index) against the kept one;
    // the one of the two that goes first stays, the other goes on.
    auto place = [](L& keptGain, L& keptIndex, L& gain, L& index) {
        const auto higher = (gain > keptGain) | ((gain == keptGain) & (index < keptIndex));
        const L stayGain = Select(higher, gain, keptGain), stayIndex = Select(higher, index, keptIndex);
        gain = Select(higher, keptGain, gain);
        index = Select(higher, keptIndex, index);
        keptGain = stayGain;
        keptIndex = stayIndex;
    };
    for (int i = 0; i < table.rows; ++i) {
        const L head0 = L::Set1(prefix[0][i]), head1 = L::Set1(prefix[1][i]), head2 = L::Set1(prefix[2][i]);
        const L rowIndex = L::Set1(static_cast<float>(256 * i));
        const float* inverse = table.inverse + (table.rowOffset[i] - table.rowStart[i]);
        for (int m = table.rowStart[i]; m < table.count; m += N) {
            const L x0 = head0 + L::Load(pairs0 + m), x1 = head1 + L::Load(pairs1 + m), x2 = head2 + L::Load(pairs2 + m);
            const L xx = (x0 * x0 + x1 * x1) + x2 * x2;
            const L entry = L::Set1(static_cast<float>(m)) + lanes;
            // Past the table's end the gain counts as 0: never kept.
            L gain = Select(entry < end, xx * L::Load(inverse + m), zero);
            // Where no lane beats its last kept split nothing changes (an
            // arrival's index is above every kept one's).
            const L last = kKeep == 1 ? g0 : kKeep == 2 ? g1 : kKeep == 3 ? g2 : g3;
            if (MoveMask(gain > last) == 0) continue;
            L index = rowIndex + entry;
            // An arrival has a higher index than every split kept, but one
            // pushed down may meet a kept one of the same gain and a higher
            // index: the order compares both.
            place(g0, i0, gain, index);
            if (kKeep > 1) place(g1, i1, gain, index);
            if (kKeep > 2) place(g2, i2, gain, index);
            if (kKeep > 3) place(g3, i3, gain, index);
        }
    }
    const L topGain[4] = {g0, g1, g2, g3}, topIndex[4] = {i0, i1, i2, i3};
    float gains[kKeep][N], indices[kKeep][N];
    for (int r = 0; r < kKeep; ++r) {
        topGain[r].Store(gains[r]);
        topIndex[r].Store(indices[r]);
    }
    // The merge: each lane's list is in order, so kKeep times the best of
    // the lanes' heads (lower index on a tie) is taken and that lane's next
    // becomes its head.
    int head[N] = {};
    int found = 0;
    for (; found < kKeep; ++found) {
        float topG = 0.0f;
        int top = -1, lane = 0;
        for (int j = 0; j < N; ++j) {
            if (head[j] >= kKeep) continue;
            const float g = gains[head[j]][j];
            const int index = static_cast<int>(indices[head[j]][j]);
            if (g > topG || (g == topG && top >= 0 && index < top)) {
                topG = g;
                top = index;
                lane = j;
            }
        }
        if (top < 0) break;
        best[found] = top;
        ++head[lane];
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
