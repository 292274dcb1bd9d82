// The lane fit of colour levels 1 and 2 (level 3 starts from level 2's),
// written once over the lane type Lanes; level_colour_fit.cpp includes this
// text (no include guard) once per lane width, the wider ones inside the
// regions compiled for them. Tiles sit side by side, one a lane, so that no
// step ever sums across lanes: every operation is one IEEE single-precision
// operation per lane and every width gives the same bits lane for lane.
//
// Layout of a group of N tiles (N = lanes of Lanes): value k of lane t at
// [k * N + t]. Colours are blue, green, red on the 0..255 scale; weights are
// 1 for a texel the fit must serve and 0 for one it may ignore. A lane's
// mode is its number of steps between the ends: 3 for four colours, 2 for
// three; the steps may differ from lane to lane.

namespace fit {

using L = Lanes;
constexpr int N = L::kLanes;

// The grid of each channel (blue, green, red): values per unit of 0..255 and
// the field's largest value.
constexpr float kFieldScale[3] = {31.0f / 255.0f, 63.0f / 255.0f, 31.0f / 255.0f};
constexpr float kFieldTop[3] = {31.0f, 63.0f, 31.0f};
// x * kThird floors to x / 3 for every whole x below 2^11: the float is just
// above a third.
constexpr float kThird = 0x1.555556p-2f;
// A palette entry no texel is ever nearest to (the fourth of three colours):
// its squared distance, above 10^8, passes every real one (at most 195075).
constexpr float kAbsent = 1.0e4f;

struct Group {
    alignas(64) float channel[4][16 * N];  // blue, green, red, alpha
    alignas(64) float weight[16 * N];
};

// What the axis gives every mode: each texel's projection on the principal
// axis, the lowest and highest of the served ones, and the moments.
struct Axis {
    L p[16];
    L low, high;
    L total, sum[3], mean[3], scatter;
};

// The ends of a line and the sums of the least-squares solve that gave them
// (solved: 1 in lanes where the solve took place, else 0).
struct Line {
    L end0[3], end1[3];
    L aa, bb, ab, ax[3], bx[3];
    L solved;
};

// Fields of both endpoints (5, 6, 5 bits; blue, green, red) and, where the
// ends came from a solve, the error of the chosen rounding for the solve's
// steps less the texels' own squares, times steps^2 (cost).
struct Fields {
    L field0[3], field1[3];
    L cost;
};

inline L Clamp(L x, L lo, L hi) { return Min(Max(x, lo), hi); }

template <bool kWeighted>
inline L Weigh(L w, L x) {
    if constexpr (kWeighted) return w * x;
    else return x;
}

template <bool kWeighted>
inline L WeightOf(const Group& group, int k) {
    if constexpr (kWeighted) return L::Load(group.weight + k * N);
    else return L::Set1(1.0f);
}

inline L Channel(const Group& group, int c, int k) { return L::Load(group.channel[c] + k * N); }

// The covariance from raw sums, the principal axis by three power steps from
// the column of the largest variance, every texel's projection on it.
template <bool kWeighted>
void FindAxis(const Group& group, Axis& axis) {
    const L zero = L::Zero(), one = L::Set1(1.0f);
    L total = zero, sum[3] = {zero, zero, zero}, m[6] = {zero, zero, zero, zero, zero, zero};
    for (int k = 0; k < 16; ++k) {
        const L w = WeightOf<kWeighted>(group, k);
        const L b = Channel(group, 0, k), g = Channel(group, 1, k), r = Channel(group, 2, k);
        const L wb = Weigh<kWeighted>(w, b), wg = Weigh<kWeighted>(w, g), wr = Weigh<kWeighted>(w, r);
        if (kWeighted) total = total + w;
        sum[0] = sum[0] + wb;
        sum[1] = sum[1] + wg;
        sum[2] = sum[2] + wr;
        m[0] = m[0] + wb * b;
        m[1] = m[1] + wb * g;
        m[2] = m[2] + wb * r;
        m[3] = m[3] + wg * g;
        m[4] = m[4] + wg * r;
        m[5] = m[5] + wr * r;
    }
    if (!kWeighted) total = L::Set1(16.0f);
    const L inverse = one / Max(total, one);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        axis.sum[c] = sum[c];
        axis.mean[c] = sum[c] * inverse;
    }
    axis.total = total;
    const L* mean = axis.mean;
    const L cov[6] = {m[0] - sum[0] * mean[0], m[1] - sum[0] * mean[1], m[2] - sum[0] * mean[2],
                      m[3] - sum[1] * mean[1], m[4] - sum[1] * mean[2], m[5] - sum[2] * mean[2]};
    axis.scatter = (cov[0] + cov[3]) + cov[5];
    L v[3] = {cov[0], cov[1], cov[2]};
    const auto greenWider = cov[3] > cov[0];
    v[0] = Select(greenWider, cov[1], v[0]);
    v[1] = Select(greenWider, cov[3], v[1]);
    v[2] = Select(greenWider, cov[4], v[2]);
    const auto redWider = cov[5] > Max(cov[0], cov[3]);
    v[0] = Select(redWider, cov[2], v[0]);
    v[1] = Select(redWider, cov[4], v[1]);
    v[2] = Select(redWider, cov[5], v[2]);
    for (int step = 0; step < 3; ++step) {
        const L b = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
        const L g = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
        const L r = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
        const L size = Max(Max(Max(b, zero - b), Max(g, zero - g)), Max(r, zero - r));
        const L scale = one / Max(size, L::Set1(1e-30f));
        v[0] = b * scale;
        v[1] = g * scale;
        v[2] = r * scale;
    }
    L low = L::Set1(3.0e38f), high = L::Set1(-3.0e38f);
    for (int k = 0; k < 16; ++k) {
        const L p = Channel(group, 0, k) * v[0] + Channel(group, 1, k) * v[1] + Channel(group, 2, k) * v[2];
        axis.p[k] = p;
        if constexpr (kWeighted) {
            const auto used = L::Load(group.weight + k * N) > zero;
            low = Select(used, Min(low, p), low);
            high = Select(used, Max(high, p), high);
        } else {
            low = Min(low, p);
            high = Max(high, p);
        }
    }
    axis.low = low;
    axis.high = high;
}

