// The text of the eight-mode block search over the lane type Lanes of the
// namespace that includes it: the index choices (the nearer of two entries
// with the fastest level's, bc7_nearest-inl.h), line fits, least squares,
// the joint-index and split-mode fits and the level searches of opaque tiles
// and tiles with alpha. No include guard: included once per instance by
// bc7_search.cpp (four, eight and sixteen lanes), and nowhere else.
//
// A tile's 16 texels fill 16 / Lanes::kLanes registers per channel (one on
// sixteen lanes). Every lane does the same IEEE operations in the same order
// at every width, and every sum across lanes is of whole numbers below 2^24
// (exact in any order), so each instance gives the same fields.

using L = Lanes;

#include "core/bc7_nearest-inl.h"

// A palette: entry k of channel c of subset s is value[s][c][k].
struct Palette {
    float value[3][4][16];
};

// For the 16 texels (channel c of texel k at channel[c][k], subset of texel k
// at subset[k] as 0.0, 1.0 or 2.0), the palette entry of entries nearest
// each texel over the C channels, the first of equals: its number to
// index[k], its squared error to error[k]. With kPenalty, channel
// penaltyChannel of a texel whose keep[k] is above 0 must match the entry
// exactly, or kAlphaPenalty is added.
template <class L, int C, int S, bool kPenalty>
void ChooseIndices(const float* const* channel, const float* subset, const Palette& palette, int entries,
                   int penaltyChannel, const float* keep, uint8_t* index, float* error) {
    constexpr int W = L::kLanes;
    constexpr int G = 16 / W;
    using Mask = decltype(std::declval<L>() < std::declval<L>());
    L x[G][C];
    Mask in1[G], in2[G], kept[G];
    L best[G], bestIndex[G];
    for (int g = 0; g < G; ++g) {
        for (int c = 0; c < C; ++c) x[g][c] = L::Load(channel[c] + W * g);
        if (S > 1) in1[g] = L::Load(subset + W * g) == L::Set1(1.0f);
        if (S > 2) in2[g] = L::Load(subset + W * g) == L::Set1(2.0f);
        if (kPenalty) kept[g] = L::Load(keep + W * g) > L::Zero();
        best[g] = L::Set1(3.0e38f);
        bestIndex[g] = L::Zero();
    }
    for (int k = 0; k < entries; ++k) {
        L p[S][C];
        for (int s = 0; s < S; ++s)
            for (int c = 0; c < C; ++c) p[s][c] = L::Set1(palette.value[s][c][k]);
        const L number = L::Set1(static_cast<float>(k));
        for (int g = 0; g < G; ++g) {
            L e = L::Zero();
            for (int c = 0; c < C; ++c) {
                L v = p[0][c];
                if (S > 1) v = Select(in1[g], p[1][c], v);
                if (S > 2) v = Select(in2[g], p[2][c], v);
                const L d = v - x[g][c];
                e = e + d * d;
                if (kPenalty && c == penaltyChannel)
                    e = e + Select(kept[g] & ((v < x[g][c]) | (v > x[g][c])), L::Set1(kAlphaPenalty), L::Zero());
            }
            const Mask better = e < best[g];
            best[g] = Select(better, e, best[g]);
            bestIndex[g] = Select(better, number, bestIndex[g]);
        }
    }
    for (int g = 0; g < G; ++g) {
        float numbers[W];
        bestIndex[g].Store(numbers);
        best[g].Store(error + W * g);
        for (int i = 0; i < W; ++i) index[W * g + i] = static_cast<uint8_t>(numbers[i]);
    }
}

// The index of each texel's projection onto its subset's float line from
// end[s][0] to end[s][1], rounded (halves up) and clamped to 0..last, as a
// whole number in a float: the first guess of a fit, before any palette.
template <class L, int C, int S>
void ProjectIndices(const float* const* channel, const float* subset, const float (*end)[2][4], float last, float* index) {
    constexpr int W = L::kLanes;
    constexpr int G = 16 / W;
    float scale[S];
    LineScales<C, S>(end, last, scale);
    for (int g = 0; g < G; ++g) {
        L e0[C], d[C], k = L::Set1(scale[0]);
        for (int c = 0; c < C; ++c) {
            e0[c] = L::Set1(end[0][0][c]);
            d[c] = L::Set1(end[0][1][c] - end[0][0][c]);
        }
        for (int s = 1; s < S; ++s) {
            const auto in = L::Load(subset + W * g) == L::Set1(static_cast<float>(s));
            for (int c = 0; c < C; ++c) {
                e0[c] = Select(in, L::Set1(end[s][0][c]), e0[c]);
                d[c] = Select(in, L::Set1(end[s][1][c] - end[s][0][c]), d[c]);
            }
            k = Select(in, L::Set1(scale[s]), k);
        }
        L t = L::Zero();
        for (int c = 0; c < C; ++c) t = t + (L::Load(channel[c] + W * g) - e0[c]) * d[c];
        const L f = Min(Max(t * k + L::Set1(0.5f), L::Zero()), L::Set1(last));
        Truncate(f).Store(index + W * g);
    }
}



