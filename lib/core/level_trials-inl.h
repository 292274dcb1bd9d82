// The refinement trials and exact errors of the colour levels, written once
// over the lane type Lanes, texels in lanes; level_colour.cpp includes this
// text (no include guard) once per lane width, the wider ones inside the
// regions compiled for them. Every value is a whole number below 2^24, so
// every width and every order of the lane sums gives the same number.
//
// The exact error of the served texels against a palette (entries in line
// order, blue, green, red); steps (where kWantSteps) gets each texel's
// nearest entry, lowest on a tie. Every distance and partial sum is a whole
// number below 2^24, so the lane width and the order of the sum cannot
// change it.
template <bool kWantSteps>
uint32_t NearestError(const float (*value)[16], const float* served, const int32_t (*palette)[3], int entries,
                      uint8_t* steps) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    L entry[4][3];
    for (int i = 0; i < entries; ++i)
        for (int c = 0; c < 3; ++c) entry[i][c] = L::Set1(static_cast<float>(palette[i][c]));
    L total = L::Zero();
    for (int k = 0; k < 16; k += N) {
        const L xb = L::Load(value[0] + k), xg = L::Load(value[1] + k), xr = L::Load(value[2] + k);
        L best = L::Zero(), which = L::Zero();
        for (int i = 0; i < entries; ++i) {
            const L db = xb - entry[i][0], dg = xg - entry[i][1], dr = xr - entry[i][2];
            const L d = db * db + dg * dg + dr * dr;
            if (i == 0) {
                best = d;
                continue;
            }
            if (kWantSteps) which = Select(d < best, L::Set1(static_cast<float>(i)), which);
            best = Min(d, best);
        }
        total = total + best * L::Load(served + k);
        if (kWantSteps) {
            float lanes[N];
            which.Store(lanes);
            for (int j = 0; j < N; ++j) steps[k + j] = static_cast<uint8_t>(lanes[j]);
        }
    }
    float sum;
    lanes::StoreExactSums(&total, 1, &sum);
    return static_cast<uint32_t>(sum);
}

// A channel's squared differences to each of its entries, into part.
inline void SquaredDifferences(const float* x, const float* entry, int entries, float (*part)[16]) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    for (int i = 0; i < entries; ++i) {
        const L e = L::Set1(entry[i]);
        for (int g = 0; g < 16; g += N) {
            const L d = L::Load(x + g) - e;
            (d * d).Store(part[i] + g);
        }
    }
}

// Two trials of one channel from the same fields (entries p and q), the
// other channels' sums shared; errors into out[0] and out[1]. The trials'
// squared differences are not kept (SquaredDifferences gives them again for
// the one taken).
inline void TrialPair(const float (*a)[16], const float (*b)[16], const float* x, const float* p, const float* q,
                      int entries, const float* served, uint32_t* out) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    L totalP = L::Zero(), totalQ = L::Zero();
    for (int g = 0; g < 16; g += N) {
        const L xg = L::Load(x + g);
        L bestP = L::Zero(), bestQ = L::Zero();
        for (int i = 0; i < entries; ++i) {
            const L rest = L::Load(a[i] + g) + L::Load(b[i] + g);
            const L dp = xg - L::Set1(p[i]), dq = xg - L::Set1(q[i]);
            const L sp = dp * dp, sq = dq * dq;
            bestP = i == 0 ? rest + sp : Min(rest + sp, bestP);
            bestQ = i == 0 ? rest + sq : Min(rest + sq, bestQ);
        }
        const L w = L::Load(served + g);
        totalP = totalP + bestP * w;
        totalQ = totalQ + bestQ * w;
    }
    const L totals[2] = {totalP, totalQ};
    float sums[2];
    lanes::StoreExactSums(totals, 2, sums);
    out[0] = static_cast<uint32_t>(sums[0]);
    out[1] = static_cast<uint32_t>(sums[1]);
}

// The errors of the 64 ways of rounding the six fields (bit 3j + c: field c
// of endpoint j rounded up), each with its nearest codes: part holds each
// channel's squared differences per rounding of its two fields (bit 0:
// endpoint 0 up, bit 1: endpoint 1 up), entry and texel.
inline void RoundingErrors(const float (*part)[4][4][16], int entries, const float* served, uint32_t* errors) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    for (int bits = 0; bits < 64; ++bits) {
        const int r0 = (bits & 1) | (bits >> 2 & 2), r1 = (bits >> 1 & 1) | (bits >> 3 & 2),
                  r2 = (bits >> 2 & 1) | (bits >> 4 & 2);
        L total = L::Zero();
        for (int g = 0; g < 16; g += N) {
            L best = L::Zero();
            for (int i = 0; i < entries; ++i) {
                const L d = (L::Load(part[0][r0][i] + g) + L::Load(part[1][r1][i] + g)) + L::Load(part[2][r2][i] + g);
                best = i == 0 ? d : Min(d, best);
            }
            total = total + best * L::Load(served + g);
        }
        float sum;
        lanes::StoreExactSums(&total, 1, &sum);
        errors[bits] = static_cast<uint32_t>(sum);
    }
}