// Each texel's step from where its projection on the axis falls between the
// lowest and the highest.
inline void AxisSteps(const Axis& axis, L steps, L* step) {
    const L zero = L::Zero();
    const L scale = steps / Max(axis.high - axis.low, L::Set1(1e-20f));
    for (int k = 0; k < 16; ++k) step[k] = Clamp(RoundHalfEven((axis.p[k] - axis.low) * scale), zero, steps);
}

// The least-squares ends for the given steps (whole numbers 0..steps, so
// every sum below is a whole number under 2^24 and exact: those of alpha =
// steps - beta follow from those of beta). In lanes where every texel has
// the same step the ends stay as they are.
template <bool kWeighted>
void SolveEnds(const Group& group, const Axis& axis, const L* step, L steps, Line& line) {
    const L zero = L::Zero(), one = L::Set1(1.0f), top = L::Set1(255.0f);
    L sb = zero, sbb = zero, sbx[3] = {zero, zero, zero};
    for (int k = 0; k < 16; ++k) {
        const L beta = step[k];
        const L wb = Weigh<kWeighted>(WeightOf<kWeighted>(group, k), beta);
        sb = sb + wb;
        sbb = sbb + wb * beta;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) sbx[c] = sbx[c] + wb * Channel(group, c, k);
    }
    line.bb = sbb;
    line.ab = steps * sb - sbb;
    line.aa = steps * steps * axis.total - (steps + steps) * sb + sbb;
    const L det = line.aa * line.bb - line.ab * line.ab;
    const auto solvable = det > L::Set1(0.5f);
    const L factor = steps / Max(det, one);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        line.ax[c] = steps * axis.sum[c] - sbx[c];
        line.bx[c] = sbx[c];
        const L e0 = Clamp((line.ax[c] * line.bb - line.bx[c] * line.ab) * factor, zero, top);
        const L e1 = Clamp((line.bx[c] * line.aa - line.ax[c] * line.ab) * factor, zero, top);
        line.end0[c] = Select(solvable, e0, line.end0[c]);
        line.end1[c] = Select(solvable, e1, line.end1[c]);
    }
    line.solved = Select(solvable, one, zero);
}