// For each of S subsets (texel k in subset[k], as 0.0, 1.0, 2.0), two float
// endpoints of C channels along the principal axis of its texels: the sums
// and products over the subset in lanes (whole numbers below 2^24, exact in
// any order), the mean and covariance, four steps of the power method from
// the column of the channel that varies most, then the extreme projections
// (lane minimum and maximum, exact in any order).
template <class L, int C, int S, bool kSquared>
void LineFits(const float* const* channel, const float* subset, float (*end)[2][4]) {
    constexpr int W = L::kLanes, G = 16 / W;
    using Mask = decltype(L() < L());
    L x[G][C];
    Mask in[S][G];
    for (int g = 0; g < G; ++g) {
        for (int c = 0; c < C; ++c) x[g][c] = L::Load(channel[c] + W * g);
        for (int s = 0; s < S; ++s) in[s][g] = L::Load(subset + W * g) == L::Set1(static_cast<float>(s));
    }
    // Each step runs over every subset before the next step, so that the
    // subsets' chains of dependent operations overlap; every subset sees the
    // same operations in the same order as alone.
    // Per subset: the count, the C sums and the C(C+1)/2 products, summed
    // across the lanes together.
    constexpr int P = 1 + C + C * (C + 1) / 2;
    L moments[S][P];
#pragma GCC unroll 3
    for (int s = 0; s < S; ++s) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            L v[P];
            v[0] = Select(in[s][g], L::Set1(1.0f), L::Zero());
#pragma GCC unroll 4
            for (int a = 0; a < C; ++a) v[1 + a] = Select(in[s][g], x[g][a], L::Zero());
            int q = 1 + C;
#pragma GCC unroll 4
            for (int a = 0; a < C; ++a)
#pragma GCC unroll 4
                for (int b = a; b < C; ++b, ++q) v[q] = v[1 + a] * x[g][b];
#pragma GCC unroll 15
            for (int r = 0; r < P; ++r) moments[s][r] = g == 0 ? v[r] : moments[s][r] + v[r];
        }
    }
    float totals[S][P];
    lanes::StoreExactSums(moments[0], S * P, totals[0]);
    float mean[S][C], cov[S][C][C];
    for (int s = 0; s < S; ++s) {
        const float n = totals[s][0];
        const float* sum = totals[s] + 1;
        for (int a = 0; a < C; ++a) mean[s][a] = sum[a] / n;
        int q = 1 + C;
        for (int a = 0; a < C; ++a) {
            for (int b = a; b < C; ++b, ++q) {
                cov[s][a][b] = totals[s][q] - sum[a] * sum[b] / n;
                cov[s][b][a] = cov[s][a][b];
            }
        }
    }
    float axis[S][C];
    bool moving[S];
    for (int s = 0; s < S; ++s) {
        int widest = 0;
        for (int c = 1; c < C; ++c)
            if (cov[s][c][c] > cov[s][widest][widest]) widest = c;
        for (int c = 0; c < C; ++c) axis[s][c] = cov[s][c][widest];
        moving[s] = true;
    }
    if (kSquared) {
        // The four steps as the fourth power of the covariance applied to
        // the column: its square, scaled by 1 / (its largest magnitude),
        // squared again, then times the column. Fewer dependent operations
        // than four steps in turn; the direction differs only by rounding.
        for (int s = 0; s < S; ++s) {
            float square[C][C], largest = 0.0f;
            for (int a = 0; a < C; ++a) {
                for (int b = 0; b < C; ++b) {
                    float v = 0.0f;
                    for (int k = 0; k < C; ++k) v = v + cov[s][a][k] * cov[s][k][b];
                    square[a][b] = v;
                    const float magnitude = v < 0.0f ? -v : v;
                    if (magnitude > largest) largest = magnitude;
                }
            }
            if (!(largest > 0.0f)) continue;
            const float scale = 1.0f / largest;
            for (int a = 0; a < C; ++a)
                for (int b = 0; b < C; ++b) square[a][b] = square[a][b] * scale;
            float half[C];
            for (int a = 0; a < C; ++a) {
                float v = 0.0f;
                for (int b = 0; b < C; ++b) v = v + square[a][b] * axis[s][b];
                half[a] = v;
            }
            for (int a = 0; a < C; ++a) {
                float v = 0.0f;
                for (int b = 0; b < C; ++b) v = v + square[a][b] * half[b];
                axis[s][a] = v;
            }
        }
    }
    for (int step = 0; step < (kSquared ? 0 : 4); ++step) {
        for (int s = 0; s < S; ++s) {
            if (!moving[s]) continue;
            float next[C], largest = 0.0f;
            for (int a = 0; a < C; ++a) {
                float v = 0.0f;
                for (int b = 0; b < C; ++b) v = v + cov[s][a][b] * axis[s][b];
                next[a] = v;
                const float magnitude = v < 0.0f ? -v : v;
                if (magnitude > largest) largest = magnitude;
            }
            if (!(largest > 0.0f)) {
                moving[s] = false;
                continue;
            }
            const float scale = 1.0f / largest;
            for (int c = 0; c < C; ++c) axis[s][c] = next[c] * scale;
        }
    }
    for (int s = 0; s < S; ++s) {
        float length = 0.0f;
        for (int c = 0; c < C; ++c) length = length + axis[s][c] * axis[s][c];
        float low = 0.0f, high = 0.0f;
        if (length > 0.0f) {
            // The largest projection as the negated smallest of the negated
            // ones (exact).
            L lo = L::Set1(3.0e38f), negatedHi = L::Set1(3.0e38f);
            for (int g = 0; g < G; ++g) {
                L t = L::Zero();
                for (int c = 0; c < C; ++c) t = t + (x[g][c] - L::Set1(mean[s][c])) * L::Set1(axis[s][c]);
                lo = Min(lo, Select(in[s][g], t, L::Set1(3.0e38f)));
                negatedHi = Min(negatedHi, Select(in[s][g], L::Zero() - t, L::Set1(3.0e38f)));
            }
            low = SmallestLane(lo);
            high = -SmallestLane(negatedHi);
            low = low / length;
            high = high / length;
        }
        for (int c = 0; c < C; ++c) {
            end[s][0][c] = mean[s][c] + axis[s][c] * low;
            end[s][1][c] = mean[s][c] + axis[s][c] * high;
        }
    }
}

// The tile's colour sums: R, G, B at out[0..2], the products RR, RG, RB,
// GG, GB, BB at out[3..8] (whole numbers below 2^24, exact in any order).
inline void ColourSums(const Tile& tile, float* out) {
    constexpr int W = L::kLanes, G = 16 / W;
    L acc[9];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        const L r = L::Load(tile.x[0] + W * g), gr = L::Load(tile.x[1] + W * g), b = L::Load(tile.x[2] + W * g);
        const L v[9] = {r, gr, b, r * r, r * gr, r * b, gr * gr, gr * b, b * b};
#pragma GCC unroll 9
        for (int q = 0; q < 9; ++q) acc[q] = g == 0 ? v[q] : acc[q] + v[q];
    }
    lanes::StoreExactSums(acc, 9, out);
}

