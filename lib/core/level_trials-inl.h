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
template <int entries>
void TrialPairOf(const float (*a)[16], const float (*b)[16], const float* x, const float* p, const float* q,
                 const float* served, uint32_t* out) {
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

inline void TrialPair(const float (*a)[16], const float (*b)[16], const float* x, const float* p, const float* q,
                      int entries, const float* served, uint32_t* out) {
    if (entries == 4)
        TrialPairOf<4>(a, b, x, p, q, served, out);
    else
        TrialPairOf<3>(a, b, x, p, q, served, out);
}

// The best of the 64 ways of rounding the six fields up from low (bit 3j
// + c: field c of endpoint j rounded up, to at most the top), each with its
// nearest codes for steps n: its error into least and its bits returned,
// the first on a tie. Each channel's squared differences per rounding of
// its two fields, entry and texel are formed once (the texels left out
// zeroed, so that their least sum over the entries is 0), then the first
// two channels' sums of every pair of their roundings; each of the 64 adds
// the third channel's.
template <int n>
int BestRoundingOf(const float (*value)[16], const float* served, const int32_t (*low)[3], uint32_t& least) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    constexpr int entries = n + 1;
    alignas(64) float part[3][4][entries][16];  // channel, rounding (bit 0: endpoint 0 up, bit 1: endpoint 1 up), entry, texel
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) {
            const int32_t a = Expand(std::min(low[0][c] + (r & 1), kTop[c]), c);
            const int32_t b = Expand(std::min(low[1][c] + (r >> 1), kTop[c]), c);
            int32_t p[4] = {a, 0, 0, 0};
            p[n] = b;
            if (n == 3) {
                p[1] = (2 * a + b + 1) / 3;
                p[2] = (a + 2 * b + 1) / 3;
            } else {
                p[1] = (a + b) / 2;
            }
            for (int i = 0; i < entries; ++i) {
                const L e = L::Set1(static_cast<float>(p[i]));
                for (int g = 0; g < 16; g += N) {
                    const L d = L::Load(value[c] + g) - e;
                    ((d * d) * L::Load(served + g)).Store(part[c][r][i] + g);
                }
            }
        }
    alignas(64) float pair[16][entries][16];  // r0 + 4 r1, entry, texel
    for (int r1 = 0; r1 < 4; ++r1)
        for (int r0 = 0; r0 < 4; ++r0)
            for (int i = 0; i < entries; ++i)
                for (int g = 0; g < 16; g += N)
                    (L::Load(part[0][r0][i] + g) + L::Load(part[1][r1][i] + g)).Store(pair[r0 + 4 * r1][i] + g);
    // The rounding bits of each (r2, r0 + 4 r1).
    static constexpr uint8_t kBits[4][16] = {
        {0, 1, 8, 9, 2, 3, 10, 11, 16, 17, 24, 25, 18, 19, 26, 27},
        {4, 5, 12, 13, 6, 7, 14, 15, 20, 21, 28, 29, 22, 23, 30, 31},
        {32, 33, 40, 41, 34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59},
        {36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63}};
    L totals[64];
    for (int r2 = 0; r2 < 4; ++r2) {
        const float(*q)[16] = part[2][r2];
        for (int r01 = 0; r01 < 16; ++r01) {
            const float(*p)[16] = pair[r01];
            L total = L::Zero();
            for (int g = 0; g < 16; g += N) {
                L best = L::Load(p[0] + g) + L::Load(q[0] + g);
#pragma GCC unroll 4
                for (int i = 1; i < entries; ++i) best = Min(L::Load(p[i] + g) + L::Load(q[i] + g), best);
                total = total + best;
            }
            totals[kBits[r2][r01]] = total;
        }
    }
    alignas(64) float sums[64];
    lanes::StoreExactSums(totals, 64, sums);
    L lowest = L::Load(sums);
    for (int o = N; o < 64; o += N) lowest = Min(lowest, L::Load(sums + o));
    const float smallest = SmallestLane(lowest);
    least = static_cast<uint32_t>(smallest);
    const L bar = L::Set1(smallest);
    for (int o = 0;; o += N) {
        const int mask = MoveMask(L::Load(sums + o) <= bar);
        if (mask != 0) return o + __builtin_ctz(static_cast<unsigned>(mask));
    }
}

inline int BestRounding(const float (*value)[16], const float* served, const int32_t (*low)[3], int n,
                        uint32_t& least) {
    return n == 3 ? BestRoundingOf<3>(value, served, low, least) : BestRoundingOf<2>(value, served, low, least);
}

