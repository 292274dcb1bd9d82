// The lane kernel of the starts of colour levels 3 and 4: whole tiles side
// by side, one tile a lane, so that no step ever sums across lanes. Written
// over the lane type L (four lanes); every operation is one IEEE
// single-precision operation per lane, so any lane type with these
// operations gives the same bits lane for lane. Levels 1 and 2 have a lane
// fit of their own at every width (level_colour_fit-inl.h).
//
// Layout of a group of N tiles (N = lanes of L): value k of lane t at
// [k * N + t]. Colours are blue, green, red on the 0..255 scale; weights are
// 1 for a texel the fit must serve and 0 for one it may ignore.
#pragma once

#include <cstdint>

namespace texcodec {
namespace level {

template <class L>
constexpr int kLaneCount = static_cast<int>(sizeof(L) / sizeof(float));

// The grid of each channel (blue, green, red): values per unit of 0..255 and
// the field's largest value.
constexpr float kFieldScale[3] = {31.0f / 255.0f, 63.0f / 255.0f, 31.0f / 255.0f};
constexpr float kFieldTop[3] = {31.0f, 63.0f, 31.0f};
// x * kThird floors to x / 3 for every whole x below 2^11: the float is just
// above a third.
constexpr float kThird = 0x1.555556p-2f;

template <class L>
struct ColourLaneGroup {
    const float* channel[3];  // blue, green, red
    const float* weight;
};

// The ends of a line and, after a least-squares solve, the sums it used
// (solved: 1 in lanes where the solve took place, else 0).
template <class L>
struct ColourLaneLine {
    L end0[3], end1[3];  // blue, green, red of the two ends, 0..255
    L aa, bb, ab, ax[3], bx[3];
    L solved;
};

// The quantised outcome of a fit: the fields of both endpoints (5, 6, 5
// bits, blue, green, red, endpoint 0 first), each texel's step along the
// line from endpoint 0 (0..steps) and the weighted squared error of the
// decoded palette (whole numbers, exact; only when the fit was asked for it).
template <class L>
struct ColourLaneFit {
    L field0[3], field1[3];
    L step[16];
    L error;
};

template <class L>
inline L Clamp(L x, L lo, L hi) {
    return Min(Max(x, lo), hi);
}

// w x, or x itself for groups without weights (every weight 1, where w x is
// x exactly): the routines below take kWeighted false for tiles that serve
// every texel, with the same bits and less work.
template <bool kWeighted, class L>
inline L Weigh(L w, L x) {
    if constexpr (kWeighted) return w * x;
    else return x;
}

template <bool kWeighted, class L>
inline L WeightOf(const ColourLaneGroup<L>& group, int k) {
    if constexpr (kWeighted) return L::Load(group.weight + k * kLaneCount<L>);
    else return L::Set1(1.0f);
}

// Level 1's whole line in one sweep of moments: the covariance from raw
// sums, the principal axis by three power steps from the column of the
// largest variance, every texel's projection on it, its step from where the
// projection falls between the lowest and the highest, and the ends solved by
// least squares for those steps (both at the mean where every texel has the
// same step). The sums for QuantiseColourLine come with it.
template <class L, int kSteps, bool kWeighted = true>
ColourLaneLine<L> FitColourAxisLine(const ColourLaneGroup<L>& group) {
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero(), one = L::Set1(1.0f), steps = L::Set1(static_cast<float>(kSteps));
    L total = zero, sum[3] = {zero, zero, zero}, m[6] = {zero, zero, zero, zero, zero, zero};
    for (int k = 0; k < 16; ++k) {
        const L w = WeightOf<kWeighted>(group, k);
        const L b = L::Load(group.channel[0] + k * N), g = L::Load(group.channel[1] + k * N),
                r = L::Load(group.channel[2] + k * N);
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
    L mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = sum[c] * inverse;
    const L cov[6] = {m[0] - sum[0] * mean[0], m[1] - sum[0] * mean[1], m[2] - sum[0] * mean[2],
                      m[3] - sum[1] * mean[1], m[4] - sum[1] * mean[2], m[5] - sum[2] * mean[2]};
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
    L p[16];
    L low = L::Set1(3.0e38f), high = L::Set1(-3.0e38f);
    for (int k = 0; k < 16; ++k) {
        p[k] = L::Load(group.channel[0] + k * N) * v[0] + L::Load(group.channel[1] + k * N) * v[1] +
               L::Load(group.channel[2] + k * N) * v[2];
        if constexpr (kWeighted) {
            const auto used = L::Load(group.weight + k * N) > zero;
            low = Select(used, Min(low, p[k]), low);
            high = Select(used, Max(high, p[k]), high);
        } else {
            low = Min(low, p[k]);
            high = Max(high, p[k]);
        }
    }
    const L scale = steps / Max(high - low, L::Set1(1e-20f));
    L sb = zero, sbb = zero, sbx[3] = {zero, zero, zero};
    for (int k = 0; k < 16; ++k) {
        const L w = WeightOf<kWeighted>(group, k);
        const L beta = Clamp(RoundHalfEven((p[k] - low) * scale), zero, steps);
        const L wb = Weigh<kWeighted>(w, beta);
        sb = sb + wb;
        sbb = sbb + wb * beta;
        for (int c = 0; c < 3; ++c) sbx[c] = sbx[c] + wb * L::Load(group.channel[c] + k * N);
    }
    ColourLaneLine<L> line;
    // With alpha = steps - beta: the sums of the solve from those of beta.
    line.bb = sbb;
    line.ab = steps * sb - sbb;
    line.aa = steps * steps * total - (steps + steps) * sb + sbb;
    const L det = line.aa * line.bb - line.ab * line.ab;
    const auto solvable = det > L::Set1(0.5f);
    const L factor = steps / Max(det, one);
    const L top = L::Set1(255.0f);
    for (int c = 0; c < 3; ++c) {
        line.ax[c] = steps * sum[c] - sbx[c];
        line.bx[c] = sbx[c];
        const L e0 = Clamp((line.ax[c] * line.bb - line.bx[c] * line.ab) * factor, zero, top);
        const L e1 = Clamp((line.bx[c] * line.aa - line.ax[c] * line.ab) * factor, zero, top);
        line.end0[c] = Select(solvable, e0, mean[c]);
        line.end1[c] = Select(solvable, e1, mean[c]);
    }
    line.solved = Select(solvable, one, zero);
    return line;
}

// Each texel's step by its projection on the line between the ends,
// rounded and kept within 0..kSteps (0 everywhere for ends that coincide).
template <class L, int kSteps>
void ProjectColourSteps(const ColourLaneGroup<L>& group, const ColourLaneLine<L>& line, L* step) {
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero(), steps = L::Set1(static_cast<float>(kSteps));
    L d[3];
    for (int c = 0; c < 3; ++c) d[c] = line.end1[c] - line.end0[c];
    const L scale = steps / Max(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], L::Set1(1e-6f));
    for (int k = 0; k < 16; ++k) {
        L t = zero;
        for (int c = 0; c < 3; ++c) t = t + (L::Load(group.channel[c] + k * N) - line.end0[c]) * d[c];
        step[k] = Clamp(RoundHalfEven(t * scale), zero, steps);
    }
}

// One least-squares solve of the ends for given steps (0..kSteps) of every
// texel; ends kept in lanes where every texel has the same step.
template <class L, int kSteps, bool kWeighted = true>
void SolveColourEnds(const ColourLaneGroup<L>& group, const L* step, ColourLaneLine<L>& line) {
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero(), steps = L::Set1(static_cast<float>(kSteps));
    const L top = L::Set1(255.0f);
    L aa = zero, bb = zero, ab = zero, ax[3] = {zero, zero, zero}, bx[3] = {zero, zero, zero};
    for (int k = 0; k < 16; ++k) {
        const L w = WeightOf<kWeighted>(group, k);
        const L beta = step[k];
        const L alpha = steps - beta;
        const L wa = Weigh<kWeighted>(w, alpha), wb = Weigh<kWeighted>(w, beta);
        aa = aa + wa * alpha;
        bb = bb + wb * beta;
        ab = ab + wa * beta;
        for (int c = 0; c < 3; ++c) {
            const L x = L::Load(group.channel[c] + k * N);
            ax[c] = ax[c] + wa * x;
            bx[c] = bx[c] + wb * x;
        }
    }
    const L det = aa * bb - ab * ab;
    const auto solvable = det > L::Set1(0.5f);
    const L factor = steps / Max(det, L::Set1(1.0f));
    for (int c = 0; c < 3; ++c) {
        const L e0 = Clamp((ax[c] * bb - bx[c] * ab) * factor, zero, top);
        const L e1 = Clamp((bx[c] * aa - ax[c] * ab) * factor, zero, top);
        line.end0[c] = Select(solvable, e0, line.end0[c]);
        line.end1[c] = Select(solvable, e1, line.end1[c]);
        line.ax[c] = ax[c];
        line.bx[c] = bx[c];
    }
    line.aa = aa;
    line.bb = bb;
    line.ab = ab;
    line.solved = Select(solvable, L::Set1(1.0f), zero);
}

// The decoder's widening of a field: (q << 3 | q >> 2) for 5 bits, (q << 2 |
// q >> 4) for 6. Fields are whole and not negative, so truncation floors.
template <class L>
inline L ExpandField(L q, int c) {
    return c == 1 ? q * L::Set1(4.0f) + Truncate(q * L::Set1(0.0625f))
                  : q * L::Set1(8.0f) + Truncate(q * L::Set1(0.25f));
}

// Quantises the ends to the 5:6:5 grid and gives every texel a step: the
// nearest decoded palette entry (lowest step on a tie; the error then comes
// with it), or, with nearest false, its projection on the decoded ends
// rounded (no error).
template <class L, int kSteps, bool kWeighted = true>
ColourLaneFit<L> QuantiseColourLine(const ColourLaneGroup<L>& group, const ColourLaneLine<L>& line, bool nearest) {
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero(), one = L::Set1(1.0f);
    ColourLaneFit<L> fit;
    L e0[3], e1[3];
    // Where the ends come from a solve, each channel's pair of fields is the
    // one of the four ways of rounding down or up whose decoded ends serve
    // the solve's codes best: with the codes fixed the error splits by
    // channel and is aa E0^2 + bb E1^2 + 2 ab E0 E1 - 2 s (ax E0 + bx E1)
    // plus a constant. Elsewhere the fields are rounded to the nearest.
    const auto solved = line.solved > L::Set1(0.5f);
    const L twoSteps = L::Set1(2.0f * static_cast<float>(kSteps));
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
        for (int i = 0; i < 2; ++i) {
            const L x0 = ExpandField(options0[i], c);
            for (int j = 0; j < 2; ++j) {
                const L x1 = ExpandField(options1[j], c);
                const L cost = line.aa * x0 * x0 + line.bb * x1 * x1 + (line.ab + line.ab) * x0 * x1 -
                               twoSteps * (line.ax[c] * x0 + line.bx[c] * x1);
                const auto lower = cost < best;
                best = Select(lower, cost, best);
                pick0 = Select(lower, options0[i], pick0);
                pick1 = Select(lower, options1[j], pick1);
            }
        }
        fit.field0[c] = Select(solved, pick0, near0);
        fit.field1[c] = Select(solved, pick1, near1);
        e0[c] = ExpandField(fit.field0[c], c);
        e1[c] = ExpandField(fit.field1[c], c);
    }
    fit.error = zero;
    if (!nearest) {
        const L steps = L::Set1(static_cast<float>(kSteps));
        L d[3];
        for (int c = 0; c < 3; ++c) d[c] = e1[c] - e0[c];
        const L scale = steps / Max(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], one);
        for (int k = 0; k < 16; ++k) {
            L t = zero;
            for (int c = 0; c < 3; ++c) t = t + (L::Load(group.channel[c] + k * N) - e0[c]) * d[c];
            fit.step[k] = Clamp(RoundHalfEven(t * scale), zero, steps);
        }
        return fit;
    }
    // Palette in line order: endpoint 0, the interpolated entries, endpoint 1.
    L palette[kSteps + 1][3];
    for (int c = 0; c < 3; ++c) {
        palette[0][c] = e0[c];
        palette[kSteps][c] = e1[c];
        if (kSteps == 3) {
            const L twice0 = e0[c] + e0[c], twice1 = e1[c] + e1[c];
            palette[1][c] = Truncate((twice0 + e1[c] + one) * L::Set1(kThird));
            palette[kSteps - 1][c] = Truncate((e0[c] + twice1 + one) * L::Set1(kThird));
        } else {
            palette[1][c] = Truncate((e0[c] + e1[c]) * L::Set1(0.5f));
        }
    }
    for (int k = 0; k < 16; ++k) {
        L x[3];
        for (int c = 0; c < 3; ++c) x[c] = L::Load(group.channel[c] + k * N);
        L best = L::Set1(3.0e38f), step = zero;
        for (int i = 0; i <= kSteps; ++i) {
            L dist = zero;
            for (int c = 0; c < 3; ++c) {
                const L d = x[c] - palette[i][c];
                dist = dist + d * d;
            }
            const auto closer = dist < best;
            best = Select(closer, dist, best);
            step = Select(closer, L::Set1(static_cast<float>(i)), step);
        }
        fit.step[k] = step;
        fit.error = fit.error + Weigh<kWeighted>(WeightOf<kWeighted>(group, k), best);
    }
    return fit;
}

}  // namespace level
}  // namespace texcodec