// The line residual of LineResidual for every shape of S subsets (2 or 3)
// at once, shapes side by side in lanes: each subset's sums (subset 0's as
// the tile's less the others'), covariance, three power steps from the
// column of the channel that varies most and the Rayleigh quotient, the
// same operations in every lane. Sums of whole numbers (exact); out[shape].
template <class L, int S>
void ShapeResiduals(const Tile& tile, const float* whole, float* out, float* outAlong) {
    constexpr int W = L::kLanes, G = 16 / W;
    const ShapeRows& rows = Rows();
    // Each texel's moments: R, G, B and the six products, moment[q][k].
    alignas(64) float moment[9][16];
    for (int g = 0; g < G; ++g) {
        const L r = L::Load(tile.x[0] + W * g), gr = L::Load(tile.x[1] + W * g), b = L::Load(tile.x[2] + W * g);
        const L v[9] = {r, gr, b, r * r, r * gr, r * b, gr * gr, gr * b, b * b};
        for (int q = 0; q < 9; ++q) v[q].Store(moment[q] + W * g);
    }
    for (int first = 0; first < 64; first += W) {
        L sum[3][10];
#pragma GCC unroll 2
        for (int s = 1; s < S; ++s) {
            L acc[10];
#pragma GCC unroll 10
            for (int q = 0; q < 10; ++q) acc[q] = L::Zero();
            acc[0] = L::Load(&rows.size[S - 2][s - 1][first]);
            for (int k = 0; k < 16; ++k) {
                const auto in = L::Load(&rows.in[S - 2][s - 1][k][first]) > L::Zero();
#pragma GCC unroll 9
                for (int q = 0; q < 9; ++q) acc[1 + q] = Select(in, acc[1 + q] + L::Set1(moment[q][k]), acc[1 + q]);
            }
#pragma GCC unroll 10
            for (int q = 0; q < 10; ++q) sum[s][q] = acc[q];
        }
        sum[0][0] = L::Set1(16.0f);
        for (int q = 0; q < 9; ++q) sum[0][1 + q] = L::Set1(whole[q]);
        for (int s = 1; s < S; ++s)
            for (int q = 0; q < 10; ++q) sum[0][q] = sum[0][q] - sum[s][q];
        L residual = L::Zero(), alongAll = L::Zero();
        for (int s = 0; s < S; ++s) {
            const L n = Max(sum[s][0], L::Set1(1.0f));
            const L* m = sum[s] + 1;
            // cov[0..5]: RR, RG, RB, GG, GB, BB.
            L cov[6];
            cov[0] = m[3] - m[0] * m[0] / n;
            cov[1] = m[4] - m[0] * m[1] / n;
            cov[2] = m[5] - m[0] * m[2] / n;
            cov[3] = m[6] - m[1] * m[1] / n;
            cov[4] = m[7] - m[1] * m[2] / n;
            cov[5] = m[8] - m[2] * m[2] / n;
            const L trace = cov[0] + cov[3] + cov[5];
            auto times = [&](const L* a, L* v) {
                v[0] = cov[0] * a[0] + cov[1] * a[1] + cov[2] * a[2];
                v[1] = cov[1] * a[0] + cov[3] * a[1] + cov[4] * a[2];
                v[2] = cov[2] * a[0] + cov[4] * a[1] + cov[5] * a[2];
            };
            // The column of the widest channel, the first of equals.
            const auto greenWider = cov[3] > cov[0];
            const L widest01 = Select(greenWider, cov[3], cov[0]);
            const auto blueWider = cov[5] > widest01;
            L axis[3];
            axis[0] = Select(blueWider, cov[2], Select(greenWider, cov[1], cov[0]));
            axis[1] = Select(blueWider, cov[4], Select(greenWider, cov[3], cov[1]));
            axis[2] = Select(blueWider, cov[5], Select(greenWider, cov[4], cov[2]));
            for (int step = 0; step < 3; ++step) {
                L next[3];
                times(axis, next);
                L largest = L::Zero();
                for (int c = 0; c < 3; ++c) largest = Max(largest, Max(next[c], L::Zero() - next[c]));
                const auto moving = largest > L::Zero();
                const L scale = L::Set1(1.0f) / Select(moving, largest, L::Set1(1.0f));
                for (int c = 0; c < 3; ++c) axis[c] = Select(moving, next[c] * scale, axis[c]);
            }
            L v[3];
            times(axis, v);
            const L spread = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
            const L length = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
            const auto some = length > L::Zero();
            const L along = Select(some, spread, L::Zero()) / Select(some, length, L::Set1(1.0f));
            const L left = trace - along;
            residual = residual + Max(left, L::Zero());
            alongAll = alongAll + along;
        }
        residual.Store(out + first);
        alongAll.Store(outAlong + first);
    }
}

// The count shapes of least residual among the 64, the lower number first
// among equals, in that order into out (residual is left with +inf at each).
inline int LeastResiduals(float* residual, int count, int* out) {
    constexpr int W = L::kLanes;
    for (int n = 0; n < count; ++n) {
        L low = L::Load(residual);
        for (int i = W; i < 64; i += W) low = Min(low, L::Load(residual + i));
        const float least = SmallestLane(low);
        int shape = 0;
        for (int i = 0; i < 64; i += W) {
            const int hits = MoveMask(L::Load(residual + i) == L::Set1(least));
            if (hits != 0) {
                shape = i + __builtin_ctz(static_cast<unsigned>(hits));
                break;
            }
        }
        out[n] = shape;
        residual[shape] = 3.0e38f;
    }
    return count;
}