// Each start's solve and lower field of each end (StartSolves, lane z
// start z): with integer weights alpha = steps - s, beta = s at step s, the
// sums A = sum alpha^2, B = sum beta^2, C = sum alpha beta, X = sum alpha x,
// Y = sum beta x, the determinant A B - C^2 and the ends' numerators
// steps (X B - Y C), steps (Y A - X C), whole numbers below 2^23 (16
// texels), so exact. An end's lower field is floor(clamp(num / det, 0, 255)
// * top / 255) as the double solve gives it: an end at or past either clamp
// takes 0 or the clamped field; inside, the single-precision quotient's
// floor wherever its fraction is at least 2^-12 from a whole number (then
// the exact value, and the double one, floor to the same field): num times
// the rounded 1 / det times the rounded top / 255, four roundings on a value
// below 64, is within 2^-16 of the exact num top / (255 det). Returns
// the starts with something to solve (bit z); unsure gets those with an
// end closer to a whole number, for the double solve.
inline uint32_t SolveStarts(StartSolves& s, int starts, uint32_t& unsure) {
    static constexpr float kScale[3] = {31.0f / 255.0f, 63.0f / 255.0f, 31.0f / 255.0f};
    // An end clamped at 255: floor(255 * (top / 255)) in double, the
    // truncation of a positive value.
    static constexpr float kFull[3] = {static_cast<float>(static_cast<int32_t>(255.0 * (31.0 / 255.0))),
                                       static_cast<float>(static_cast<int32_t>(255.0 * (63.0 / 255.0))),
                                       static_cast<float>(static_cast<int32_t>(255.0 * (31.0 / 255.0)))};
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero(), one = L::Set1(1.0f), two = L::Set1(2.0f), three = L::Set1(3.0f),
            margin = L::Set1(0x1p-12f), upper = L::Set1(1.0f - 0x1p-12f), half = L::Set1(0.5f);
    uint32_t solved = 0;
    unsure = 0;
    for (int g = 0; g < starts; g += N) {
        const L n = L::Load(s.steps + g);
        const L a1 = n - one, a2 = n - two, a3 = n - three;
        const L c0 = L::Load(s.count[0] + g), c1 = L::Load(s.count[1] + g), c2 = L::Load(s.count[2] + g),
                c3 = L::Load(s.count[3] + g);
        const L aa = ((n * n * c0 + a1 * a1 * c1) + a2 * a2 * c2) + a3 * a3 * c3;
        const L bb = (c1 + L::Set1(4.0f) * c2) + L::Set1(9.0f) * c3;
        const L ab = (a1 * c1 + two * a2 * c2) + three * a3 * c3;
        const L product = aa * bb - ab * ab;
        const auto has = product > half;
        solved |= static_cast<uint32_t>(MoveMask(has)) << g;
        const L det = Select(has, product, one), whole = det * L::Set1(255.0f), inverse = one / det;
        det.Store(s.det + g);
        for (int c = 0; c < 3; ++c) {
            const L s0 = L::Load(s.sum[c][0] + g), s1 = L::Load(s.sum[c][1] + g), s2 = L::Load(s.sum[c][2] + g),
                    s3 = L::Load(s.sum[c][3] + g);
            const L ax = ((n * s0 + a1 * s1) + a2 * s2) + a3 * s3;
            const L bx = (s1 + two * s2) + three * s3;
            const L num[2] = {Select(has, n * (ax * bb - bx * ab), zero), Select(has, n * (bx * aa - ax * ab), zero)};
            const L scale = L::Set1(kScale[c]), full = L::Set1(kFull[c]);
            for (int j = 0; j < 2; ++j) {
                num[j].Store(s.num[j][c] + g);
                const L r = (num[j] * inverse) * scale;
                const L low = Floor(r), fraction = r - low;
                const auto inner = (num[j] > zero) & (num[j] < whole);
                Select(num[j] >= whole, full, Select(inner, low, zero)).Store(s.field[j][c] + g);
                unsure |= static_cast<uint32_t>(MoveMask(inner & ((fraction < margin) | (fraction > upper)))) << g;
            }
        }
    }
    const uint32_t lanes = (1u << starts) - 1u;
    solved &= lanes;
    unsure &= solved;
    return solved;
}

