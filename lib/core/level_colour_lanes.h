// The lane kernel of the fast colour levels: whole tiles side by side, one
// tile a lane, so that no step ever sums across lanes. Written once over the
// lane type L (four lanes today); every operation is one IEEE
// single-precision operation per lane, so any lane type with these
// operations gives the same bits lane for lane.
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

// The principal axis by three power steps from the covariance column of the
// largest variance, then the two texels with the lowest and highest
// projection as the ends. A lane without a weighted texel gives zeros; one
// whose texels are all alike gives that colour twice.
template <class L>
ColourLaneLine<L> FindColourAxisEnds(const ColourLaneGroup<L>& group) {
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero();
    L total = zero, sum[3] = {zero, zero, zero};
    for (int k = 0; k < 16; ++k) {
        const L w = L::Load(group.weight + k * N);
        total = total + w;
        for (int c = 0; c < 3; ++c) sum[c] = sum[c] + w * L::Load(group.channel[c] + k * N);
    }
    const L scale = L::Set1(1.0f) / Max(total, L::Set1(1.0f));
    L mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = sum[c] * scale;
    // Covariance: bb, bg, br, gg, gr, rr.
    L cov[6] = {zero, zero, zero, zero, zero, zero};
    for (int k = 0; k < 16; ++k) {
        const L w = L::Load(group.weight + k * N);
        L d[3];
        for (int c = 0; c < 3; ++c) d[c] = L::Load(group.channel[c] + k * N) - mean[c];
        const L wb = w * d[0], wg = w * d[1];
        cov[0] = cov[0] + wb * d[0];
        cov[1] = cov[1] + wb * d[1];
        cov[2] = cov[2] + wb * d[2];
        cov[3] = cov[3] + wg * d[1];
        cov[4] = cov[4] + wg * d[2];
        cov[5] = cov[5] + (w * d[2]) * d[2];
    }
    L v[3] = {cov[0], cov[1], cov[2]};
    const auto greenWider = cov[3] > cov[0];
    for (int c = 0; c < 3; ++c) v[c] = Select(greenWider, (c == 0 ? cov[1] : (c == 1 ? cov[3] : cov[4])), v[c]);
    const auto redWider = cov[5] > Max(cov[0], cov[3]);
    for (int c = 0; c < 3; ++c) v[c] = Select(redWider, (c == 0 ? cov[2] : (c == 1 ? cov[4] : cov[5])), v[c]);
    for (int step = 0; step < 3; ++step) {
        const L b = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
        const L g = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
        const L r = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
        // Keep the vector in range: the largest magnitude of the three.
        const L size = Max(Max(Max(b, zero - b), Max(g, zero - g)), Max(r, zero - r));
        const L inverse = L::Set1(1.0f) / Max(size, L::Set1(1e-30f));
        v[0] = b * inverse;
        v[1] = g * inverse;
        v[2] = r * inverse;
    }
    ColourLaneLine<L> line;
    L low = L::Set1(3.0e38f), high = L::Set1(-3.0e38f);
    for (int c = 0; c < 3; ++c) line.end0[c] = line.end1[c] = line.ax[c] = line.bx[c] = zero;
    line.aa = line.bb = line.ab = line.solved = zero;
    for (int k = 0; k < 16; ++k) {
        const auto used = L::Load(group.weight + k * N) > zero;
        L x[3];
        for (int c = 0; c < 3; ++c) x[c] = L::Load(group.channel[c] + k * N);
        const L p = (x[0] - mean[0]) * v[0] + (x[1] - mean[1]) * v[1] + (x[2] - mean[2]) * v[2];
        const auto lower = used & (p < low);
        const auto higher = used & (p > high);
        low = Select(lower, p, low);
        high = Select(higher, p, high);
        for (int c = 0; c < 3; ++c) {
            line.end0[c] = Select(lower, x[c], line.end0[c]);
            line.end1[c] = Select(higher, x[c], line.end1[c]);
        }
    }
    return line;
}