// The least-squares endpoints of every subset at once (texel k in subset[k],
// as 0.0, 1.0, 2.0): the same sums as LeastSquares, of whole numbers below
// 2^24 in lanes (exact in any order), subset 0's as the whole tile's less
// the others', then the same solve. valid[s] is false where every texel of
// subset s has one weight (its endpoints are left alone).
template <class L, int C, int S>
void LeastSquaresAll(const float* const* channel, const float* subset, const uint8_t* index, int indexBits,
                     float (*end)[2][4], bool* valid) {
    constexpr int W = L::kLanes, G = 16 / W, Q = 3 + 2 * C;
    alignas(16) float weight[16];
    for (int k = 0; k < 16; ++k) weight[k] = static_cast<float>(bc7::kWeights[indexBits - 2][index[k]]);
    L sums[S][Q];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        const L t = L::Load(weight + W * g), u = L::Set1(64.0f) - t;
        L v[Q];
        v[0] = u * u;
        v[1] = u * t;
        v[2] = t * t;
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            const L x = L::Load(channel[c] + W * g);
            v[3 + c] = u * x;
            v[3 + C + c] = t * x;
        }
#pragma GCC unroll 11
        for (int q = 0; q < Q; ++q) sums[0][q] = g == 0 ? v[q] : sums[0][q] + v[q];
#pragma GCC unroll 2
        for (int s = 1; s < S; ++s) {
            const auto in = L::Load(subset + W * g) == L::Set1(static_cast<float>(s));
#pragma GCC unroll 11
            for (int q = 0; q < Q; ++q) sums[s][q] = g == 0 ? Select(in, v[q], L::Zero()) : sums[s][q] + Select(in, v[q], L::Zero());
        }
    }
    float sum[S][Q];
    lanes::StoreExactSums(sums[0], S * Q, sum[0]);
    int32_t total[S][Q];
    for (int s = 0; s < S; ++s)
        for (int q = 0; q < Q; ++q) total[s][q] = static_cast<int32_t>(sum[s][q]);
    for (int s = 1; s < S; ++s)
        for (int q = 0; q < Q; ++q) total[0][q] -= total[s][q];
    for (int s = 0; s < S; ++s) {
        const int32_t aa = total[s][0], ab = total[s][1], bb = total[s][2];
        const int32_t* xa = total[s] + 3;
        const int32_t* xb = total[s] + 3 + C;
        const int64_t det = static_cast<int64_t>(aa) * bb - static_cast<int64_t>(ab) * ab;
        valid[s] = det > 0;
        if (!valid[s]) continue;
        const float scale = 64.0f / static_cast<float>(det);
        for (int c = 0; c < C; ++c) {
            end[s][0][c] = static_cast<float>(static_cast<int64_t>(bb) * xa[c] - static_cast<int64_t>(ab) * xb[c]) * scale;
            end[s][1][c] = static_cast<float>(static_cast<int64_t>(aa) * xb[c] - static_cast<int64_t>(ab) * xa[c]) * scale;
        }
    }
}


// Everything about one attempt at a joint-index mode (0, 1, 2, 3, 6, 7) on
// one shape.
template <int C>
class JointFit {
public:
    // squared: the line fits' axes by LineFits<..., true>.
    JointFit(const Tile& tile, int mode, int shape, bool allPBits, bool near, bool squared)
        : tile_(tile), q_(Quant()), mode_(mode), shape_(shape), m_(kModes[mode]), forceAlpha_(tile.opaque && m_.alphaBits != 0),
          near_(near), squared_(squared), pbits_(PBitsOf(m_, forceAlpha_, allPBits)) {
        for (int c = 0; c < 4; ++c) channel_[c] = tile.x[c];
        const ShapeRows& rows = Rows();
        subset_ = rows.subset[m_.subsets - 1][m_.subsets > 1 ? shape : 0];
        members_ = rows.members[m_.subsets - 1][m_.subsets > 1 ? shape : 0];
    }

    // Fits, refines passes times, and offers the result.
    // line, when given, is the line fit of the shape's subsets (the same
    // for every mode of the shape), else it is made here and kept there.
    void Run(int passes, Best& best, float (*line)[2][4] = nullptr, bool lineGiven = false) {
        float own[3][2][4];
        float(*end)[2][4] = line != nullptr ? line : own;
        if (!lineGiven) {
            if (squared_) {
                if (m_.subsets == 1) LineFits<L, C, 1, true>(channel_, subset_, end);
                else if (m_.subsets == 2) LineFits<L, C, 2, true>(channel_, subset_, end);
                else LineFits<L, C, 3, true>(channel_, subset_, end);
            } else {
                if (m_.subsets == 1) LineFits<L, C, 1, false>(channel_, subset_, end);
                else if (m_.subsets == 2) LineFits<L, C, 2, false>(channel_, subset_, end);
                else LineFits<L, C, 3, false>(channel_, subset_, end);
            }
        }
        float start[3][2][4];
        std::memcpy(start, end, sizeof start);
        end = start;
        // The first indices from the texels' projections onto the lines, a
        // least-squares fit to them (a subset whose texels all have one
        // index keeps its line), and each pass after that refits to the
        // indices of the quantised endpoints.
        alignas(16) float index[16];
        const float last = static_cast<float>((1 << m_.indexBits) - 1);
        if (m_.subsets == 1) ProjectIndices<L, C, 1>(channel_, subset_, end, last, index);
        else if (m_.subsets == 2) ProjectIndices<L, C, 2>(channel_, subset_, end, last, index);
        else ProjectIndices<L, C, 3>(channel_, subset_, end, last, index);
        for (int k = 0; k < 16; ++k) index_[k] = static_cast<uint8_t>(index[k]);
        for (int pass = 0; pass < passes; ++pass) {
            bool valid[3] = {};
            if (m_.subsets == 1) LeastSquaresAll<L, C, 1>(channel_, subset_, index_, m_.indexBits, end, valid);
            else if (m_.subsets == 2) LeastSquaresAll<L, C, 2>(channel_, subset_, index_, m_.indexBits, end, valid);
            else LeastSquaresAll<L, C, 3>(channel_, subset_, index_, m_.indexBits, end, valid);
            // The first pass sets every subset's result; later ones keep a
            // refit only where it lowers the error.
            Evaluate(end, pass == 0 ? nullptr : valid);
        }
        if (passes == 0) Evaluate(end, nullptr);
        Offer(best, Total(), Fields());
    }

