// The text of the fastest BC7 search (bc7_fast.h) over the lane type Lanes
// of the namespace that includes it: a tile's 16 texels are 16 / W
// registers of W lanes per channel. The weights of the indices and the
// nearer-of-two index choice are the other levels' (bc7_nearest-inl.h). No
// include guard: included once per instance by bc7_fast.cpp, after its
// width-free helpers, and nowhere else.
//
// Every lane does the same operations in the same order at every width; the
// only sums across lanes are of whole numbers below 2^24 (exact in any order)
// and minima and maxima, so each width gives the same bits.

namespace bc7_fastest {

using L = Lanes;
constexpr int W = L::kLanes, G = 16 / W;
using Mask = decltype(L() < L());

#include "core/bc7_nearest-inl.h"

// The sum of the lanes, for whole numbers below 2^24 (exact in any order).
inline float LaneSum(L v) {
    float out;
    lanes::StoreExactSums(&v, 1, &out);
    return out;
}

// The sums of the texels of subset 1 (sub[k] 1.0), or of every texel when
// sub is null: products of 8-bit values, 16 at most, below 2^24.
inline bc7fast::Sums SumsOf(const bc7fast::TileData& tile, const float* sub) {
    L count = L::Zero(), sum[3], product[3][3];
    for (int a = 0; a < 3; ++a) {
        sum[a] = L::Zero();
        for (int b = a; b < 3; ++b) product[a][b] = L::Zero();
    }
    for (int g = 0; g < G; ++g) {
        L x[3], xm[3];
        for (int c = 0; c < 3; ++c) x[c] = xm[c] = L::Load(tile.x[c] + W * g);
        if (sub != nullptr) {
            const Mask in = L::Load(sub + W * g) == L::Set1(1.0f);
            count = count + Select(in, L::Set1(1.0f), L::Zero());
            for (int c = 0; c < 3; ++c) xm[c] = Select(in, x[c], L::Zero());
        }
        for (int a = 0; a < 3; ++a) {
            sum[a] = sum[a] + xm[a];
            for (int b = a; b < 3; ++b) product[a][b] = product[a][b] + xm[a] * x[b];
        }
    }
    // All the lane sums in one call: the sums, the products, the count.
    L all[10] = {sum[0], sum[1], sum[2], product[0][0], product[0][1], product[0][2], product[1][1], product[1][2],
                 product[2][2], count};
    float out[10];
    lanes::StoreExactSums(all, sub != nullptr ? 10 : 9, out);
    bc7fast::Sums s;
    s.count = sub != nullptr ? static_cast<int>(out[9]) : 16;
    int q = 0;
    for (int a = 0; a < 3; ++a) s.sum[a] = static_cast<int>(out[q++]);
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b) s.product[a][b] = static_cast<int>(out[q++]);
    return s;
}

// The least-squares endpoints of C channels of each of S subsets for
// indices of kBits bits (whole numbers in floats), from whole-number sums of
// the weights out of 64 (below 2^24, exact in lanes): subset 1's over the
// texels with sub[k] 1.0, subset 0's as the tile's less those. count[s] and
// sums[s][c] are the subsets' sizes and channel sums. valid[s] is false
// where every texel of subset s has one weight (end[s] is left alone).
template <int C, int S, int kBits>
inline void LeastSquaresLanes(const float* const* x, const float* sub, const float* index, const int* count,
                              const int (*sums)[3], float (*end)[2][4], bool* valid) {
    constexpr int Q = 2 + C;
    L acc[S][Q];
    for (int s = 0; s < S; ++s)
        for (int q = 0; q < Q; ++q) acc[s][q] = L::Zero();
    for (int g = 0; g < G; ++g) {
        const L w = WeightOf<kBits>(L::Load(index + W * g));
        L v[Q];
        v[0] = w;
        v[1] = w * w;
        for (int c = 0; c < C; ++c) v[2 + c] = w * L::Load(x[c] + W * g);
        for (int q = 0; q < Q; ++q) acc[0][q] = acc[0][q] + v[q];
        if (S > 1) {
            const Mask in = L::Load(sub + W * g) == L::Set1(1.0f);
            for (int q = 0; q < Q; ++q) acc[S - 1][q] = acc[S - 1][q] + Select(in, v[q], L::Zero());
        }
    }
    int total[S][Q];
    {
        float out[S][Q];
        lanes::StoreExactSums(acc[0], S * Q, out[0]);
        for (int s = 0; s < S; ++s)
            for (int q = 0; q < Q; ++q) total[s][q] = static_cast<int>(out[s][q]);
    }
    if (S > 1)
        for (int q = 0; q < Q; ++q) total[0][q] -= total[S - 1][q];
    for (int s = 0; s < S; ++s) {
        const int64_t sw = total[s][0], sww = total[s][1], n = count[s];
        const int64_t aa = 4096 * n - 128 * sw + sww, ab = 64 * sw - sww, bb = sww;
        const int64_t det = aa * bb - ab * ab;
        valid[s] = det > 0;
        if (!valid[s]) continue;
        const float scale = 64.0f / static_cast<float>(det);
        for (int c = 0; c < C; ++c) {
            const int64_t xb = total[s][2 + c], xa = 64 * static_cast<int64_t>(sums[s][c]) - xb;
            end[s][0][c] = static_cast<float>(bb * xa - ab * xb) * scale;
            end[s][1][c] = static_cast<float>(aa * xb - ab * xa) * scale;
        }
    }
}