// Each texel's step by its projection on the line between two points,
// rounded and kept within 0..steps (0 everywhere for points that coincide,
// below the floor given for the squared length).
inline void ProjectSteps(const Group& group, const L* from, const L* to, L steps, L floor, L* step) {
    const L zero = L::Zero();
    L d[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) d[c] = to[c] - from[c];
    const L scale = steps / Max(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], floor);
    for (int k = 0; k < 16; ++k) {
        L t = zero;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) t = t + (Channel(group, c, k) - from[c]) * d[c];
        step[k] = Clamp(RoundHalfEven(t * scale), zero, steps);
    }
}

// The decoder's widening of a field: (q << 3 | q >> 2) for 5 bits, (q << 2 |
// q >> 4) for 6. Fields are whole and not negative, so truncation floors.
inline L ExpandField(L q, int c) {
    return c == 1 ? q * L::Set1(4.0f) + Truncate(q * L::Set1(0.0625f))
                  : q * L::Set1(8.0f) + Truncate(q * L::Set1(0.25f));
}

// The ends to the 5:6:5 grid. Where they come from a solve, each channel's
// pair of fields is the one of the four ways of rounding down or up whose
// decoded ends serve the solve's steps best: with the steps fixed the error
// splits by channel and is aa E0^2 + bb E1^2 + 2 ab E0 E1 - 2 s (ax E0 + bx
// E1), over s^2, plus the texels' squares. Elsewhere the fields are
// rounded to the nearest.
// kCost: whether the caller reads the cost (0 otherwise).
template <bool kCost = true>
inline Fields QuantiseEnds(const Line& line, L steps) {
    const L zero = L::Zero(), one = L::Set1(1.0f);
    Fields out;
    out.cost = zero;
    const auto solved = line.solved > L::Set1(0.5f);
    const L twoSteps = steps + steps;
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        const L scale = L::Set1(kFieldScale[c]), fieldTop = L::Set1(kFieldTop[c]);
        const L near0 = Clamp(RoundHalfEven(line.end0[c] * scale), zero, fieldTop);
        const L near1 = Clamp(RoundHalfEven(line.end1[c] * scale), zero, fieldTop);
        // Ends lie in 0..255, so truncation floors.
        const L low0 = Min(Truncate(line.end0[c] * scale), fieldTop);
        const L low1 = Min(Truncate(line.end1[c] * scale), fieldTop);
        const L options0[2] = {low0, Min(low0 + one, fieldTop)};
        const L options1[2] = {low1, Min(low1 + one, fieldTop)};
        L best = L::Set1(3.0e38f), pick0 = low0, pick1 = low1;
        // The cost as A(E0) + B(E1) + C E0 E1, the parts of each end once.
        const L ax2 = twoSteps * line.ax[c], bx2 = twoSteps * line.bx[c], ab2 = line.ab + line.ab;
        L x1[2], part1[2];
#pragma GCC unroll 2
        for (int j = 0; j < 2; ++j) {
            x1[j] = ExpandField(options1[j], c);
            part1[j] = (line.bb * x1[j] - bx2) * x1[j];
        }
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            const L x0 = ExpandField(options0[i], c);
            const L part0 = (line.aa * x0 - ax2) * x0, cross = ab2 * x0;
#pragma GCC unroll 2
            for (int j = 0; j < 2; ++j) {
                const L cost = (part0 + part1[j]) + cross * x1[j];
                const auto lower = cost < best;
                best = Select(lower, cost, best);
                pick0 = Select(lower, options0[i], pick0);
                pick1 = Select(lower, options1[j], pick1);
            }
        }
        out.field0[c] = Select(solved, pick0, near0);
        out.field1[c] = Select(solved, pick1, near1);
        if constexpr (kCost) {
            // Where no solve took place the nearest fields are used, and the
            // cost is theirs.
            const L n0 = ExpandField(near0, c), n1 = ExpandField(near1, c);
            const L nearCost = ((line.aa * n0 - ax2) * n0 + (line.bb * n1 - bx2) * n1) + (ab2 * n0) * n1;
            out.cost = out.cost + Select(solved, best, nearCost);
        }
    }
    return out;
}

inline void DecodedEnds(const Fields& f, L* e0, L* e1) {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        e0[c] = ExpandField(f.field0[c], c);
        e1[c] = ExpandField(f.field1[c], c);
    }
}