    // One step up and down of each stored value, kept where the subset's
    // error falls.
    void Perturb(Best& best) {
        for (int s = 0; s < m_.subsets; ++s) {
            for (int e = 0; e < 2; ++e) {
                for (int c = 0; c < C; ++c) {
                    for (int step = -1; step <= 1; step += 2) {
                        SubsetResult trial = result_[s];
                        const int v = trial.stored[e][c] + step;
                        if (v < 0 || v >= (1 << Bits(c))) continue;
                        trial.stored[e][c] = static_cast<uint8_t>(v);
                        uint8_t index[16];
                        float error[16];
                        const uint32_t total = Score(s, trial, index, error);
                        if (total < result_[s].error) {
                            trial.error = total;
                            result_[s] = trial;
                            for (int i = 0; i < members_[s].count; ++i)
                                index_[members_[s].texel[i]] = index[members_[s].texel[i]];
                        }
                    }
                }
            }
        }
        Offer(best, Total(), Fields());
    }

private:
    int Bits(int c) const { return c < 3 ? m_.colourBits : m_.alphaBits; }

    uint32_t Total() const {
        uint32_t total = 0;
        for (int s = 0; s < m_.subsets; ++s) total += result_[s].error;
        return total;
    }

    // The palette of one subset's stored endpoints, into slot s.
    void FillPalette(int s, const SubsetResult& r, Palette& palette) const {
        const int entries = 1 << m_.indexBits;
        for (int c = 0; c < C; ++c) {
            const int p0 = m_.sharedPBits != 0 || m_.endpointPBits != 0 ? r.p[0] : -1;
            const int p1 = m_.sharedPBits != 0 || m_.endpointPBits != 0 ? r.p[1] : -1;
            const int e0 = QuantTables::Decoded(r.stored[0][c], Bits(c), p0);
            const int e1 = QuantTables::Decoded(r.stored[1][c], Bits(c), p1);
            for (int k = 0; k < entries; ++k)
                palette.value[s][c][k] = static_cast<float>(bc7::Interpolate(e0, e1, bc7::kWeights[m_.indexBits - 2][k]));
        }
    }

    // The members' error for one subset's endpoints alone.
    uint32_t Score(int s, const SubsetResult& r, uint8_t* index, float* error) const {
        Palette palette;
        FillPalette(0, r, palette);
        Choose<1>(palette, index, error);
        uint32_t total = 0;
        for (int i = 0; i < members_[s].count; ++i) total += static_cast<uint32_t>(error[members_[s].texel[i]]);
        return total;
    }

    template <int S, int kBits>
    void ChooseNearOf(const float (*ends)[2][4], float* index, uint32_t* total) const {
        if (C == 4 && tile_.anyKept)
            NearIndices<C, S, kBits, true>(channel_, subset_, ends, 3, tile_.keep, index, total);
        else
            NearIndices<C, S, kBits, false>(channel_, subset_, ends, -1, tile_.keep, index, total);
    }

    template <int S>
    void ChooseNear(const float (*ends)[2][4], float* index, uint32_t* total) const {
        if (m_.indexBits == 2) ChooseNearOf<S, 2>(ends, index, total);
        else if (m_.indexBits == 3) ChooseNearOf<S, 3>(ends, index, total);
        else ChooseNearOf<S, 4>(ends, index, total);
    }

    template <int S>
    void Choose(const Palette& palette, uint8_t* index, float* error) const {
        const int entries = 1 << m_.indexBits;
        if (C == 4 && tile_.anyKept)
            ChooseIndices<L, C, S, true>(channel_, subset_, palette, entries, 3, tile_.keep, index, error);
        else
            ChooseIndices<L, C, S, false>(channel_, subset_, palette, entries, -1, tile_.keep, index, error);
    }

    // Quantises the float endpoints with every p-bit choice and keeps, per
    // subset, whatever lowers its error (subsets with valid false keep theirs).
    void Evaluate(const float (*end)[2][4], const bool* valid) {
        int whole[3][2][4];
        for (int s = 0; s < m_.subsets; ++s)
            for (int e = 0; e < 2; ++e)
                for (int c = 0; c < C; ++c) whole[s][e][c] = Whole(end[s][e][c]);
        for (int j = 0; j < pbits_.count; ++j) {
            SubsetResult trial[3];
            Palette palette;
            float ends[3][2][4];
            for (int s = 0; s < m_.subsets; ++s) {
                int p[2] = {pbits_.p[j][0], pbits_.p[j][1]};
                if (p[0] == kChosen) ChooseP(whole[s], p);
                for (int e = 0; e < 2; ++e) {
                    trial[s].p[e] = static_cast<uint8_t>(p[e] < 0 ? 0 : p[e]);
                    for (int c = 0; c < C; ++c) {
                        trial[s].stored[e][c] = q_.table[Bits(c) - 4][p[e] + 1][whole[s][e][c]];
                        ends[s][e][c] = static_cast<float>(q_.value[Bits(c) - 4][p[e] + 1][whole[s][e][c]]);
                    }
                    if (C == 3) trial[s].stored[e][3] = static_cast<uint8_t>((1 << m_.alphaBits) - 1);
                }
                if (!near_) FillPalette(s, trial[s], palette);
            }
            if (near_) {
                alignas(64) float index[16];
                uint32_t total[3];
                if (m_.subsets == 1) ChooseNear<1>(ends, index, total);
                else if (m_.subsets == 2) ChooseNear<2>(ends, index, total);
                else ChooseNear<3>(ends, index, total);
                for (int s = 0; s < m_.subsets; ++s) {
                    if (valid != nullptr && !valid[s]) continue;
                    if (total[s] < result_[s].error) {
                        trial[s].error = total[s];
                        result_[s] = trial[s];
                        for (int i = 0; i < members_[s].count; ++i)
                            index_[members_[s].texel[i]] = static_cast<uint8_t>(index[members_[s].texel[i]]);
                    }
                }
                continue;
            }
            uint8_t index[16];
            float error[16];
            if (m_.subsets == 1) Choose<1>(palette, index, error);
            else if (m_.subsets == 2) Choose<2>(palette, index, error);
            else Choose<3>(palette, index, error);
            for (int s = 0; s < m_.subsets; ++s) {
                if (valid != nullptr && !valid[s]) continue;
                uint32_t total = 0;
                for (int i = 0; i < members_[s].count; ++i) total += static_cast<uint32_t>(error[members_[s].texel[i]]);
                if (total < result_[s].error) {
                    trial[s].error = total;
                    result_[s] = trial[s];
                    for (int i = 0; i < members_[s].count; ++i) index_[members_[s].texel[i]] = index[members_[s].texel[i]];
                }
            }
        }
    }