// The smallest lane, or with kLargest the largest (exact in any order):
// groups of four side by side, then the four.
template <bool kLargest>
inline float LaneExtreme(L v) {
    alignas(64) float values[W];
    v.Store(values);
    lanes::Float4 acc = lanes::Float4::Load(values);
    for (int q = 1; q < W / 4; ++q) {
        const lanes::Float4 next = lanes::Float4::Load(values + 4 * q);
        if constexpr (kLargest) acc = Max(acc, next);
        else acc = Min(acc, next);
    }
    float four[4];
    acc.Store(four);
    auto pick = [](float a, float b) { return kLargest ? (a > b ? a : b) : (a < b ? a : b); };
    return pick(pick(four[0], four[1]), pick(four[2], four[3]));
}

inline float LaneMin(L v) { return LaneExtreme<false>(v); }
inline float LaneMax(L v) { return LaneExtreme<true>(v); }

// For S subsets (texel k in subset sub[k], 0.0 or 1.0, when S is 2), the
// projection of each texel onto its subset's axis from the subset's mean,
// into t, and each subset's smallest and largest projection.
template <int C, int S>
inline void Project(const float* const* x, const float* sub, const float (*mean)[4], const float (*axis)[4], float* t,
                    float* low, float* high) {
    const L big = L::Set1(3.0e38f), small = L::Set1(-3.0e38f);
    L lo[S], hi[S];
    for (int s = 0; s < S; ++s) lo[s] = big, hi[s] = small;
    for (int g = 0; g < G; ++g) {
        Mask in1{};
        if (S > 1) in1 = L::Load(sub + W * g) == L::Set1(1.0f);
        L p = L::Zero();
        for (int c = 0; c < C; ++c) {
            L m = L::Set1(mean[0][c]), a = L::Set1(axis[0][c]);
            if (S > 1) {
                m = Select(in1, L::Set1(mean[S - 1][c]), m);
                a = Select(in1, L::Set1(axis[S - 1][c]), a);
            }
            p = p + (L::Load(x[c] + W * g) - m) * a;
        }
        p.Store(t + W * g);
        if (S == 1) {
            lo[0] = Min(lo[0], p);
            hi[0] = Max(hi[0], p);
        } else {
            lo[0] = Min(lo[0], Select(in1, big, p));
            hi[0] = Max(hi[0], Select(in1, small, p));
            lo[S - 1] = Min(lo[S - 1], Select(in1, p, big));
            hi[S - 1] = Max(hi[S - 1], Select(in1, p, small));
        }
    }
    for (int s = 0; s < S; ++s) {
        low[s] = LaneMin(lo[s]);
        high[s] = LaneMax(hi[s]);
    }
}

// Each texel's index from its projection t between its subset's low and
// high, rounded (halves up) to 0..last, as a whole number in a float.
template <int S>
inline void IndicesFromProjection(const float* t, const float* sub, const float* low, const float* high, float last,
                                  float* f) {
    float scale[S];
    for (int s = 0; s < S; ++s) scale[s] = high[s] > low[s] ? last / (high[s] - low[s]) : 0.0f;
    for (int g = 0; g < G; ++g) {
        L lo = L::Set1(low[0]), k = L::Set1(scale[0]);
        if (S > 1) {
            const Mask in1 = L::Load(sub + W * g) == L::Set1(1.0f);
            lo = Select(in1, L::Set1(low[S - 1]), lo);
            k = Select(in1, L::Set1(scale[S - 1]), k);
        }
        const L v = Min(Max((L::Load(t + W * g) - lo) * k + L::Set1(0.5f), L::Zero()), L::Set1(last));
        Truncate(v).Store(f + W * g);
    }
}