// Every texel's nearest decoded palette entry in line order (lowest step on
// a tie) and the weighted squared error of those entries (whole numbers,
// exact). Lanes of three steps have no fourth entry.
template <bool kWeighted>
L NearestSteps(const Group& group, const Fields& f, L steps, L* step) {
    const L zero = L::Zero(), one = L::Set1(1.0f);
    const auto three = steps < L::Set1(2.5f);
    L e0[3], e1[3];
    DecodedEnds(f, e0, e1);
    L palette[4][3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        const L twice0 = e0[c] + e0[c], twice1 = e1[c] + e1[c];
        const L third1 = Truncate((twice0 + e1[c] + one) * L::Set1(kThird));
        const L third2 = Truncate((e0[c] + twice1 + one) * L::Set1(kThird));
        const L half = Truncate((e0[c] + e1[c]) * L::Set1(0.5f));
        palette[0][c] = e0[c];
        palette[1][c] = Select(three, half, third1);
        palette[2][c] = Select(three, e1[c], third2);
        palette[3][c] = Select(three, L::Set1(kAbsent), e1[c]);
    }
    L error = zero;
    for (int k = 0; k < 16; ++k) {
        L x[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) x[c] = Channel(group, c, k);
        L best = L::Set1(3.0e38f), s = zero;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            L dist = zero;
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) {
                const L d = x[c] - palette[i][c];
                dist = dist + d * d;
            }
            const auto closer = dist < best;
            best = Select(closer, dist, best);
            s = Select(closer, L::Set1(static_cast<float>(i)), s);
        }
        step[k] = s;
        error = error + Weigh<kWeighted>(WeightOf<kWeighted>(group, k), best);
    }
    return error;
}

// The words of the blocks, in lanes: colour0 and colour1 as 5:6:5 values
// and the index word as two halves of eight texels (each code times its
// power of four, whole numbers below 2^16, so exact). Block order: four
// colours put the greater word first, three the smaller, reversing the
// steps; equal words give every code 0, and in three colours the texels of
// weight 0 take code 3.
inline void PackBlocks(const Group& group, const Fields& f, L steps, const L* step, float* words) {
    const L zero = L::Zero(), one = L::Set1(1.0f), half = L::Set1(0.5f);
    const auto three = steps < L::Set1(2.5f);
    const L w0 = f.field0[2] * L::Set1(2048.0f) + f.field0[1] * L::Set1(32.0f) + f.field0[0];
    const L w1 = f.field1[2] * L::Set1(2048.0f) + f.field1[1] * L::Set1(32.0f) + f.field1[0];
    const auto reversed = Select(three, Select(w0 > w1, one, zero), Select(w0 < w1, one, zero)) > half;
    const auto equal = w0 == w1;
    Select(reversed, w1, w0).Store(words);
    Select(reversed, w0, w1).Store(words + N);
    for (int h = 0; h < 2; ++h) {
        L sum = zero;
        float power = 1.0f;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const int k = 8 * h + j;
            const L s = Select(reversed, steps - step[k], step[k]);
            // Line steps 0 and the last are codes 0 and 1; the ones between
            // follow from 2.
            L code = Select(s == steps, one, Select(s == zero, zero, s + one));
            code = Select(equal, zero, code);
            code = Select(three & (L::Load(group.weight + k * N) < half), L::Set1(3.0f), code);
            sum = sum + code * L::Set1(power);
            power *= 4.0f;
        }
        sum.Store(words + (2 + h) * N);
    }
}

inline Fields SelectFields(const Fields& a, const Fields& b, L pickA) {
    const auto m = pickA > L::Set1(0.5f);
    Fields out;
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        out.field0[c] = Select(m, a.field0[c], b.field0[c]);
        out.field1[c] = Select(m, a.field1[c], b.field1[c]);
    }
    out.cost = Select(m, a.cost, b.cost);
    return out;
}

// One mode's line: the ends solved for the steps of the axis, then once more
// for the steps of the texels' projections on that line (both at the mean
// where every texel has the same step).
template <bool kWeighted>
Line ModeLine(const Group& group, const Axis& axis, L steps) {
    Line line;
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) line.end0[c] = line.end1[c] = axis.mean[c];
    L step[16];
    AxisSteps(axis, steps, step);
    SolveEnds<kWeighted>(group, axis, step, steps, line);
    ProjectSteps(group, line.end0, line.end1, steps, L::Set1(1e-6f), step);
    SolveEnds<kWeighted>(group, axis, step, steps, line);
    return line;
}