namespace texcodec {
namespace level {

// The words of the blocks of a fit, in lanes: colour0 and colour1 as 5:6:5
// values and the index word as two halves of eight texels (each code times
// its power of four, whole numbers below 2^16, so exact). Block order: four
// colours put the greater word first, three the smaller, reversing the
// steps; equal words give every code 0, and in three colours the texels of
// weight 0 take code 3.
template <class L, int kSteps>
void PackColourLanes(const ColourLaneGroup<L>& group, const ColourLaneFit<L>& fit, L* colour0, L* colour1, L* low,
                     L* high) {
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero(), one = L::Set1(1.0f), steps = L::Set1(static_cast<float>(kSteps));
    const L w0 = fit.field0[2] * L::Set1(2048.0f) + fit.field0[1] * L::Set1(32.0f) + fit.field0[0];
    const L w1 = fit.field1[2] * L::Set1(2048.0f) + fit.field1[1] * L::Set1(32.0f) + fit.field1[0];
    const auto reversed = kSteps == 3 ? w0 < w1 : w0 > w1;
    const auto equal = w0 == w1;
    *colour0 = Select(reversed, w1, w0);
    *colour1 = Select(reversed, w0, w1);
    L half[2] = {zero, zero};
    float power = 1.0f;
    for (int k = 0; k < 16; ++k) {
        const L s = Select(reversed, steps - fit.step[k], fit.step[k]);
        L code;
        if (kSteps == 3) {
            // Steps 0, 1, 2, 3 are codes 0, 2, 3, 1.
            code = Select(s == steps, one, Select(s == zero, zero, s + one));
        } else {
            // Steps 0, 1, 2 are codes 0, 2, 1.
            code = Select(s == one, L::Set1(2.0f), Select(s == steps, one, zero));
        }
        code = Select(equal, zero, code);
        if (kSteps == 2) code = Select(L::Load(group.weight + k * N) > zero, code, L::Set1(3.0f));
        half[k / 8] = half[k / 8] + code * L::Set1(power);
        power = k % 8 == 7 ? 1.0f : power * 4.0f;
    }
    *low = half[0];
    *high = half[1];
}

}  // namespace level
}  // namespace texcodec