// Least-squares passes: each texel takes the nearest of steps + 1 evenly
// spaced points between the ends by its projection, then the ends are
// solved for those steps (kept where every texel took the same step). The
// sums of the solve are sums of small whole numbers times the values, so
// for whole-number values they are exact.
template <class L, int kSteps>
void FitColourLeastSquares(const ColourLaneGroup<L>& group, ColourLaneLine<L>& line, int passes) {
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero(), steps = L::Set1(static_cast<float>(kSteps));
    const L top = L::Set1(255.0f);
    for (int pass = 0; pass < passes; ++pass) {
        L d[3];
        for (int c = 0; c < 3; ++c) d[c] = line.end1[c] - line.end0[c];
        const L length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const L scale = steps / Max(length, L::Set1(1e-6f));
        L aa = zero, bb = zero, ab = zero, ax[3] = {zero, zero, zero}, bx[3] = {zero, zero, zero};
        for (int k = 0; k < 16; ++k) {
            const L w = L::Load(group.weight + k * N);
            L x[3];
            for (int c = 0; c < 3; ++c) x[c] = L::Load(group.channel[c] + k * N);
            const L t = ((x[0] - line.end0[0]) * d[0] + (x[1] - line.end0[1]) * d[1] + (x[2] - line.end0[2]) * d[2]) *
                        scale;
            const L beta = Clamp(RoundHalfEven(t), zero, steps);
            const L alpha = steps - beta;
            const L wa = w * alpha, wb = w * beta;
            aa = aa + wa * alpha;
            bb = bb + wb * beta;
            ab = ab + wa * beta;
            for (int c = 0; c < 3; ++c) {
                ax[c] = ax[c] + wa * x[c];
                bx[c] = bx[c] + wb * x[c];
            }
        }
        // Whole sums: a determinant that is not zero is at least 1.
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
}

// One least-squares solve of the ends for given steps (0..kSteps) of every
// texel; ends kept in lanes where every texel has the same step.
template <class L, int kSteps>
void SolveColourEnds(const ColourLaneGroup<L>& group, const L* step, ColourLaneLine<L>& line) {
    constexpr int N = kLaneCount<L>;
    const L zero = L::Zero(), steps = L::Set1(static_cast<float>(kSteps));
    const L top = L::Set1(255.0f);
    L aa = zero, bb = zero, ab = zero, ax[3] = {zero, zero, zero}, bx[3] = {zero, zero, zero};
    for (int k = 0; k < 16; ++k) {
        const L w = L::Load(group.weight + k * N);
        const L beta = step[k];
        const L alpha = steps - beta;
        const L wa = w * alpha, wb = w * beta;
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
// q >> 4) for 6.
template <class L>
L ExpandField(L q, int c) {
    return c == 1 ? q * L::Set1(4.0f) + Floor(q * L::Set1(0.0625f)) : q * L::Set1(8.0f) + Floor(q * L::Set1(0.25f));
}

// Quantises the ends to the 5:6:5 grid and gives every texel a step: the
// nearest decoded palette entry (lowest step on a tie; the error then comes
// with it), or, with nearest false, its projection on the decoded ends
// rounded (no error).
template <class L, int kSteps>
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
        const L low0 = Clamp(Floor(line.end0[c] * scale), zero, fieldTop);
        const L low1 = Clamp(Floor(line.end1[c] * scale), zero, fieldTop);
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
            palette[1][c] = Floor((twice0 + e1[c] + one) * L::Set1(kThird));
            palette[kSteps - 1][c] = Floor((e0[c] + twice1 + one) * L::Set1(kThird));
        } else {
            palette[1][c] = Floor((e0[c] + e1[c]) * L::Set1(0.5f));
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
        fit.error = fit.error + L::Load(group.weight + k * N) * best;
    }
    return fit;
}

}  // namespace level
}  // namespace texcodec