// Level 2's course for one mode, twice: the ends solved for the nearest
// codes of the fields and rounded, the result kept where its exact error is
// lower. The fields, their nearest steps and their error come back.
template <bool kWeighted>
L ResolveNearest(const Group& group, const Axis& axis, Line& line, Fields& f, L steps, L* step) {
    L error = NearestSteps<kWeighted>(group, f, steps, step);
    for (int round = 0; round < 2; ++round) {
        SolveEnds<kWeighted>(group, axis, step, steps, line);
        const Fields again = QuantiseEnds<false>(line, steps);
        L stepAgain[16];
        const L errorAgain = NearestSteps<kWeighted>(group, again, steps, stepAgain);
        const auto lower = errorAgain < error;
        f = SelectFields(again, f, Select(lower, L::Set1(1.0f), L::Zero()));
        for (int k = 0; k < 16; ++k) step[k] = Select(lower, stepAgain[k], step[k]);
        error = Min(errorAgain, error);
    }
    return error;
}

// Level 2's fields, steps and exact error of every lane into start (8 x N:
// the six fields, endpoint 0 then 1, blue, green, red; the steps; the error).
inline void StoreStart(const Fields& f, L steps, L error, float* start) {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        f.field0[c].Store(start + c * N);
        f.field1[c].Store(start + (3 + c) * N);
    }
    steps.Store(start + 6 * N);
    error.Store(start + 7 * N);
}

// The best block of one colour where the texels' scatter about their mean
// (the sum of their squared distances) is below kFlatScatter: each
// channel's pair of fields whose entry at step 1 lies nearest the channel's
// mean rounded (in four colours, or three in lanes that must take three;
// FlatColourPairs), every texel at step 1. cost: the error of those entries
// less the texels' squares, times keptSteps^2 (as Fields::cost of a fit in
// the mode of keptSteps; exact before that scaling, which rounds once); in
// the other lanes 3e38, never lower than a fit's. False where no lane takes
// part (nothing is filled in then).
//
// 1024 is 21 a texel and channel: above it the line fits win on the sample
// images wherever one colour could (leaving the rest out changes no mean
// PSNR in the third decimal) and the group's lookups are skipped.
constexpr float kFlatScatter = 1024.0f;
inline bool FlatFields(const Axis& axis, const float* mustThree, L keptSteps, Fields& out, L& flatSteps) {
    const L zero = L::Zero(), top = L::Set1(255.0f);
    const auto narrow = axis.scatter < L::Set1(kFlatScatter);
    if (MoveMask(narrow) == 0) return false;
    // The table's pairs of a channel at 256 (6 bits) and of three colours
    // at 512 past those of four colours and 5 bits.
    const float* pairs = FlatColourPairs();
    const auto three = L::Load(mustThree) > L::Set1(0.5f);
    const L threeAt = Select(three, L::Set1(512.0f), zero);
    L packed[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        const L at = Clamp(RoundHalfEven(axis.mean[c]), zero, top) + threeAt;
        packed[c] = L::Gather(pairs, c == 1 ? at + L::Set1(256.0f) : at);
    }
    out.cost = zero;
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        // field0 + 64 field1 + 4096 entry: each part by a power of two and a
        // truncation, exactly.
        const L word = packed[c];
        const L e = Truncate(word * L::Set1(1.0f / 4096.0f));
        const L fields = word - e * L::Set1(4096.0f);
        out.field1[c] = Truncate(fields * L::Set1(1.0f / 64.0f));
        out.field0[c] = fields - out.field1[c] * L::Set1(64.0f);
        out.cost = out.cost + (axis.total * e - (axis.sum[c] + axis.sum[c])) * e;
    }
    out.cost = Select(narrow, out.cost * (keptSteps * keptSteps), L::Set1(3.0e38f));
    flatSteps = Select(three, L::Set1(2.0f), L::Set1(3.0f));
    return true;
}