// The nearest of four palette entries palette[c][0..3] over C channels for
// each texel (the first of equals): the indices, and the summed squared
// error.
template <int C>
inline uint32_t Nearest4(const float* const* x, const float (*palette)[4], uint8_t* index) {
    alignas(64) float chosenIndex[16];
    L sum = L::Zero();
    for (int g = 0; g < G; ++g) {
        L xs[C];
        for (int c = 0; c < C; ++c) xs[c] = L::Load(x[c] + W * g);
        L best = L::Zero(), bestIndex = L::Zero();
        for (int k = 0; k < 4; ++k) {
            L e = L::Zero();
            for (int c = 0; c < C; ++c) {
                const L d = L::Set1(palette[c][k]) - xs[c];
                e = e + d * d;
            }
            if (k == 0) {
                best = e;
            } else {
                const Mask better = e < best;
                best = Select(better, e, best);
                bestIndex = Select(better, L::Set1(static_cast<float>(k)), bestIndex);
            }
        }
        (bestIndex + L::Set1(kIndexBias)).Store(chosenIndex + W * g);
        sum = sum + best;
    }
    IndexBytes(chosenIndex, index);
    return static_cast<uint32_t>(LaneSum(sum));
}

// Cluster 1 of a split of the tile in two (bit k for texel k): the texels
// beyond the middle of the projections t (low..high).
inline uint32_t SplitInTwo(const float* t, float low, float high) {
    const L middle = L::Set1((low + high) * 0.5f);
    uint32_t out = 0;
    for (int g = 0; g < G; ++g)
        out |= static_cast<uint32_t>(MoveMask(L::Load(t + W * g) > middle)) << (W * g);
    return out;
}

// Mode 6 with both p-bits 1 (alpha 255): the whole tile's line, indices
// from the projections, one least-squares fit, the nearer of the two
// entries beside each texel.
inline void FitMode6(const bc7fast::TileData& tile, const bc7fast::Line& line, const float* t, bc7fast::Candidate& out) {
    using namespace bc7fast;
    const float* x[3] = {tile.x[0], tile.x[1], tile.x[2]};
    alignas(64) float index[16];
    const float low[1] = {line.low}, high[1] = {line.high};
    IndicesFromProjection<1>(t, nullptr, low, high, 15.0f, index);
    const int count[1] = {16};
    const int sums[1][3] = {{tile.sum[0], tile.sum[1], tile.sum[2]}};
    float ends[1][2][4];
    bool valid[1];
    LeastSquaresLanes<3, 1, 4>(x, nullptr, index, count, sums, ends, valid);
    if (!valid[0]) line.Ends(ends[0]);
    const FastQuant& q = Tables().quant;
    Bc7Fields& f = out.fields;
    f.mode = 6;
    float decoded[1][2][4];
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 3; ++c) {
            f.endpoints[e][c] = q.odd7[Whole(ends[0][e][c])];
            decoded[0][e][c] = static_cast<float>(2 * f.endpoints[e][c] + 1);
        }
        f.endpoints[e][3] = 127;
        f.pBits[e] = 1;
    }
    uint32_t total[1];
    NearIndices<3, 1, 4, false>(x, nullptr, decoded, -1, nullptr, f.indices, total);
    out.error = total[0];
}