    // Each endpoint's p-bit (or the subset's shared one) from the rounded
    // 8-bit values of its channels.
    void ChooseP(const int (*whole)[4], int* p) const {
        int error[2][2];
        for (int e = 0; e < 2; ++e) {
            for (int v = 0; v < 2; ++v) {
                int sum = 0;
                for (int c = 0; c < C; ++c) sum += q_.error[Bits(c) - 4][v][whole[e][c]];
                error[e][v] = sum;
            }
        }
        if (m_.sharedPBits != 0) {
            p[0] = p[1] = error[0][1] + error[1][1] < error[0][0] + error[1][0] ? 1 : 0;
        } else {
            for (int e = 0; e < 2; ++e) p[e] = error[e][1] < error[e][0] ? 1 : 0;
        }
    }

    Bc7Fields Fields() const {
        Bc7Fields f{};
        f.mode = mode_;
        f.shape = shape_;
        for (int s = 0; s < m_.subsets; ++s) {
            for (int e = 0; e < 2; ++e) {
                for (int c = 0; c < 4; ++c) f.endpoints[2 * s + e][c] = result_[s].stored[e][c];
                f.pBits[2 * s + e] = result_[s].p[e];
            }
        }
        if (m_.sharedPBits != 0)
            for (int s = 0; s < m_.subsets; ++s) f.pBits[s] = result_[s].p[0];
        std::memcpy(f.indices, index_, 16);
        return f;
    }

    const Tile& tile_;
    const QuantTables& q_;
    int mode_, shape_;
    const ModeInfo& m_;
    bool forceAlpha_;
    bool near_;
    bool squared_;
    PBitChoices pbits_;
    const float* channel_[4];
    const float* subset_;
    const Members* members_;
    SubsetResult result_[3];
    uint8_t index_[16] = {};
};

// One part of a split mode (4, 5): C channels (the colour part, 3, or the
// single rotated channel, 1) with their own index set, no p-bits.
template <int C>
struct SplitPart {
    uint32_t error = 0xFFFFFFFFu;
    uint8_t stored[2][C] = {};
    uint8_t index[16] = {};
};

template <int C>
SplitPart<C> FitSplitPart(const Tile& tile, const int* channels, int storedBits, int indexBits, int penaltyChannel,
                          int passes, bool squared) {
    const float* channel[C];
    for (int c = 0; c < C; ++c) channel[c] = tile.x[channels[c]];
    float fit[1][2][4];
    if (squared) LineFits<L, C, 1, true>(channel, kNoSubsets, fit);
    else LineFits<L, C, 1, false>(channel, kNoSubsets, fit);
    float(*end)[4] = fit[0];
    SplitPart<C> best;
    const QuantTables& q = Quant();
    const int entries = 1 << indexBits;
    for (int pass = 0; pass <= passes; ++pass) {
        bool valid = false;
        if (pass > 0) LeastSquaresAll<L, C, 1>(channel, kNoSubsets, best.index, indexBits, fit, &valid);
        if (pass > 0 && !valid) break;
        SplitPart<C> trial;
        Palette palette;
        for (int c = 0; c < C; ++c) {
            for (int e = 0; e < 2; ++e) trial.stored[e][c] = static_cast<uint8_t>(Quantise(q, end[e][c], storedBits, -1));
            const int e0 = bc7::Expand(trial.stored[0][c], storedBits), e1 = bc7::Expand(trial.stored[1][c], storedBits);
            for (int k = 0; k < entries; ++k)
                palette.value[0][c][k] = static_cast<float>(bc7::Interpolate(e0, e1, bc7::kWeights[indexBits - 2][k]));
        }
        float error[16];
        if (penaltyChannel >= 0 && tile.anyKept)
            ChooseIndices<L, C, 1, true>(channel, kNoSubsets, palette, entries, penaltyChannel, tile.keep, trial.index, error);
        else
            ChooseIndices<L, C, 1, false>(channel, kNoSubsets, palette, entries, -1, tile.keep, trial.index, error);
        uint32_t total = 0;
        for (int k = 0; k < 16; ++k) total += static_cast<uint32_t>(error[k]);
        trial.error = total;
        if (trial.error < best.error) best = trial;
        if (best.error == 0) break;
    }
    return best;
}