// Level 1 and 2 over one group; words: colour0, colour1 and the two index
// halves of every lane (4 x N). mustThree: 1 in lanes that must take three
// colours. start (level 2, optional): the lanes' fields, steps and error
// (StoreStart).
template <bool kWeighted>
void FitGroupLanes(const Group& group, int level, bool tryThree, bool anyThree, const float* mustThree,
                   float* words, float* start) {
    Axis axis;
    FindAxis<kWeighted>(group, axis);
    const L four = L::Set1(3.0f), threeSteps = L::Set1(2.0f), half = L::Set1(0.5f);
    const L must = L::Load(mustThree);
    Line line4 = ModeLine<kWeighted>(group, axis, four);
    Fields f4 = QuantiseEnds(line4, four);
    const bool haveThree = tryThree || anyThree;
    if (level >= 2) {
        // Each mode's fields solved again for their nearest codes; the mode
        // of lower exact error is kept, and the block of one colour where it
        // is lower still.
        L step4[16], step3[16];
        L error4 = ResolveNearest<kWeighted>(group, axis, line4, f4, four, step4);
        Fields kept = f4;
        L keptSteps = four, keptError = error4;
        if (haveThree) {
            Line line3 = ModeLine<kWeighted>(group, axis, threeSteps);
            Fields f3 = QuantiseEnds<false>(line3, threeSteps);
            const L error3 = ResolveNearest<kWeighted>(group, axis, line3, f3, threeSteps, step3);
            L pick = must;
            if (tryThree) pick = Select(error3 < error4, L::Set1(1.0f), pick);
            const auto m = pick > half;
            for (int k = 0; k < 16; ++k) step4[k] = Select(m, step3[k], step4[k]);
            kept = SelectFields(f3, f4, pick);
            keptSteps = Select(m, threeSteps, four);
            keptError = Select(m, error3, error4);
        }
        Fields flat;
        L flatSteps, stepFlat[16];
        if (FlatFields(axis, mustThree, keptSteps, flat, flatSteps)) {
            const L errorFlat = Select(flat.cost < L::Set1(1.0e38f),
                                       NearestSteps<kWeighted>(group, flat, flatSteps, stepFlat), L::Set1(3.0e38f));
            const L useFlat = Select(errorFlat < keptError, L::Set1(1.0f), L::Zero());
            const auto m = useFlat > half;
            for (int k = 0; k < 16; ++k) step4[k] = Select(m, stepFlat[k], step4[k]);
            kept = SelectFields(flat, kept, useFlat);
            keptSteps = Select(m, flatSteps, keptSteps);
            keptError = Min(errorFlat, keptError);
        }
        PackBlocks(group, kept, keptSteps, step4, words);
        if (start != nullptr) StoreStart(kept, keptSteps, keptError, start);
        return;
    }
    // Level 1: where three colours are allowed, the mode whose solve serves
    // its own steps better (by the rounding's error) is kept.
    L steps = four;
    Fields f = f4;
    if (haveThree) {
        // The three-colour line from the steps of the axis alone.
        Line line3;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) line3.end0[c] = line3.end1[c] = axis.mean[c];
        L step3[16];
        AxisSteps(axis, threeSteps, step3);
        SolveEnds<kWeighted>(group, axis, step3, threeSteps, line3);
        const Fields f3 = QuantiseEnds(line3, threeSteps);
        L pick = must;
        if (tryThree) {
            // Error 4 cost4 / 36 against 9 cost3 / 36; a lane without a
            // solve in three colours stays at four, one without one in four
            // takes three.
            const L lower = Select(f3.cost * L::Set1(9.0f) < f4.cost * L::Set1(4.0f), L::Set1(1.0f), L::Zero());
            const L better = Select(line4.solved > half, Select(line3.solved > half, lower, L::Zero()),
                                    Select(line3.solved > half, L::Set1(1.0f), L::Zero()));
            pick = Max(pick, better);
        }
        f = SelectFields(f3, f4, pick);
        steps = Select(pick > half, threeSteps, four);
    }
    // The block of one colour where its error is below the kept fit's for
    // that fit's steps (both by the costs of their fields).
    Fields flat;
    L flatSteps;
    const bool anyFlat = FlatFields(axis, mustThree, steps, flat, flatSteps);
    const L useFlat = anyFlat ? Select(flat.cost < f.cost, L::Set1(1.0f), L::Zero()) : L::Zero();
    L step[16];
    // The kept mode's fields solved again for the steps of the texels'
    // projections on the decoded ends (kept where the solve took place), and
    // the codes by projection on the result.
    Line line = line4;
    L e0[3], e1[3];
    DecodedEnds(f, e0, e1);
    ProjectSteps(group, e0, e1, steps, L::Set1(1.0f), step);
    SolveEnds<kWeighted>(group, axis, step, steps, line);
    f = SelectFields(QuantiseEnds<false>(line, steps), f, line.solved);
    DecodedEnds(f, e0, e1);
    ProjectSteps(group, e0, e1, steps, L::Set1(1.0f), step);
    if (anyFlat) {
        const auto m = useFlat > half;
        const L one = L::Set1(1.0f);
        for (int k = 0; k < 16; ++k) step[k] = Select(m, one, step[k]);
        f = SelectFields(flat, f, useFlat);
        steps = Select(m, flatSteps, steps);
    }
    PackBlocks(group, f, steps, step, words);
}