// Mode 1 on the shape that best matches a split of the tile in two: each
// subset's line, indices from the projections, one least-squares fit, the
// shared p-bits from the rounded endpoints, the nearer of the two entries
// beside each texel.
inline void FitMode1(const bc7fast::TileData& tile, int shape, bc7fast::Candidate& out) {
    using namespace bc7fast;
    const ShapeData& shapes = Tables().shapes;
    const float* sub = shapes.subset[shape];
    const float* x[3] = {tile.x[0], tile.x[1], tile.x[2]};
    Sums part[2];
    part[1] = SumsOf(tile, sub);
    part[0] = tile.sums.Less(part[1]);
    Line lines[2];
    float mean[2][4] = {}, axis[2][4] = {};
    for (int s = 0; s < 2; ++s) {
        lines[s] = LineOf<3>(part[s]);
        for (int c = 0; c < 3; ++c) mean[s][c] = lines[s].mean[c], axis[s][c] = lines[s].axis[c];
    }
    alignas(64) float t[16];
    float low[2], high[2];
    Project<3, 2>(x, sub, mean, axis, t, low, high);
    alignas(64) float index[16];
    IndicesFromProjection<2>(t, sub, low, high, 7.0f, index);
    float ends[2][2][4];
    bool valid[2];
    const int count[2] = {part[0].count, part[1].count};
    const int sums[2][3] = {{part[0].sum[0], part[0].sum[1], part[0].sum[2]}, {part[1].sum[0], part[1].sum[1], part[1].sum[2]}};
    LeastSquaresLanes<3, 2, 3>(x, sub, index, count, sums, ends, valid);
    const FastQuant& q = Tables().quant;
    float decoded[2][2][4];
    for (int s = 0; s < 2; ++s) {
        lines[s].low = low[s], lines[s].high = high[s];
        float(*end)[4] = ends[s];
        if (!valid[s]) lines[s].Ends(end);
        int whole[2][3], error[2] = {0, 0};
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 3; ++c) {
                whole[e][c] = Whole(end[e][c]);
                error[0] += q.error6[0][whole[e][c]];
                error[1] += q.error6[1][whole[e][c]];
            }
        }
        const int p = error[1] < error[0] ? 1 : 0;
        out.fields.pBits[s] = static_cast<uint8_t>(p);
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 3; ++c) {
                const int stored = q.stored6[p][whole[e][c]];
                out.fields.endpoints[2 * s + e][c] = static_cast<uint8_t>(stored);
                decoded[s][e][c] = static_cast<float>(bc7::Expand(stored << 1 | p, 7));
            }
        }
    }
    uint32_t total[2];
    NearIndices<3, 2, 3, false>(x, sub, decoded, -1, nullptr, out.fields.indices, total);
    out.fields.mode = 1;
    out.fields.shape = shape;
    out.error = total[0] + total[1];
}

// The four entries of 2-bit indices between two decoded 8-bit values.
inline void Entries4(int e0, int e1, float* entry) {
    for (int k = 0; k < 4; ++k) entry[k] = static_cast<float>(bc7::Interpolate(e0, e1, bc7::kWeights[0][k]));
}

// Mode 5 with rotation r (1..3) on an opaque tile: channel r - 1 goes to the
// 8-bit part, alpha (255, exact) takes its place in the colour part. Each
// part is fitted once: indices from the projections onto its line (the
// 8-bit part: from its range), least squares to them, the nearest of the
// four entries.
inline void FitMode5(const bc7fast::TileData& tile, int rotation, bc7fast::Candidate& out) {
    using namespace bc7fast;
    const int own = rotation - 1;
    const int a = own == 0 ? 1 : 0, b = own == 2 ? 1 : 2;
    const FastQuant& q = Tables().quant;
    const int count[1] = {16};
    Bc7Fields& f = out.fields;
    f.mode = 5;
    f.rotation = rotation;
    // The colour part: channels a and b along their line.
    const Line line = LineOf<2>(tile.sums.Pick(a, b));
    const float* x[2] = {tile.x[a], tile.x[b]};
    alignas(64) float t[16], index[16];
    float low[1], high[1];
    {
        const float mean[1][4] = {{line.mean[0], line.mean[1]}}, axis[1][4] = {{line.axis[0], line.axis[1]}};
        Project<2, 1>(x, nullptr, mean, axis, t, low, high);
    }
    IndicesFromProjection<1>(t, nullptr, low, high, 3.0f, index);
    float ends[1][2][4];
    bool valid[1];
    {
        const int sums[1][3] = {{tile.sum[a], tile.sum[b], 0}};
        LeastSquaresLanes<2, 1, 2>(x, nullptr, index, count, sums, ends, valid);
        if (!valid[0]) {
            Line fitted = line;
            fitted.low = low[0], fitted.high = high[0];
            fitted.Ends(ends[0]);
        }
    }
    float palette[2][4];
    for (int c = 0; c < 2; ++c) {
        const int channel = c == 0 ? a : b;
        for (int e = 0; e < 2; ++e) f.endpoints[e][channel] = q.stored7[Whole(ends[0][e][c])];
        Entries4(bc7::Expand(f.endpoints[0][channel], 7), bc7::Expand(f.endpoints[1][channel], 7), palette[c]);
    }
    const uint32_t colourError = Nearest4<2>(x, palette, f.indices);
    // The 8-bit part: channel own.
    const float* y[1] = {tile.x[own]};
    {
        float lo[1], hi[1];
        lo[0] = LaneMin(L::Load(tile.x[own]));
        hi[0] = LaneMax(L::Load(tile.x[own]));
        for (int g = 1; g < G; ++g) {
            const float l = LaneMin(L::Load(tile.x[own] + W * g)), h = LaneMax(L::Load(tile.x[own] + W * g));
            lo[0] = l < lo[0] ? l : lo[0];
            hi[0] = h > hi[0] ? h : hi[0];
        }
        IndicesFromProjection<1>(tile.x[own], nullptr, lo, hi, 3.0f, index);
        const int sums[1][3] = {{tile.sum[own], 0, 0}};
        LeastSquaresLanes<1, 1, 2>(y, nullptr, index, count, sums, ends, valid);
        if (!valid[0]) ends[0][0][0] = lo[0], ends[0][1][0] = hi[0];
    }
    for (int e = 0; e < 2; ++e) {
        f.endpoints[e][own] = 127;
        f.endpoints[e][3] = static_cast<uint8_t>(Whole(ends[0][e][0]));
    }
    Entries4(f.endpoints[0][3], f.endpoints[1][3], palette[0]);
    const uint32_t scalarError = Nearest4<1>(y, palette, f.indices2);
    out.error = colourError + scalarError;
}