// Modes 4 and 5 with one rotation (and for mode 4 one index selection).
void FitSplit(const Tile& tile, int mode, int rotation, int selection, int passes, Best& best, bool squared = false) {
    const ModeInfo& m = kModes[mode];
    int colour[3] = {0, 1, 2};
    int scalar = 3;
    if (rotation != 0) {
        colour[rotation - 1] = 3;
        scalar = rotation - 1;
    }
    const int colourIndexBits = selection != 0 ? m.index2Bits : m.indexBits;
    const int scalarIndexBits = selection != 0 ? m.indexBits : m.index2Bits;
    const SplitPart<3> c = FitSplitPart<3>(tile, colour, m.colourBits, colourIndexBits, rotation != 0 ? rotation - 1 : -1, passes, squared);
    if (c.error >= best.error) return;
    const SplitPart<1> a = FitSplitPart<1>(tile, &scalar, m.alphaBits, scalarIndexBits, rotation == 0 ? 0 : -1, passes, squared);
    Bc7Fields f{};
    f.mode = mode;
    f.rotation = rotation;
    f.selection = selection;
    for (int e = 0; e < 2; ++e) {
        for (int i = 0; i < 3; ++i) f.endpoints[e][i] = c.stored[e][i];
        f.endpoints[e][3] = a.stored[e][0];
    }
    std::memcpy(selection != 0 ? f.indices2 : f.indices, c.index, 16);
    std::memcpy(selection != 0 ? f.indices : f.indices2, a.index, 16);
    Offer(best, c.error + a.error, f);
}


// end: the line fit of the whole tile.
template <class L, int C>
Clusters Cluster(const Tile& tile, const float (*end)[2][4], int count) {
    constexpr int W = L::kLanes, G = 16 / W;
    float centre[3][4];
    for (int j = 0; j < count; ++j) {
        const float t = count == 2 ? (j == 0 ? 0.25f : 0.75f) : (static_cast<float>(j) + 0.5f) / 3.0f;
        for (int c = 0; c < C; ++c) centre[j][c] = end[0][0][c] + (end[0][1][c] - end[0][0][c]) * t;
    }
    L x[G][C], label[G];
    for (int g = 0; g < G; ++g)
        for (int c = 0; c < C; ++c) x[g][c] = L::Load(tile.x[c] + W * g);
    for (int step = 0; step < 2; ++step) {
        // Each texel to its nearest centre, the first of equals.
        for (int g = 0; g < G; ++g) {
            L best = L::Zero();
            for (int j = 0; j < count; ++j) {
                L d = L::Zero();
                for (int c = 0; c < C; ++c) {
                    const L v = x[g][c] - L::Set1(centre[j][c]);
                    d = d + v * v;
                }
                if (j == 0) {
                    best = d;
                    label[g] = L::Zero();
                } else {
                    const auto nearer = d < best;
                    best = Select(nearer, d, best);
                    label[g] = Select(nearer, L::Set1(static_cast<float>(j)), label[g]);
                }
            }
        }
        if (step == 1) break;
        // Each centre to the mean of its texels (sums of whole numbers, exact).
        L sums[3][1 + C];
        for (int j = 0; j < count; ++j) {
            for (int q = 0; q <= C; ++q) sums[j][q] = L::Zero();
            for (int g = 0; g < G; ++g) {
                const auto mine = label[g] == L::Set1(static_cast<float>(j));
                sums[j][0] = sums[j][0] + Select(mine, L::Set1(1.0f), L::Zero());
                for (int c = 0; c < C; ++c) sums[j][1 + c] = sums[j][1 + c] + Select(mine, x[g][c], L::Zero());
            }
        }
        float totals[3][1 + C];
        lanes::StoreExactSums(sums[0], count * (1 + C), totals[0]);
        for (int j = 0; j < count; ++j) {
            const float members = totals[j][0];
            if (members > 0.0f)
                for (int c = 0; c < C; ++c) centre[j][c] = totals[j][1 + c] / members;
        }
    }
    Clusters out{{0, 0, 0}};
    for (int g = 0; g < G; ++g)
        for (int j = 0; j < count; ++j)
            out.member[j] |= static_cast<uint32_t>(MoveMask(label[g] == L::Set1(static_cast<float>(j)))) << (W * g);
    return out;
}


template <int C>
void TryJoint(const Tile& tile, int mode, int shape, const Plan& plan, Best& best, float (*line)[2][4] = nullptr,
              bool lineGiven = false) {
    JointFit<C> fit(tile, mode, shape, plan.allPBits, plan.near, plan.ranked);
    fit.Run(plan.passes, best, line, lineGiven);
}


void SearchOpaque(const Tile& tile, const Plan& plan, Best& best) {
    float whole[3][2][4];
    JointFit<3> six(tile, 6, 0, plan.allPBits, plan.near, plan.ranked);
    six.Run(plan.passes, best, whole);
    const Clusters two = Cluster<L, 3>(tile, whole, 2);
    int shapes[64], score[64];
    const int n2 = RankShapes(two, 2, 64, plan.shapes2, shapes, score);
    for (int i = 0; i < n2 && best.error != 0; ++i) {
        float line[3][2][4];
        TryJoint<3>(tile, 1, shapes[i], plan, best, line);
        if (i < plan.mode3) TryJoint<3>(tile, 3, shapes[i], plan, best, line, true);
    }
    if (plan.shapes3 > 0 && best.error != 0) {
        const Clusters three = Cluster<L, 3>(tile, whole, 3);
        const int n3 = RankShapes(three, 3, 64, plan.shapes3, shapes, score);
        // Mode 0's shapes are the first 16 of mode 2's: a shape both try is
        // fitted to its line once.
        int first[16];
        const int n0 = TopShapes(score, 16, plan.shapes3, first);
        float lines[4][3][2][4];
        for (int i = 0; i < n0 && best.error != 0; ++i) TryJoint<3>(tile, 0, first[i], plan, best, lines[i]);
        for (int i = 0; i < n3 && best.error != 0; ++i) {
            int known = -1;
            for (int j = 0; j < n0; ++j)
                if (first[j] == shapes[i]) known = j;
            if (known >= 0) TryJoint<3>(tile, 2, shapes[i], plan, best, lines[known], true);
            else TryJoint<3>(tile, 2, shapes[i], plan, best);
        }
    }
    if (plan.splitOpaque) {
        float sums[9];
        ColourSums(tile, sums);
        const int likely = plan.oneRotation ? LikelyRotation(sums) : 0;
        for (int rotation = 1; rotation < 4 && best.error != 0; ++rotation) {
            if (likely != 0 && rotation != likely) continue;
            FitSplit(tile, 5, rotation, 0, plan.passes, best, plan.ranked);
            if (plan.splitOpaque == 1) continue;
            FitSplit(tile, 4, rotation, 0, plan.passes, best, plan.ranked);
            FitSplit(tile, 4, rotation, 1, plan.passes, best, plan.ranked);
        }
    }
    if (plan.perturb && best.error != 0 && best.fields.mode != 4 && best.fields.mode != 5) {
        JointFit<3> again(tile, best.fields.mode, best.fields.shape, plan.allPBits, plan.near, plan.ranked);
        again.Run(plan.passes, best);
        again.Perturb(best);
    }
}