// Each start's fields from its lower fields: per channel the best of the
// four roundings (each end down or up) by the exact error against the
// decoder's palette for the start's steps, sum_s count_s p_s^2 - 2 S_s p_s
// (the texels' own squares the same for all four; whole numbers below 2^22
// throughout), the first lowest in the order (down, down), (down, up), (up,
// down), (up, up); the palette of the fields picked with them.
inline void PickStartFields(StartSolves& s, int starts) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    const L one = L::Set1(1.0f), half = L::Set1(0.5f), third = L::Set1(level::kThird);
    for (int g = 0; g < starts; g += N) {
        L code0 = L::Zero(), code1 = L::Zero();
        const auto isThree = L::Load(s.steps + g) < L::Set1(2.5f);
        const L n0 = L::Load(s.count[0] + g), n1 = L::Load(s.count[1] + g), n2 = L::Load(s.count[2] + g),
                n3 = L::Load(s.count[3] + g);
        for (int c = 0; c < 3; ++c) {
            const L top = L::Set1(static_cast<float>(kTop[c]));
            const L wide = L::Set1(c == 1 ? 4.0f : 8.0f), narrow = L::Set1(c == 1 ? 0.0625f : 0.25f);
            const L s0 = L::Load(s.sum[c][0] + g), s1 = L::Load(s.sum[c][1] + g), s2 = L::Load(s.sum[c][2] + g),
                    s3 = L::Load(s.sum[c][3] + g);
            const L t0 = s0 + s0, t1 = s1 + s1, t2 = s2 + s2, t3 = s3 + s3;
            auto expand = [&](L q) { return q * wide + Floor(q * narrow); };
            auto second = [&](L a, L b) {
                return Select(isThree, Truncate((a + b) * half), Truncate(((a + a) + b + one) * third));
            };
            auto third2 = [&](L a, L b) { return Select(isThree, b, Truncate((a + (b + b) + one) * third)); };
            auto errorOf = [&](L a, L b) {
                const L p1 = second(a, b), p2 = third2(a, b);
                return (((n0 * a - t0) * a + (n1 * p1 - t1) * p1) + (n2 * p2 - t2) * p2) + (n3 * b - t3) * b;
            };
            const L down0 = L::Load(s.field[0][c] + g), down1 = L::Load(s.field[1][c] + g);
            const L up0 = Min(down0 + one, top), up1 = Min(down1 + one, top);
            const L aDown = expand(down0), aUp = expand(up0), bDown = expand(down1), bUp = expand(up1);
            const L e00 = errorOf(aDown, bDown), e01 = errorOf(aDown, bUp), e10 = errorOf(aUp, bDown),
                    e11 = errorOf(aUp, bUp);
            const auto take01 = e01 < e00;
            L least = Select(take01, e01, e00), pick0 = down0, pick1 = Select(take01, up1, down1);
            L a = aDown, b = Select(take01, bUp, bDown);
            const auto take10 = e10 < least;
            least = Select(take10, e10, least);
            pick0 = Select(take10, up0, pick0);
            pick1 = Select(take10, down1, pick1);
            a = Select(take10, aUp, a);
            b = Select(take10, bDown, b);
            const auto take11 = e11 < least;
            pick0 = Select(take11, up0, pick0);
            pick1 = Select(take11, up1, pick1);
            pick0.Store(s.field[0][c] + g);
            pick1.Store(s.field[1][c] + g);
            const L place = L::Set1(c == 0 ? 1.0f : c == 1 ? 32.0f : 2048.0f);
            code0 = code0 + pick0 * place;
            code1 = code1 + pick1 * place;
            a = Select(take11, aUp, a);
            b = Select(take11, bUp, b);
            // Line order: the second entry and, for four colours, the third,
            // then b (three colours: b third, the fourth unused).
            a.Store(s.entry[0][c] + g);
            second(a, b).Store(s.entry[1][c] + g);
            third2(a, b).Store(s.entry[2][c] + g);
            b.Store(s.entry[3][c] + g);
        }
        code0.Store(s.code[0] + g);
        code1.Store(s.code[1] + g);
    }
}

// The exact errors of the listed starts' fields (their palettes from
// PickStartFields) as NearestError gives them, the totals folded four at a
// time.
inline void StartErrors(const float (*value)[16], const float* served, const StartSolves& s, const int* list,
                        int count, uint32_t* errors) {
    using L = Lanes;
    constexpr int N = kLaneCount<L>;
    L totals[kStartRoom];
    for (int u = 0; u < count; ++u) {
        const int z = list[u];
        const int entries = s.steps[z] < 2.5f ? 3 : 4;
        L entry[4][3];
        for (int i = 0; i < entries; ++i)
            for (int c = 0; c < 3; ++c) entry[i][c] = L::Set1(s.entry[i][c][z]);
        L total = L::Zero();
        for (int k = 0; k < 16; k += N) {
            const L xb = L::Load(value[0] + k), xg = L::Load(value[1] + k), xr = L::Load(value[2] + k);
            L best = L::Zero();
            for (int i = 0; i < entries; ++i) {
                const L db = xb - entry[i][0], dg = xg - entry[i][1], dr = xr - entry[i][2];
                const L d = db * db + dg * dg + dr * dr;
                best = i == 0 ? d : Min(d, best);
            }
            total = total + best * L::Load(served + k);
        }
        totals[u] = total;
    }
    float sums[kStartRoom];
    lanes::StoreExactSums(totals, count, sums);
    for (int u = 0; u < count; ++u) errors[u] = static_cast<uint32_t>(sums[u]);
}