// Up to N tiles (a short group repeats its last tile) to their blocks;
// start (level 2, optional) gets each tile's fields, steps and exact error.
inline void FitTiles(const uint32_t* pixels, int tiles, int level, bool threeColour, bool punchThrough,
                     ColourLevelBlock* out, ColourLevelStart* start = nullptr) {
    Group group;
    if (tiles >= N) {
        L::SpreadTileBytes(pixels, group.channel);
    } else {
        uint32_t padded[16 * N];
        for (int t = 0; t < N; ++t)
            for (int k = 0; k < 16; ++k) padded[16 * t + k] = pixels[16 * (t < tiles ? t : tiles - 1) + k];
        L::SpreadTileBytes(padded, group.channel);
    }
    uint32_t served[N];
    alignas(64) float mustThree[N];
    bool anyThree = false;
    for (int t = 0; t < N; ++t) {
        served[t] = 0xFFFF;
        mustThree[t] = 0.0f;
    }
    if (punchThrough) {
        const L zero = L::Zero(), one = L::Set1(1.0f), opaque = L::Set1(127.5f);
        for (int k = 0; k < 16; ++k) {
            const auto kept = L::Load(group.channel[3] + k * N) > opaque;
            Select(kept, one, zero).Store(group.weight + k * N);
            const int bits = MoveMask(kept);
            if (bits == (1 << N) - 1) continue;
            anyThree = true;
            for (int t = 0; t < N; ++t)
                if ((bits >> t & 1) == 0) served[t] &= ~(1u << k);
        }
        for (int t = 0; t < N; ++t) mustThree[t] = served[t] != 0xFFFF ? 1.0f : 0.0f;
    } else {
        const L one = L::Set1(1.0f);
        for (int k = 0; k < 16; ++k) one.Store(group.weight + k * N);
    }
    const bool tryThree = threeColour;
    alignas(64) float words[4 * N];
    alignas(64) float lanesStart[8 * N];
    float* const startLanes = start != nullptr && level == 2 ? lanesStart : nullptr;
    // Groups with no tile that leaves texels out run without weights (the
    // same bits).
    if (anyThree) FitGroupLanes<true>(group, level, tryThree, anyThree, mustThree, words, startLanes);
    else FitGroupLanes<false>(group, level, tryThree, anyThree, mustThree, words, startLanes);
    if (startLanes != nullptr)
        for (int t = 0; t < tiles && t < N; ++t) {
            ColourLevelStart& st = start[t];
            for (int c = 0; c < 3; ++c) {
                st.field[0][c] = static_cast<int32_t>(startLanes[c * N + t]);
                st.field[1][c] = static_cast<int32_t>(startLanes[(3 + c) * N + t]);
            }
            st.steps = static_cast<int32_t>(startLanes[6 * N + t]);
            st.error = static_cast<uint32_t>(startLanes[7 * N + t]);
            st.served = served[t];
        }
    for (int t = 0; t < tiles && t < N; ++t) {
        if (served[t] == 0) {
            // Nothing to show: transparent black throughout.
            out[t] = {0, 0, 0xFFFFFFFFu};
            continue;
        }
        out[t].colour0 = static_cast<uint32_t>(words[t]);
        out[t].colour1 = static_cast<uint32_t>(words[N + t]);
        out[t].indices = static_cast<uint32_t>(words[2 * N + t]) | static_cast<uint32_t>(words[3 * N + t]) << 16;
    }
}

}  // namespace fit
