// The split search of the cluster fit, written once over the lane type
// Lanes; level_cluster.cpp includes this text (no include guard) once per
// lane width, the wider ones inside the regions compiled for them. A lane
// is one split: each lane does the same single-precision operations in the
// same order on its own split's sums, so a split's fitted gain is the same
// number at every width, and the best one is chosen by exact comparisons,
// the lowest split index on a tie.
//
// Splits come in rows: row i puts the first i texels of the order at step 0;
// an entry m of the table (ClusterTable) names where the remaining groups
// begin. For a split, with integer weights alpha = steps - s, beta = s over
// its texels, A = sum alpha^2 = aScale i + f1[m], B = sum beta^2 = bConst -
// i - f2[m], C = sum alpha beta = f3[m] - cScale i, X = sum alpha x =
// prefix[i] + pairs[m], Y = sum beta x = steps total - X (every one a whole
// number below 2^24, so exact); the least-squares ends leave the error
// sum |x|^2 - G with the gain G = (B |X|^2 - 2 C X.Y + A |Y|^2) / (A B - C^2),
// formed as the numerator times the table's rounded reciprocal of A B - C^2
// (negative where that is 0, so such a split never counts).

// The index (row * 256 + entry) of the split of the highest gain, or -1
// where no split has a positive one.
inline int BestClusterSplit(const ClusterTable& table, const float (*prefix)[kClusterPad],
                            const float (*pairs)[kClusterPad], const float* stepsTotal) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    const L lanes = L::LaneNumbers(), end = L::Set1(static_cast<float>(table.count));
    const L total0 = L::Set1(stepsTotal[0]), total1 = L::Set1(stepsTotal[1]), total2 = L::Set1(stepsTotal[2]);
    const float* pairs0 = pairs[0];
    const float* pairs1 = pairs[1];
    const float* pairs2 = pairs[2];
    L bestGain = L::Zero(), bestIndex = L::Zero();
    for (int i = 0; i < table.rows; ++i) {
        const float row = static_cast<float>(i);
        const L head0 = L::Set1(prefix[0][i]), head1 = L::Set1(prefix[1][i]), head2 = L::Set1(prefix[2][i]);
        const L a0 = L::Set1(table.aScale * row), b0 = L::Set1(table.bConst - row), c0 = L::Set1(table.cScale * row);
        const L rowIndex = L::Set1(static_cast<float>(256 * i));
        const float* inverse = table.inverse + (table.rowOffset[i] - table.rowStart[i]);
        for (int m = table.rowStart[i]; m < table.count; m += N) {
            const L x0 = head0 + L::Load(pairs0 + m), x1 = head1 + L::Load(pairs1 + m), x2 = head2 + L::Load(pairs2 + m);
            const L y0 = total0 - x0, y1 = total1 - x1, y2 = total2 - x2;
            const L a = a0 + L::Load(table.f1 + m);
            const L b = b0 - L::Load(table.f2 + m);
            const L cross = L::Load(table.f3 + m) - c0;
            const L xx = (x0 * x0 + x1 * x1) + x2 * x2;
            const L yy = (y0 * y0 + y1 * y1) + y2 * y2;
            const L xy = (x0 * y0 + x1 * y1) + x2 * y2;
            const L num = (b * xx - (cross + cross) * xy) + a * yy;
            const L gain = num * L::Load(inverse + m);
            const L entry = L::Set1(static_cast<float>(m)) + lanes;
            const auto better = (entry < end) & (gain > bestGain);
            bestGain = Select(better, gain, bestGain);
            bestIndex = Select(better, rowIndex + entry, bestIndex);
        }
    }
    float gains[N], indices[N];
    bestGain.Store(gains);
    bestIndex.Store(indices);
    float topGain = 0.0f;
    int top = -1;
    for (int j = 0; j < N; ++j) {
        const int index = static_cast<int>(indices[j]);
        if (gains[j] > topGain || (gains[j] == topGain && top >= 0 && index < top)) {
            topGain = gains[j];
            top = index;
        }
    }
    return top;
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
