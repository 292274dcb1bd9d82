// The index choice both BC7 searches share (bc7_fast-inl.h for the fastest
// level, bc7_search-inl.h for the others), over the lane type L of the
// namespace that includes it: the weights of the indices, and the nearer of
// the two entries beside each texel's projection onto its subset's line. No
// include guard: included by those two texts, once per instance, after their
// `using L = Lanes;`, and nowhere else.
//
// Every lane does the same operations in the same order at every width, and
// the only sums across lanes are of whole numbers below 2^24 (exact in any
// order), so each width gives the same indices and errors.

// Added to a texel's error when its alpha must be kept (0 or 255) and the
// palette entry's alpha differs: more than any error of four 8-bit channels.
constexpr float kAlphaPenalty = 262144.0f;

// Indices 0..15 as whole numbers in floats, each plus kIndexBias (2^23), so
// that the index is the low byte of the float's bits; IndexBytes takes the
// 16 bytes out.
constexpr float kIndexBias = 8388608.0f;

inline void IndexBytes(const float* biased, uint8_t* index) {
    uint32_t bits[16];
    std::memcpy(bits, biased, sizeof bits);
    for (int i = 0; i < 16; ++i) index[i] = static_cast<uint8_t>(bits[i]);
}

// The weight out of 64 of index i (a whole number as a float) for indices of
// kBits bits: 21i + (i >> 1), 9i + (i >> 2), 4i + (i >> 2) + ((i >> 1) & 1).
// Every value rounded down here and below is at least 0, where truncation
// toward zero is the floor (and two instructions, not ten).
template <int kBits>
inline L WeightOf(L i) {
    if (kBits == 2) return i * L::Set1(21.0f) + Truncate(i * L::Set1(0.5f));
    const L quarter = Truncate(i * L::Set1(0.25f));
    if (kBits == 3) return i * L::Set1(9.0f) + quarter;
    const L half = Truncate(i * L::Set1(0.5f));
    return i * L::Set1(4.0f) + quarter + (half - quarter - quarter);
}

// For each of S subsets, last / |end[s][1] - end[s][0]|^2 over C channels
// (the squares summed in channel order), or 0 where the two ends meet: what
// takes a projection onto the subset's line to an index of 0..last.
template <int C, int S>
inline void LineScales(const float (*end)[2][4], float last, float* scale) {
    for (int s = 0; s < S; ++s) {
        float length = 0.0f;
        for (int c = 0; c < C; ++c) {
            const float d = end[s][1][c] - end[s][0][c];
            length = length + d * d;
        }
        scale[s] = length > 0.0f ? last / length : 0.0f;
    }
}

// For the 16 texels (channel c of texel k at channel[c][k]; its subset at
// subset[k] as 0.0, 1.0 or 2.0, unread when S is 1), indices of kBits bits
// between the decoded 8-bit endpoints end[s][e][c] of each texel's subset:
// of the two entries beside the texel's projection onto its subset's line,
// the nearer over the C channels (the lower of equals). Cheaper than trying
// every entry; can miss the nearest entry when rounding of the entries moves
// it off the line. The indices go to index[k] (Index uint8_t: as bytes;
// float: as whole numbers in floats, for a caller that reads few of them),
// and total[s] receives the summed squared error of subset s. With
// kPenalty, channel penaltyChannel of a texel whose keep[k] is above 0 must
// match the entry exactly, or kAlphaPenalty is added.
template <int C, int S, int kBits, bool kPenalty, class Index>
inline void NearIndices(const float* const* channel, const float* subset, const float (*end)[2][4], int penaltyChannel,
                        const float* keep, Index* index, uint32_t* total) {
    static_assert(std::is_same_v<Index, uint8_t> || std::is_same_v<Index, float>, "indices as bytes or floats");
    constexpr int kWidth = L::kLanes, kGroups = 16 / kWidth;
    using Mask = decltype(L() < L());
    const float last = static_cast<float>((1 << kBits) - 1);
    float scale[S];
    LineScales<C, S>(end, last, scale);
    alignas(64) float chosenIndex[16];
    L sums[S];
    for (int s = 0; s < S; ++s) sums[s] = L::Zero();
    for (int g = 0; g < kGroups; ++g) {
        Mask in1{}, in2{}, kept{};
        if constexpr (S > 1) in1 = L::Load(subset + kWidth * g) == L::Set1(1.0f);
        if constexpr (S > 2) in2 = L::Load(subset + kWidth * g) == L::Set1(2.0f);
        if constexpr (kPenalty) kept = L::Load(keep + kWidth * g) > L::Zero();
        // Each texel's value of a per-subset number, value(s) for subset s.
        auto pick = [&](auto value) {
            L v = L::Set1(value(0));
            if constexpr (S > 1) v = Select(in1, L::Set1(value(1)), v);
            if constexpr (S > 2) v = Select(in2, L::Set1(value(2)), v);
            return v;
        };
        L x[C], e0[C], e1[C];
        L t = L::Zero();
        for (int c = 0; c < C; ++c) {
            x[c] = L::Load(channel[c] + kWidth * g);
            e0[c] = pick([&](int s) { return end[s][0][c]; });
            e1[c] = pick([&](int s) { return end[s][1][c]; });
            t = t + (x[c] - e0[c]) * (e1[c] - e0[c]);
        }
        const L f = Min(Max(t * pick([&](int s) { return scale[s]; }), L::Zero()), L::Set1(last));
        const L i0 = Truncate(f);
        const L i1 = Min(i0 + L::Set1(1.0f), L::Set1(last));
        L err[2];
        const L candidates[2] = {i0, i1};
        for (int j = 0; j < 2; ++j) {
            const L w = WeightOf<kBits>(candidates[j]);
            const L u = L::Set1(64.0f) - w;
            L e = L::Zero();
            for (int c = 0; c < C; ++c) {
                const L v = Truncate((u * e0[c] + w * e1[c] + L::Set1(32.0f)) * L::Set1(0.015625f));
                const L d = v - x[c];
                e = e + d * d;
                if constexpr (kPenalty)
                    if (c == penaltyChannel)
                        e = e + Select(kept & ((v < x[c]) | (v > x[c])), L::Set1(kAlphaPenalty), L::Zero());
            }
            err[j] = e;
        }
        const Mask second = err[1] < err[0];
        if constexpr (std::is_same_v<Index, uint8_t>)
            (Select(second, i1, i0) + L::Set1(kIndexBias)).Store(chosenIndex + kWidth * g);
        else
            Select(second, i1, i0).Store(index + kWidth * g);
        const L chosen = Select(second, err[1], err[0]);
        sums[0] = sums[0] + chosen;
        if constexpr (S > 1) sums[1] = sums[1] + Select(in1, chosen, L::Zero());
        if constexpr (S > 2) sums[2] = sums[2] + Select(in2, chosen, L::Zero());
    }
    if constexpr (std::is_same_v<Index, uint8_t>) IndexBytes(chosenIndex, index);
    // Subset 0's error as the whole tile's less the others' (whole numbers).
    float sum[S];
    lanes::StoreExactSums(sums, S, sum);
    total[0] = static_cast<uint32_t>(sum[0]);
    for (int s = 1; s < S; ++s) {
        total[s] = static_cast<uint32_t>(sum[s]);
        total[0] -= total[s];
    }
}