// The squared errors of the tile (16 texels, three channels) at which the
// plan stops: 1 a texel after mode 6, 6 a texel before mode 1.
constexpr uint32_t kMode6Enough = 16, kMode1Worth = 96;

// The tile's texels as floats; false unless every alpha is 255. Whole
// numbers from shifts and masks of the texels' words, which the compiler
// may widen to this instance's lanes.
inline bool LoadOpaque(const uint8_t* rgba, bc7fast::TileData& tile) {
    uint32_t words[16];
    std::memcpy(words, rgba, sizeof words);
    uint32_t alpha = 0xFF000000u;
    for (int k = 0; k < 16; ++k) alpha &= words[k];
    if (alpha != 0xFF000000u) return false;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 16; ++k) tile.x[c][k] = static_cast<float>(static_cast<int>(words[k] >> (8 * c) & 0xFFu));
    return true;
}

inline bool Search(const uint8_t* rgba, Bc7Fields* fields, uint32_t* error) {
    using namespace bc7fast;
    TileData tile;
    if (!LoadOpaque(rgba, tile)) return false;
    tile.sums = SumsOf(tile, nullptr);
    for (int c = 0; c < 3; ++c) tile.sum[c] = tile.sums.sum[c];
    Candidate best;
    // Mode 6 along the whole tile's line.
    Line line = LineOf<3>(tile.sums);
    const float* x[3] = {tile.x[0], tile.x[1], tile.x[2]};
    alignas(64) float t[16];
    {
        float mean[1][4] = {{line.mean[0], line.mean[1], line.mean[2]}};
        float axis[1][4] = {{line.axis[0], line.axis[1], line.axis[2]}};
        float low[1], high[1];
        Project<3, 1>(x, nullptr, mean, axis, t, low, high);
        line.low = low[0], line.high = high[0];
    }
    FitMode6(tile, line, t, best);
    // Mode 5 where mode 6 leaves more than kMode6Enough, then mode 1 where
    // the better of the two still leaves more than kMode1Worth.
    if (best.error > kMode6Enough) {
        Candidate trial;
        FitMode5(tile, LikelyRotation(tile.sums), trial);
        if (trial.error < best.error) best = trial;
    }
    if (best.error > kMode1Worth) {
        Candidate trial;
        FitMode1(tile, BestShape(SplitInTwo(t, line.low, line.high)), trial);
        if (trial.error < best.error) best = trial;
    }
    *fields = best.fields;
    if (error != nullptr) *error = best.error;
    return true;
}

}  // namespace bc7_fastest

bool SearchBc7Fastest(const uint8_t* rgba, Bc7Fields* fields, uint32_t* error) {
    return bc7_fastest::Search(rgba, fields, error);
}
