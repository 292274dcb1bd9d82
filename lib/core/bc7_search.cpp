// The eight-mode block search: shapes ranked by how well they match a
// clustering of the tile, endpoints fitted along each subset's principal axis
// and refined by least squares with the p-bits, indices by nearest entry
// (every entry, or the two beside a texel's projection: bc7_lanes.h), and
// whole-number errors compared strictly, the first candidate in the fixed
// order winning a tie. The level plans are in PlanOf.
#include "core/bc7_search.h"

#include <cmath>
#include <cstring>

#include "core/bc7_fast.h"
#include "core/bc7_lanes.h"
#include "core/bc7_tables.h"
#include "core/float4.h"

namespace texcodec {
namespace {

using bc7::kModes;
using bc7::ModeInfo;
using bc7::Palette;
// The lane type the search runs on; the lane routines take it as a template
// argument.
using L = lanes::Float4;

struct Tile {
    alignas(16) float x[4][16];     // R, G, B, A of texel k at x[c][k]
    alignas(16) float keep[16];     // 1 where the alpha is 0 or 255
    const uint8_t* rgba;
    bool opaque;                    // every alpha 255
    bool anyKept;
};

// The stored value nearest to each 8-bit value, for b stored bits (4..8)
// with no p-bit, p-bit 0 or p-bit 1: kQuant.table[b - 4][p + 1][v]. The
// first of two equally near values wins.
struct QuantTables {
    uint8_t table[5][3][256];
    // The squared distance of each 8-bit value from its quantised value with
    // p-bit 0 and 1: error[b - 4][p][v].
    uint16_t error[5][2][256];
    // What the stored value of table[b - 4][p + 1][v] decodes to.
    uint8_t value[5][3][256];
    QuantTables() {
        for (int b = 4; b <= 8; ++b) {
            for (int p = -1; p <= 1; ++p) {
                for (int v = 0; v < 256; ++v) {
                    int best = 0, bestDistance = 1 << 20;
                    for (int s = 0; s < (1 << b); ++s) {
                        const int d = Decoded(s, b, p) - v;
                        if (d * d < bestDistance) bestDistance = d * d, best = s;
                    }
                    table[b - 4][p + 1][v] = static_cast<uint8_t>(best);
                    value[b - 4][p + 1][v] = static_cast<uint8_t>(Decoded(best, b, p));
                    if (p >= 0) error[b - 4][p][v] = static_cast<uint16_t>(bestDistance);
                }
            }
        }
    }
    // The 8-bit value of stored s of b bits with p-bit p (-1: none).
    static int Decoded(int s, int b, int p) { return p < 0 ? bc7::Expand(s, b) : bc7::Expand(s << 1 | p, b + 1); }
};

const QuantTables& Quant() {
    static const QuantTables tables;
    return tables;
}

// A float endpoint channel to the nearest 8-bit value, halves up.
inline int Whole(float v) {
    const float clamped = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<int>(clamped + 0.5f);
}

// A float endpoint channel to its 8-bit value, then to its stored value.
int Quantise(const QuantTables& q, float v, int bits, int p) { return q.table[bits - 4][p + 1][Whole(v)]; }

// The texels of subset s of a shape (as subset numbers 0.0, 1.0, 2.0 per
// texel).
struct Members {
    int count;
    int texel[16];
};

Members MembersOf(const float* subset, int s) {
    Members m{0, {}};
    for (int k = 0; k < 16; ++k)
        if (subset[k] == static_cast<float>(s)) m.texel[m.count++] = k;
    return m;
}

// Every shape's subset numbers as floats and its subsets' members, for
// tables of 1 (shape 0 only), 2 and 3 subsets: rows.subset[subsets - 1][shape].
struct ShapeRows {
    alignas(16) float subset[3][64][16];
    Members members[3][64][3];
    ShapeRows() {
        for (int t = 1; t <= 3; ++t) {
            for (int shape = 0; shape < 64; ++shape) {
                for (int k = 0; k < 16; ++k) subset[t - 1][shape][k] = t == 1 ? 0.0f : static_cast<float>(bc7::SubsetOf(t, shape, k));
                for (int s = 0; s < 3; ++s) members[t - 1][shape][s] = MembersOf(subset[t - 1][shape], s);
            }
        }
    }
};

const ShapeRows& Rows() {
    static const ShapeRows rows;
    return rows;
}

// The sum of the lanes, for whole numbers below 2^24 (exact in any order).
template <class Lanes>
float SumLanes(Lanes v) {
    using L = Lanes;
    constexpr int W = bc7::LaneWidth<L>::value;
    float lanes[W];
    v.Store(lanes);
    float t = 0.0f;
    for (int i = 0; i < W; ++i) t = t + lanes[i];
    return t;
}

// For each of S subsets (texel k in subset[k], as 0.0, 1.0, 2.0), two float
// endpoints of C channels along the principal axis of its texels: the sums
// and products over the subset in lanes (whole numbers below 2^24, exact in
// any order), the mean and covariance, four steps of the power method from
// the column of the channel that varies most, then the extreme projections
// (lane minimum and maximum, exact in any order).
template <class L, int C, int S>
void LineFits(const float* const* channel, const float* subset, float (*end)[2][4]) {
    constexpr int W = bc7::LaneWidth<L>::value, G = 16 / W;
    using Mask = decltype(L() < L());
    L x[G][C];
    Mask in[S][G];
    for (int g = 0; g < G; ++g) {
        for (int c = 0; c < C; ++c) x[g][c] = L::Load(channel[c] + W * g);
        for (int s = 0; s < S; ++s) in[s][g] = L::Load(subset + W * g) == L::Set1(static_cast<float>(s));
    }
    auto total = [](L v) {
        float lanes[W];
        v.Store(lanes);
        float t = 0.0f;
        for (int i = 0; i < W; ++i) t = t + lanes[i];
        return t;
    };
    // Each step runs over every subset before the next step, so that the
    // subsets' chains of dependent operations overlap; every subset sees the
    // same operations in the same order as alone.
    float mean[S][C], cov[S][C][C];
    for (int s = 0; s < S; ++s) {
        L count = L::Zero(), sums[C], products[C][C];
        for (int a = 0; a < C; ++a) {
            sums[a] = L::Zero();
            for (int b = a; b < C; ++b) products[a][b] = L::Zero();
        }
        for (int g = 0; g < G; ++g) {
            count = count + Select(in[s][g], L::Set1(1.0f), L::Zero());
            for (int a = 0; a < C; ++a) {
                const L xa = Select(in[s][g], x[g][a], L::Zero());
                sums[a] = sums[a] + xa;
                for (int b = a; b < C; ++b) products[a][b] = products[a][b] + xa * x[g][b];
            }
        }
        const float n = total(count);
        float sum[C];
        for (int a = 0; a < C; ++a) {
            sum[a] = total(sums[a]);
            mean[s][a] = sum[a] / n;
        }
        for (int a = 0; a < C; ++a) {
            for (int b = a; b < C; ++b) {
                cov[s][a][b] = total(products[a][b]) - sum[a] * sum[b] / n;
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
    for (int step = 0; step < 4; ++step) {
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
            L lo = L::Set1(3.0e38f), hi = L::Set1(-3.0e38f);
            for (int g = 0; g < G; ++g) {
                L t = L::Zero();
                for (int c = 0; c < C; ++c) t = t + (x[g][c] - L::Set1(mean[s][c])) * L::Set1(axis[s][c]);
                lo = Min(lo, Select(in[s][g], t, L::Set1(3.0e38f)));
                hi = Max(hi, Select(in[s][g], t, L::Set1(-3.0e38f)));
            }
            float los[W], his[W];
            lo.Store(los);
            hi.Store(his);
            low = los[0], high = his[0];
            for (int i = 1; i < W; ++i) {
                low = los[i] < low ? los[i] : low;
                high = his[i] > high ? his[i] : high;
            }
            low = low / length;
            high = high / length;
        }
        for (int c = 0; c < C; ++c) {
            end[s][0][c] = mean[s][c] + axis[s][c] * low;
            end[s][1][c] = mean[s][c] + axis[s][c] * high;
        }
    }
}

// The least-squares endpoints of C channels for the members' weights
// (index k's weight w out of 64); false when every member has one weight.
// The sums are in whole numbers (weights out of 64), exact.
template <int C>
bool LeastSquares(const float* const* channel, const Members& m, const uint8_t* index, int indexBits,
                  float (*end)[4]) {
    int32_t aa = 0, ab = 0, bb = 0, xa[C] = {}, xb[C] = {};
    for (int i = 0; i < m.count; ++i) {
        const int k = m.texel[i];
        const int32_t t = bc7::kWeights[indexBits - 2][index[k]];
        const int32_t u = 64 - t;
        aa += u * u;
        ab += u * t;
        bb += t * t;
        for (int c = 0; c < C; ++c) {
            const int32_t v = static_cast<int32_t>(channel[c][k]);
            xa[c] += u * v;
            xb[c] += t * v;
        }
    }
    const int64_t det = static_cast<int64_t>(aa) * bb - static_cast<int64_t>(ab) * ab;
    if (det <= 0) return false;
    const float scale = 64.0f / static_cast<float>(det);
    for (int c = 0; c < C; ++c) {
        end[0][c] = static_cast<float>(static_cast<int64_t>(bb) * xa[c] - static_cast<int64_t>(ab) * xb[c]) * scale;
        end[1][c] = static_cast<float>(static_cast<int64_t>(aa) * xb[c] - static_cast<int64_t>(ab) * xa[c]) * scale;
    }
    return true;
}

// The least-squares endpoints of every subset at once (texel k in subset[k],
// as 0.0, 1.0, 2.0): the same sums as LeastSquares, of whole numbers below
// 2^24 in lanes (exact in any order), subset 0's as the whole tile's less
// the others', then the same solve. valid[s] is false where every texel of
// subset s has one weight (its endpoints are left alone).
template <class L, int C, int S>
void LeastSquaresAll(const float* const* channel, const float* subset, const uint8_t* index, int indexBits,
                     float (*end)[2][4], bool* valid) {
    constexpr int W = bc7::LaneWidth<L>::value, G = 16 / W, Q = 3 + 2 * C;
    alignas(16) float weight[16];
    for (int k = 0; k < 16; ++k) weight[k] = static_cast<float>(bc7::kWeights[indexBits - 2][index[k]]);
    L sums[S][Q];
    for (int s = 0; s < S; ++s)
        for (int q = 0; q < Q; ++q) sums[s][q] = L::Zero();
    for (int g = 0; g < G; ++g) {
        const L t = L::Load(weight + W * g), u = L::Set1(64.0f) - t;
        L v[Q];
        v[0] = u * u;
        v[1] = u * t;
        v[2] = t * t;
        for (int c = 0; c < C; ++c) {
            const L x = L::Load(channel[c] + W * g);
            v[3 + c] = u * x;
            v[3 + C + c] = t * x;
        }
        for (int q = 0; q < Q; ++q) sums[0][q] = sums[0][q] + v[q];
        for (int s = 1; s < S; ++s) {
            const auto in = L::Load(subset + W * g) == L::Set1(static_cast<float>(s));
            for (int q = 0; q < Q; ++q) sums[s][q] = sums[s][q] + Select(in, v[q], L::Zero());
        }
    }
    int32_t total[S][Q];
    for (int s = 0; s < S; ++s)
        for (int q = 0; q < Q; ++q) total[s][q] = static_cast<int32_t>(SumLanes<L>(sums[s][q]));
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

alignas(16) constexpr float kNoSubsets[16] = {};

struct Best {
    uint32_t error = 0xFFFFFFFFu;
    Bc7Fields fields{};
};

void Offer(Best& best, uint32_t error, const Bc7Fields& fields) {
    if (error < best.error) {
        best.error = error;
        best.fields = fields;
    }
}

// One subset's quantised endpoints, p-bits, indices and error.
struct SubsetResult {
    uint32_t error = 0xFFFFFFFFu;
    uint8_t stored[2][4] = {};
    uint8_t p[2] = {};
};

// The p-bit pairs a mode tries, as (p0, p1); forced 255 alpha in mode 6
// needs both 1.
struct PBitChoices {
    int count;
    int p[4][2];
};

// kChosen: each endpoint's p-bit (or subset's shared one) picked by the
// smaller quantisation error of its float values, 0 first among equals.
constexpr int kChosen = -2;

PBitChoices PBitsOf(const ModeInfo& m, bool forceOpaqueAlpha, bool allPBits) {
    if (m.endpointPBits != 0) {
        if (forceOpaqueAlpha) return {1, {{1, 1}}};
        if (!allPBits) return {1, {{kChosen, kChosen}}};
        return {4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}};
    }
    if (m.sharedPBits != 0) {
        if (!allPBits) return {1, {{kChosen, kChosen}}};
        return {2, {{0, 0}, {1, 1}}};
    }
    return {1, {{-1, -1}}};
}

// Everything about one attempt at a joint-index mode (0, 1, 2, 3, 6, 7) on
// one shape.
template <int C>
class JointFit {
public:
    JointFit(const Tile& tile, int mode, int shape, bool allPBits, bool near)
        : tile_(tile), q_(Quant()), mode_(mode), shape_(shape), m_(kModes[mode]), forceAlpha_(tile.opaque && m_.alphaBits != 0),
          near_(near), pbits_(PBitsOf(m_, forceAlpha_, allPBits)) {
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
            if (m_.subsets == 1) LineFits<L, C, 1>(channel_, subset_, end);
            else if (m_.subsets == 2) LineFits<L, C, 2>(channel_, subset_, end);
            else LineFits<L, C, 3>(channel_, subset_, end);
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
        if (m_.subsets == 1) bc7::ProjectIndices<L, C, 1>(channel_, subset_, end, last, index);
        else if (m_.subsets == 2) bc7::ProjectIndices<L, C, 2>(channel_, subset_, end, last, index);
        else bc7::ProjectIndices<L, C, 3>(channel_, subset_, end, last, index);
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
    void ChooseNearOf(const float (*ends)[2][4], float* index, float* total) const {
        if (C == 4 && tile_.anyKept)
            bc7::ChooseIndicesNear<L, C, S, kBits, true>(channel_, subset_, ends, 3, tile_.keep, index, total);
        else
            bc7::ChooseIndicesNear<L, C, S, kBits, false>(channel_, subset_, ends, -1, tile_.keep, index, total);
    }

    template <int S>
    void ChooseNear(const float (*ends)[2][4], float* index, float* total) const {
        if (m_.indexBits == 2) ChooseNearOf<S, 2>(ends, index, total);
        else if (m_.indexBits == 3) ChooseNearOf<S, 3>(ends, index, total);
        else ChooseNearOf<S, 4>(ends, index, total);
    }

    template <int S>
    void Choose(const Palette& palette, uint8_t* index, float* error) const {
        const int entries = 1 << m_.indexBits;
        if (C == 4 && tile_.anyKept)
            bc7::ChooseIndices<L, C, S, true>(channel_, subset_, palette, entries, 3, tile_.keep, index, error);
        else
            bc7::ChooseIndices<L, C, S, false>(channel_, subset_, palette, entries, -1, tile_.keep, index, error);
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
                alignas(16) float index[16];
                float total[3];
                if (m_.subsets == 1) ChooseNear<1>(ends, index, total);
                else if (m_.subsets == 2) ChooseNear<2>(ends, index, total);
                else ChooseNear<3>(ends, index, total);
                for (int s = 0; s < m_.subsets; ++s) {
                    if (valid != nullptr && !valid[s]) continue;
                    const uint32_t sum = static_cast<uint32_t>(total[s]);
                    if (sum < result_[s].error) {
                        trial[s].error = sum;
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
                          int passes) {
    const float* channel[C];
    for (int c = 0; c < C; ++c) channel[c] = tile.x[channels[c]];
    Members all{16, {}};
    for (int k = 0; k < 16; ++k) all.texel[k] = k;
    float fit[1][2][4];
    LineFits<L, C, 1>(channel, kNoSubsets, fit);
    float(*end)[4] = fit[0];
    SplitPart<C> best;
    const QuantTables& q = Quant();
    const int entries = 1 << indexBits;
    for (int pass = 0; pass <= passes; ++pass) {
        if (pass > 0 && !LeastSquares<C>(channel, all, best.index, indexBits, end)) break;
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
            bc7::ChooseIndices<L, C, 1, true>(channel, kNoSubsets, palette, entries, penaltyChannel, tile.keep, trial.index, error);
        else
            bc7::ChooseIndices<L, C, 1, false>(channel, kNoSubsets, palette, entries, -1, tile.keep, trial.index, error);
        uint32_t total = 0;
        for (int k = 0; k < 16; ++k) total += static_cast<uint32_t>(error[k]);
        trial.error = total;
        if (trial.error < best.error) best = trial;
        if (best.error == 0) break;
    }
    return best;
}

// Modes 4 and 5 with one rotation (and for mode 4 one index selection).
void FitSplit(const Tile& tile, int mode, int rotation, int selection, int passes, Best& best) {
    const ModeInfo& m = kModes[mode];
    int colour[3] = {0, 1, 2};
    int scalar = 3;
    if (rotation != 0) {
        colour[rotation - 1] = 3;
        scalar = rotation - 1;
    }
    const int colourIndexBits = selection != 0 ? m.index2Bits : m.indexBits;
    const int scalarIndexBits = selection != 0 ? m.indexBits : m.index2Bits;
    const SplitPart<3> c = FitSplitPart<3>(tile, colour, m.colourBits, colourIndexBits, rotation != 0 ? rotation - 1 : -1, passes);
    if (c.error >= best.error) return;
    const SplitPart<1> a = FitSplitPart<1>(tile, &scalar, m.alphaBits, scalarIndexBits, rotation == 0 ? 0 : -1, passes);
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

// Shape ranking: the tile split into two or three clusters along its
// principal axis (two steps of Lloyd's method), then every shape scored by
// the texels it places in the clusters' subsets (under the best pairing of
// subsets with clusters).
struct Clusters {
    uint32_t member[3];  // bit k: texel k is in the cluster
};

// end: the line fit of the whole tile.
template <class L, int C>
Clusters Cluster(const Tile& tile, const float (*end)[2][4], int count) {
    constexpr int W = bc7::LaneWidth<L>::value, G = 16 / W;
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
        for (int j = 0; j < count; ++j) {
            L n = L::Zero(), sum[C];
            for (int c = 0; c < C; ++c) sum[c] = L::Zero();
            for (int g = 0; g < G; ++g) {
                const auto mine = label[g] == L::Set1(static_cast<float>(j));
                n = n + Select(mine, L::Set1(1.0f), L::Zero());
                for (int c = 0; c < C; ++c) sum[c] = sum[c] + Select(mine, x[g][c], L::Zero());
            }
            const float members = SumLanes<L>(n);
            if (members > 0.0f)
                for (int c = 0; c < C; ++c) centre[j][c] = SumLanes<L>(sum[c]) / members;
        }
    }
    Clusters out{{0, 0, 0}};
    for (int g = 0; g < G; ++g) {
        float labels[W];
        label[g].Store(labels);
        for (int i = 0; i < W; ++i) out.member[static_cast<int>(labels[i])] |= 1u << (W * g + i);
    }
    return out;
}

// The masks of each shape's subsets, bit k for texel k.
struct ShapeMasks {
    uint32_t mask[2][64][3];
    int size[2][64][3];  // texels in each subset
    ShapeMasks() : mask{}, size{} {
        for (int t = 0; t < 2; ++t) {
            for (int shape = 0; shape < 64; ++shape) {
                for (int k = 0; k < 16; ++k) {
                    const int s = bc7::SubsetOf(t + 2, shape, k);
                    mask[t][shape][s] |= 1u << k;
                    ++size[t][shape][s];
                }
            }
        }
    }
};

const ShapeMasks& Masks() {
    static const ShapeMasks masks{};
    return masks;
}

// Set bits of a 16-bit mask.
struct BitCounts {
    uint8_t count[256];
    constexpr BitCounts() : count{} {
        for (int i = 0; i < 256; ++i) count[i] = static_cast<uint8_t>((i & 1) + (i >> 1 & 1) + (i >> 2 & 1) + (i >> 3 & 1) + (i >> 4 & 1) + (i >> 5 & 1) + (i >> 6 & 1) + (i >> 7 & 1));
    }
};
constexpr BitCounts kBitCounts{};
inline int Count16(uint32_t x) { return kBitCounts.count[x & 0xFF] + kBitCounts.count[x >> 8 & 0xFF]; }

int TopShapes(const int* score, int shapes, int count, int* out);

// Scores every shape (into score) and returns the count best shapes among the first shapes of the table of subsets
// subsets, most matched texels first, the lower shape number first among
// equals.
int RankShapes(const Clusters& clusters, int subsets, int shapes, int count, int* out, int* score) {
    const ShapeMasks& masks = Masks();
    const uint32_t* c = clusters.member;
    const int clusterSize[2] = {Count16(c[0]), Count16(c[1])};
    for (int shape = 0; shape < shapes; ++shape) {
        const uint32_t* m = masks.mask[subsets - 2][shape];
        int best;
        if (subsets == 2) {
            const int differ = Count16(m[1] ^ c[1]);
            best = differ > 16 - differ ? differ : 16 - differ;
        } else {
            // Four counts, the other five from the subset and cluster sizes.
            const int* size = masks.size[1][shape];
            int n[3][3];
            n[0][0] = Count16(m[0] & c[0]);
            n[0][1] = Count16(m[0] & c[1]);
            n[1][0] = Count16(m[1] & c[0]);
            n[1][1] = Count16(m[1] & c[1]);
            n[0][2] = size[0] - n[0][0] - n[0][1];
            n[1][2] = size[1] - n[1][0] - n[1][1];
            n[2][0] = clusterSize[0] - n[0][0] - n[1][0];
            n[2][1] = clusterSize[1] - n[0][1] - n[1][1];
            n[2][2] = size[2] - n[2][0] - n[2][1];
            const int pairings[6] = {n[0][0] + n[1][1] + n[2][2], n[0][0] + n[1][2] + n[2][1], n[0][1] + n[1][0] + n[2][2],
                                     n[0][1] + n[1][2] + n[2][0], n[0][2] + n[1][0] + n[2][1], n[0][2] + n[1][1] + n[2][0]};
            best = pairings[0];
            for (int q = 1; q < 6; ++q) best = pairings[q] > best ? pairings[q] : best;
        }
        score[shape] = best;
    }
    return TopShapes(score, shapes, count, out);
}

// The count best of the first shapes by score, the lower number first among
// equals.
int TopShapes(const int* score, int shapes, int count, int* out) {
    int key[64];  // the score above the shape number's complement: one maximum finds both
    for (int shape = 0; shape < shapes; ++shape) key[shape] = score[shape] << 6 | (63 - shape);
    int n = 0;
    for (; n < count && n < shapes; ++n) {
        int best = -1;
        for (int shape = 0; shape < shapes; ++shape) best = key[shape] > best ? key[shape] : best;
        out[n] = 63 - (best & 63);
        key[out[n]] = -1;
    }
    return n;
}

struct Plan {
    int passes;
    int shapes2;       // two-subset shapes tried by mode 1 (7 with alpha)
    int shapes3;       // three-subset shapes for modes 0 and 2
    int mode3;         // the first of those shapes tried by mode 3 too; with alpha, 0 leaves mode 7 out
    bool rotations;    // modes 4 and 5 with every rotation (and mode 4)
    int splitOpaque;   // on opaque tiles, the rotations of 1: mode 5, 2: modes 5 and 4
    bool perturb;
    bool allPBits;     // every p-bit pair, or the one nearest the float endpoints
    bool near;         // indices from the two entries beside each projection, not from every entry
    bool oneRotation;  // on opaque tiles, only the rotation LikelyRotation picks
};

Plan PlanOf(int level) {
    switch (level) {
    // Level 1 searches opaque tiles in bc7_fast.h: its plan here serves
    // tiles with alpha (modes 5, 6 and 7 on the best shape).
    case 1: return {1, 1, 0, 1, false, 1, false, false, true, true};
    case 3: return {1, 3, 2, 3, true, 2, false, false, true, true};
    case 4: return {1, 4, 3, 4, true, 2, true, false, true, true};
    default: return {1, 3, 1, 2, true, 1, false, false, true, true};
    }
}

Tile MakeTile(const uint8_t* rgba) {
    Tile t;
    t.rgba = rgba;
    t.opaque = true;
    t.anyKept = false;
    for (int k = 0; k < 16; ++k) {
        for (int c = 0; c < 4; ++c) t.x[c][k] = static_cast<float>(rgba[4 * k + c]);
        const uint8_t a = rgba[4 * k + 3];
        t.opaque = t.opaque && a == 255;
        t.keep[k] = a == 0 || a == 255 ? 1.0f : 0.0f;
        t.anyKept = t.anyKept || a == 0 || a == 255;
    }
    return t;
}

template <int C>
void TryJoint(const Tile& tile, int mode, int shape, const Plan& plan, Best& best, float (*line)[2][4] = nullptr,
              bool lineGiven = false) {
    JointFit<C> fit(tile, mode, shape, plan.allPBits, plan.near);
    fit.Run(plan.passes, best, line, lineGiven);
}

// The rotation of modes 4 and 5 most likely to pay on an opaque tile: the
// one that leaves the two colour channels closest to a line, a channel's own
// variance counted at 1/64 against it. (Sums of whole numbers, exact; the
// smaller eigenvalue of the pair's 2 x 2 covariance in single precision.)
int LikelyRotation(const Tile& tile) {
    float sum[3] = {}, product[3][3] = {};
    for (int k = 0; k < 16; ++k) {
        for (int a = 0; a < 3; ++a) {
            sum[a] = sum[a] + tile.x[a][k];
            for (int b = a; b < 3; ++b) product[a][b] = product[a][b] + tile.x[a][k] * tile.x[b][k];
        }
    }
    float cov[3][3];
    for (int a = 0; a < 3; ++a) {
        for (int b = a; b < 3; ++b) {
            cov[a][b] = product[a][b] - sum[a] * sum[b] / 16.0f;
            cov[b][a] = cov[a][b];
        }
    }
    int likely = 1;
    float smallest = 0.0f;
    for (int rotation = 1; rotation < 4; ++rotation) {
        const int a = rotation == 1 ? 1 : 0, b = rotation == 3 ? 1 : 2, own = rotation - 1;
        const float half = (cov[a][a] - cov[b][b]) * 0.5f;
        const float residual = (cov[a][a] + cov[b][b]) * 0.5f - std::sqrt(half * half + cov[a][b] * cov[a][b]) +
                               cov[own][own] * 0.015625f;
        if (rotation == 1 || residual < smallest) smallest = residual, likely = rotation;
    }
    return likely;
}

void SearchOpaque(const Tile& tile, const Plan& plan, Best& best) {
    float whole[3][2][4];
    JointFit<3> six(tile, 6, 0, plan.allPBits, plan.near);
    six.Run(plan.passes, best, whole);
    if (best.error == 0) return;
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
        const int likely = plan.oneRotation ? LikelyRotation(tile) : 0;
        for (int rotation = 1; rotation < 4 && best.error != 0; ++rotation) {
            if (likely != 0 && rotation != likely) continue;
            FitSplit(tile, 5, rotation, 0, plan.passes, best);
            if (plan.splitOpaque == 1) continue;
            FitSplit(tile, 4, rotation, 0, plan.passes, best);
            FitSplit(tile, 4, rotation, 1, plan.passes, best);
        }
    }
    if (plan.perturb && best.error != 0 && best.fields.mode != 4 && best.fields.mode != 5) {
        JointFit<3> again(tile, best.fields.mode, best.fields.shape, plan.allPBits, plan.near);
        again.Run(plan.passes, best);
        again.Perturb(best);
    }
}

void SearchAlpha(const Tile& tile, const Plan& plan, Best& best) {
    FitSplit(tile, 5, 0, 0, plan.passes, best);
    float whole[3][2][4];
    JointFit<4> six(tile, 6, 0, plan.allPBits, plan.near);
    six.Run(plan.passes, best, whole);
    if (plan.rotations) {
        FitSplit(tile, 4, 0, 0, plan.passes, best);
        FitSplit(tile, 4, 0, 1, plan.passes, best);
        for (int rotation = 1; rotation < 4 && best.error != 0; ++rotation) {
            FitSplit(tile, 5, rotation, 0, plan.passes, best);
            FitSplit(tile, 4, rotation, 0, plan.passes, best);
            FitSplit(tile, 4, rotation, 1, plan.passes, best);
        }
    }
    if (plan.mode3 > 0 && best.error != 0) {
        const Clusters two = Cluster<L, 4>(tile, whole, 2);
        int shapes[64], score[64];
        const int n2 = RankShapes(two, 2, 64, plan.shapes2, shapes, score);
        for (int i = 0; i < n2 && best.error != 0; ++i) TryJoint<4>(tile, 7, shapes[i], plan, best);
    }
    if (plan.perturb && best.error != 0 && (best.fields.mode == 6 || best.fields.mode == 7)) {
        JointFit<4> again(tile, best.fields.mode, best.fields.shape, plan.allPBits, plan.near);
        again.Run(plan.passes, best);
        again.Perturb(best);
    }
}

// For each 8-bit value, two 7-bit stored values whose entry 1 of four
// (weight 21) decodes to it, the closest pair first: mode 5 gives any single
// colour exactly with them, alpha from its 8-bit endpoints.
struct SolidTable {
    uint8_t pair[256][2];
    SolidTable() {
        for (int v = 0; v < 256; ++v) {
            int bestSpread = 1 << 20;
            // Both within a few steps of v / 2 (all the table needs).
            const int low = v / 2 > 6 ? v / 2 - 6 : 0, high = v / 2 + 6 < 127 ? v / 2 + 6 : 127;
            for (int a = low; a <= high; ++a) {
                for (int b = low; b <= high; ++b) {
                    const int spread = a > b ? a - b : b - a;
                    if (spread < bestSpread && bc7::Interpolate(bc7::Expand(a, 7), bc7::Expand(b, 7), 21) == v) {
                        bestSpread = spread;
                        pair[v][0] = static_cast<uint8_t>(a);
                        pair[v][1] = static_cast<uint8_t>(b);
                    }
                }
            }
        }
    }
};

const SolidTable& Solid() {
    static const SolidTable table;
    return table;
}

// A tile of one colour (all 16 texels equal) as mode 5 without rotation,
// exact; false for any other tile.
bool SolidBlock(const uint8_t* rgba, Bc7Fields& f) {
    uint32_t first;
    std::memcpy(&first, rgba, 4);
    for (int k = 1; k < 16; ++k) {
        uint32_t word;
        std::memcpy(&word, rgba + 4 * k, 4);
        if (word != first) return false;
    }
    const SolidTable& table = Solid();
    f = Bc7Fields{};
    f.mode = 5;
    for (int c = 0; c < 3; ++c) {
        f.endpoints[0][c] = table.pair[rgba[c]][0];
        f.endpoints[1][c] = table.pair[rgba[c]][1];
    }
    f.endpoints[0][3] = f.endpoints[1][3] = rgba[3];
    std::memset(f.indices, 1, 16);
    return true;
}

}  // namespace

Bc7Fields SearchBc7(const uint8_t* rgba, int level, uint32_t* error) {
    if (level < kBc7FastestLevel || level > kBc7BestLevel) level = kBc7DefaultLevel;
    Bc7Fields solid;
    if (SolidBlock(rgba, solid)) {
        if (error != nullptr) *error = 0;
        return solid;
    }
    // The fastest level has a search of its own for opaque tiles (bc7_fast.h).
    if (level == kBc7FastestLevel) {
        Bc7Fields fastest;
        if (SearchBc7Fastest(rgba, &fastest, error)) return fastest;
    }
    const Tile tile = MakeTile(rgba);
    const Plan plan = PlanOf(level);
    Best best;
    if (tile.opaque) SearchOpaque(tile, plan, best);
    else SearchAlpha(tile, plan, best);
    if (error != nullptr) *error = best.error;
    return best.fields;
}

Bc7Fields SafeBc7(const uint8_t* rgba) {
    const Tile tile = MakeTile(rgba);
    Best best;
    FitSplit(tile, 5, 0, 0, 0, best);
    return best.fields;
}

}  // namespace texcodec