// Levels 2 to 4 on opaque tiles: mode 6, then mode 5 with the likely
// rotation (and mode 4 where the plan has it), then, where the error is
// above the plan's gates, the partitioned modes on the shapes of least
// estimate (ShapeResiduals), each fitted only while its residual is below
// the best error so far (a fit rarely ends below the error its lines leave).
void SearchOpaqueRanked(const Tile& tile, const Plan& plan, Best& best) {
    float whole[3][2][4];
    JointFit<3> six(tile, 6, 0, plan.allPBits, plan.near, plan.ranked);
    six.Run(plan.passes, best, whole);
    if (best.error == 0) return;
    float sums[9];
    ColourSums(tile, sums);
    const int likely = LikelyRotation(sums);
    FitSplit(tile, 5, likely, 0, plan.passes, best, plan.ranked);
    if (plan.splitOpaque == 2) {
        FitSplit(tile, 4, likely, 0, plan.passes, best, plan.ranked);
        FitSplit(tile, 4, likely, 1, plan.passes, best, plan.ranked);
    }
    // Per shape: the residual (a near bound on what a fit can reach), and
    // the estimate that ranks, the residual with a share of the spread along
    // the lines (what the indices' steps cost).
    alignas(64) float residual[64], along[64], estimate[64];
    int shapes[64];
    auto rank = [&](float share, int count) {
        constexpr int W = L::kLanes;
        for (int i = 0; i < 64; i += W)
            (L::Load(residual + i) + L::Load(along + i) * L::Set1(share)).Store(estimate + i);
        return LeastResiduals(estimate, count, shapes);
    };
    if (best.error > plan.gate2) {
        ShapeResiduals<L, 2>(tile, sums, residual, along);
        const int n2 = rank(plan.along, plan.shapes2);
        int n = n2;
        // Where the tile lies close to a line, every shape's residual is
        // near zero and the spread ranks poorly against the few distinct
        // values such tiles hold: more of the ranked shapes are tried.
        if (n > 0 && residual[shapes[0]] < plan.lineLike) n = LeastResiduals(estimate, plan.lineShapes - n, shapes + n) + n;
        for (int i = 0; i < n && best.error != 0; ++i) {
            if (!(residual[shapes[i]] < static_cast<float>(best.error))) continue;
            float line[3][2][4];
            TryJoint<3>(tile, 1, shapes[i], plan, best, line);
            if (i < plan.mode3 || i >= n2) TryJoint<3>(tile, 3, shapes[i], plan, best, line, true);
        }
    }
    if (plan.shapes3 > 0 && best.error > plan.gate3) {
        ShapeResiduals<L, 3>(tile, sums, residual, along);
        const int n3 = rank(plan.along, plan.shapes3);
        for (int i = 0; i < n3 && best.error != 0; ++i) {
            const int shape = shapes[i];
            if (!(residual[shape] < static_cast<float>(best.error))) break;
            float line[3][2][4];
            if (shape < 16) {
                TryJoint<3>(tile, 0, shape, plan, best, line);
                TryJoint<3>(tile, 2, shape, plan, best, line, true);
            } else {
                TryJoint<3>(tile, 2, shape, plan, best, line);
            }
        }
    }
    if (plan.perturb && best.error != 0 && best.fields.mode != 4 && best.fields.mode != 5) {
        JointFit<3> again(tile, best.fields.mode, best.fields.shape, plan.allPBits, plan.near, plan.ranked);
        again.Run(plan.passes, best);
        again.Perturb(best);
    }
}

void SearchAlpha(const Tile& tile, const Plan& plan, Best& best) {
    FitSplit(tile, 5, 0, 0, plan.passes, best, plan.ranked);
    float whole[3][2][4];
    JointFit<4> six(tile, 6, 0, plan.allPBits, plan.near, plan.ranked);
    six.Run(plan.passes, best, whole);
    if (plan.rotations) {
        FitSplit(tile, 4, 0, 0, plan.passes, best, plan.ranked);
        FitSplit(tile, 4, 0, 1, plan.passes, best, plan.ranked);
        for (int rotation = 1; rotation < 4 && best.error != 0; ++rotation) {
            FitSplit(tile, 5, rotation, 0, plan.passes, best, plan.ranked);
            FitSplit(tile, 4, rotation, 0, plan.passes, best, plan.ranked);
            FitSplit(tile, 4, rotation, 1, plan.passes, best, plan.ranked);
        }
    }
    if (plan.mode3 > 0 && best.error != 0) {
        const Clusters two = Cluster<L, 4>(tile, whole, 2);
        int shapes[64], score[64];
        const int n2 = RankShapes(two, 2, 64, plan.shapes2, shapes, score);
        for (int i = 0; i < n2 && best.error != 0; ++i) TryJoint<4>(tile, 7, shapes[i], plan, best);
    }
    if (plan.perturb && best.error != 0 && (best.fields.mode == 6 || best.fields.mode == 7)) {
        JointFit<4> again(tile, best.fields.mode, best.fields.shape, plan.allPBits, plan.near, plan.ranked);
        again.Run(plan.passes, best);
        again.Perturb(best);
    }
}



// The level search of one tile that is not of one colour.
inline void Search(const Tile& tile, const Plan& plan, Best& best) {
    if (tile.opaque && plan.ranked) SearchOpaqueRanked(tile, plan, best);
    else if (tile.opaque) SearchOpaque(tile, plan, best);
    else SearchAlpha(tile, plan, best);
}
