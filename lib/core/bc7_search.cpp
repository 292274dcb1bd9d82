// The eight-mode block search: shapes ranked by how well they match a
// clustering of the tile, endpoints fitted along each subset's principal axis
// and refined by least squares with every p-bit choice, indices by exhaustive
// nearest entry (bc7_lanes.h), and whole-number errors compared strictly, the
// first candidate in the fixed order winning a tie.
#include "core/bc7_search.h"

#include <cstring>

#include "core/bc7_lanes.h"
#include "core/bc7_tables.h"
#include "core/float4.h"

namespace texcodec {
namespace {

using bc7::kModes;
using bc7::ModeInfo;
using bc7::Palette;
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

// A float endpoint channel to the nearest 8-bit value, then to its stored
// value.
int Quantise(float v, int bits, int p) {
    const float clamped = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    const int whole = static_cast<int>(lanes::RoundHalfEven(clamped));
    return Quant().table[bits - 4][p + 1][whole];
}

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

// Two float endpoints of C channels along the principal axis of the
// members: the mean, the covariance, four steps of the power method from the
// column of the channel that varies most, the extreme projections.
template <int C>
void LineFit(const float* const* channel, const Members& m, float (*end)[4]) {
    float mean[C];
    for (int c = 0; c < C; ++c) {
        float sum = 0.0f;
        for (int i = 0; i < m.count; ++i) sum = sum + channel[c][m.texel[i]];
        mean[c] = sum / static_cast<float>(m.count);
    }
    float cov[C][C];
    for (int a = 0; a < C; ++a) {
        for (int b = a; b < C; ++b) {
            float sum = 0.0f;
            for (int i = 0; i < m.count; ++i)
                sum = sum + (channel[a][m.texel[i]] - mean[a]) * (channel[b][m.texel[i]] - mean[b]);
            cov[a][b] = sum;
            cov[b][a] = sum;
        }
    }
    int widest = 0;
    for (int c = 1; c < C; ++c)
        if (cov[c][c] > cov[widest][widest]) widest = c;
    float axis[C];
    for (int c = 0; c < C; ++c) axis[c] = cov[c][widest];
    for (int step = 0; step < 4; ++step) {
        float next[C], largest = 0.0f;
        for (int a = 0; a < C; ++a) {
            float sum = 0.0f;
            for (int b = 0; b < C; ++b) sum = sum + cov[a][b] * axis[b];
            next[a] = sum;
            const float magnitude = sum < 0.0f ? -sum : sum;
            if (magnitude > largest) largest = magnitude;
        }
        if (!(largest > 0.0f)) break;
        for (int c = 0; c < C; ++c) axis[c] = next[c] / largest;
    }
    float length = 0.0f;
    for (int c = 0; c < C; ++c) length = length + axis[c] * axis[c];
    float low = 0.0f, high = 0.0f;
    if (length > 0.0f) {
        for (int i = 0; i < m.count; ++i) {
            float t = 0.0f;
            for (int c = 0; c < C; ++c) t = t + (channel[c][m.texel[i]] - mean[c]) * axis[c];
            if (i == 0 || t < low) low = t;
            if (i == 0 || t > high) high = t;
        }
        low = low / length;
        high = high / length;
    }
    for (int c = 0; c < C; ++c) {
        end[0][c] = mean[c] + axis[c] * low;
        end[1][c] = mean[c] + axis[c] * high;
    }
}

// The least-squares endpoints of C channels for the members' weights
// (index k's weight w out of 64); false when every member has one weight.
template <int C>
bool LeastSquares(const float* const* channel, const Members& m, const uint8_t* index, int indexBits,
                  float (*end)[4]) {
    float aa = 0.0f, ab = 0.0f, bb = 0.0f, xa[C] = {}, xb[C] = {};
    for (int i = 0; i < m.count; ++i) {
        const int k = m.texel[i];
        const float t = static_cast<float>(bc7::kWeights[indexBits - 2][index[k]]) / 64.0f;
        const float u = 1.0f - t;
        aa = aa + u * u;
        ab = ab + u * t;
        bb = bb + t * t;
        for (int c = 0; c < C; ++c) {
            xa[c] = xa[c] + u * channel[c][k];
            xb[c] = xb[c] + t * channel[c][k];
        }
    }
    const float det = aa * bb - ab * ab;
    if (!(det > 0.0f)) return false;
    for (int c = 0; c < C; ++c) {
        end[0][c] = (bb * xa[c] - ab * xb[c]) / det;
        end[1][c] = (aa * xb[c] - ab * xa[c]) / det;
    }
    return true;
}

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

PBitChoices PBitsOf(const ModeInfo& m, bool forceOpaqueAlpha) {
    if (m.endpointPBits != 0) {
        if (forceOpaqueAlpha) return {1, {{1, 1}}};
        return {4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}};
    }
    if (m.sharedPBits != 0) return {2, {{0, 0}, {1, 1}}};
    return {1, {{-1, -1}}};
}

// Everything about one attempt at a joint-index mode (0, 1, 2, 3, 6, 7) on
// one shape.
template <int C>
class JointFit {
public:
    JointFit(const Tile& tile, int mode, int shape)
        : tile_(tile), mode_(mode), shape_(shape), m_(kModes[mode]), forceAlpha_(tile.opaque && m_.alphaBits != 0),
          pbits_(PBitsOf(m_, forceAlpha_)) {
        for (int c = 0; c < 4; ++c) channel_[c] = tile.x[c];
        for (int k = 0; k < 16; ++k) subset_[k] = static_cast<float>(bc7::SubsetOf(m_.subsets, shape, k));
        for (int s = 0; s < m_.subsets; ++s) members_[s] = MembersOf(subset_, s);
    }

    // Fits, refines passes times, and offers the result.
    void Run(int passes, Best& best) {
        float end[3][2][4];
        for (int s = 0; s < m_.subsets; ++s) LineFit<C>(channel_, members_[s], end[s]);
        Evaluate(end, nullptr);
        for (int pass = 0; pass < passes; ++pass) {
            bool any = false;
            bool valid[3] = {};
            for (int s = 0; s < m_.subsets; ++s) {
                valid[s] = LeastSquares<C>(channel_, members_[s], index_, m_.indexBits, end[s]);
                any = any || valid[s];
            }
            if (!any) break;
            Evaluate(end, valid);
        }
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
        for (int j = 0; j < pbits_.count; ++j) {
            SubsetResult trial[3];
            Palette palette;
            for (int s = 0; s < m_.subsets; ++s) {
                for (int e = 0; e < 2; ++e) {
                    trial[s].p[e] = static_cast<uint8_t>(pbits_.p[j][e] < 0 ? 0 : pbits_.p[j][e]);
                    for (int c = 0; c < C; ++c) trial[s].stored[e][c] = static_cast<uint8_t>(Quantise(end[s][e][c], Bits(c), pbits_.p[j][e]));
                    if (C == 3) trial[s].stored[e][3] = static_cast<uint8_t>((1 << m_.alphaBits) - 1);
                }
                FillPalette(s, trial[s], palette);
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
    int mode_, shape_;
    const ModeInfo& m_;
    bool forceAlpha_;
    PBitChoices pbits_;
    const float* channel_[4];
    alignas(16) float subset_[16];
    Members members_[3];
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
    alignas(16) static constexpr float kNoSubsets[16] = {};
    float end[2][4];
    LineFit<C>(channel, all, end);
    SplitPart<C> best;
    const int entries = 1 << indexBits;
    for (int pass = 0; pass <= passes; ++pass) {
        if (pass > 0 && !LeastSquares<C>(channel, all, best.index, indexBits, end)) break;
        SplitPart<C> trial;
        Palette palette;
        for (int c = 0; c < C; ++c) {
            for (int e = 0; e < 2; ++e) trial.stored[e][c] = static_cast<uint8_t>(Quantise(end[e][c], storedBits, -1));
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

template <int C>
Clusters Cluster(const Tile& tile, int count) {
    const float* channel[4] = {tile.x[0], tile.x[1], tile.x[2], tile.x[3]};
    Members all{16, {}};
    for (int k = 0; k < 16; ++k) all.texel[k] = k;
    float end[2][4];
    LineFit<C>(channel, all, end);
    float centre[3][4];
    for (int j = 0; j < count; ++j) {
        const float t = count == 2 ? (j == 0 ? 0.25f : 0.75f) : (static_cast<float>(j) + 0.5f) / 3.0f;
        for (int c = 0; c < C; ++c) centre[j][c] = end[0][c] + (end[1][c] - end[0][c]) * t;
    }
    int label[16] = {};
    for (int step = 0; step < 3; ++step) {
        for (int k = 0; k < 16; ++k) {
            float bestDistance = 0.0f;
            for (int j = 0; j < count; ++j) {
                float d = 0.0f;
                for (int c = 0; c < C; ++c) {
                    const float v = tile.x[c][k] - centre[j][c];
                    d = d + v * v;
                }
                if (j == 0 || d < bestDistance) bestDistance = d, label[k] = j;
            }
        }
        if (step == 2) break;
        for (int j = 0; j < count; ++j) {
            float sum[4] = {};
            int n = 0;
            for (int k = 0; k < 16; ++k) {
                if (label[k] != j) continue;
                ++n;
                for (int c = 0; c < C; ++c) sum[c] = sum[c] + tile.x[c][k];
            }
            if (n > 0)
                for (int c = 0; c < C; ++c) centre[j][c] = sum[c] / static_cast<float>(n);
        }
    }
    Clusters out{{0, 0, 0}};
    for (int k = 0; k < 16; ++k) out.member[label[k]] |= 1u << k;
    return out;
}

// The masks of each shape's subsets, bit k for texel k.
struct ShapeMasks {
    uint32_t mask[2][64][3];
    ShapeMasks() {
        for (int t = 0; t < 2; ++t)
            for (int shape = 0; shape < 64; ++shape)
                for (int k = 0; k < 16; ++k) mask[t][shape][bc7::SubsetOf(t + 2, shape, k)] |= 1u << k;
    }
};

const ShapeMasks& Masks() {
    static const ShapeMasks masks{};
    return masks;
}

// The count best shapes among the first shapes of the table of subsets
// subsets, most matched texels first, the lower shape number first among
// equals.
int RankShapes(const Clusters& clusters, int subsets, int shapes, int count, int* out) {
    static const int kPairings[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int score[64];
    const ShapeMasks& masks = Masks();
    for (int shape = 0; shape < shapes; ++shape) {
        const uint32_t* m = masks.mask[subsets - 2][shape];
        int best = 0;
        for (int q = 0; q < (subsets == 2 ? 2 : 6); ++q) {
            const int* pairing = subsets == 2 ? kPairings[q == 0 ? 0 : 2] : kPairings[q];
            int matched = 0;
            for (int s = 0; s < subsets; ++s) matched += __builtin_popcount(m[s] & clusters.member[pairing[s]]);
            if (matched > best) best = matched;
        }
        score[shape] = best;
    }
    int n = 0;
    for (; n < count && n < shapes; ++n) {
        int pick = -1;
        for (int shape = 0; shape < shapes; ++shape) {
            bool taken = false;
            for (int i = 0; i < n; ++i) taken = taken || out[i] == shape;
            if (!taken && (pick < 0 || score[shape] > score[pick])) pick = shape;
        }
        out[n] = pick;
    }
    return n;
}

struct Plan {
    int passes;
    int shapes2;       // two-subset shapes tried by modes 1 and 3 (7 with alpha)
    int shapes3;       // three-subset shapes for modes 0 and 2
    bool mode3;
    bool rotations;    // modes 4 and 5 with every rotation (and mode 4)
    bool splitOpaque;  // modes 4 and 5 on opaque tiles
    bool perturb;
};

Plan PlanOf(int level) {
    switch (level) {
    case 1: return {1, 1, 0, false, false, false, false};
    case 3: return {3, 6, 4, true, true, true, true};
    default: return {2, 2, 1, true, true, false, false};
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
void TryJoint(const Tile& tile, int mode, int shape, const Plan& plan, Best& best) {
    JointFit<C> fit(tile, mode, shape);
    fit.Run(plan.passes, best);
}

void SearchOpaque(const Tile& tile, const Plan& plan, Best& best) {
    JointFit<3> six(tile, 6, 0);
    six.Run(plan.passes, best);
    if (best.error == 0) return;
    const Clusters two = Cluster<3>(tile, 2);
    int shapes[64];
    const int n2 = RankShapes(two, 2, 64, plan.shapes2, shapes);
    for (int i = 0; i < n2 && best.error != 0; ++i) {
        TryJoint<3>(tile, 1, shapes[i], plan, best);
        if (plan.mode3) TryJoint<3>(tile, 3, shapes[i], plan, best);
    }
    if (plan.shapes3 > 0 && best.error != 0) {
        const Clusters three = Cluster<3>(tile, 3);
        const int n0 = RankShapes(three, 3, 16, plan.shapes3, shapes);
        for (int i = 0; i < n0 && best.error != 0; ++i) TryJoint<3>(tile, 0, shapes[i], plan, best);
        const int n3 = RankShapes(three, 3, 64, plan.shapes3, shapes);
        for (int i = 0; i < n3 && best.error != 0; ++i) TryJoint<3>(tile, 2, shapes[i], plan, best);
    }
    if (plan.splitOpaque) {
        for (int rotation = 1; rotation < 4 && best.error != 0; ++rotation) {
            FitSplit(tile, 5, rotation, 0, plan.passes, best);
            FitSplit(tile, 4, rotation, 0, plan.passes, best);
            FitSplit(tile, 4, rotation, 1, plan.passes, best);
        }
    }
    if (plan.perturb && best.error != 0 && best.fields.mode != 4 && best.fields.mode != 5) {
        JointFit<3> again(tile, best.fields.mode, best.fields.shape);
        again.Run(plan.passes, best);
        again.Perturb(best);
    }
}

void SearchAlpha(const Tile& tile, const Plan& plan, Best& best) {
    FitSplit(tile, 5, 0, 0, plan.passes, best);
    JointFit<4> six(tile, 6, 0);
    six.Run(plan.passes, best);
    if (plan.rotations) {
        FitSplit(tile, 4, 0, 0, plan.passes, best);
        FitSplit(tile, 4, 0, 1, plan.passes, best);
        for (int rotation = 1; rotation < 4 && best.error != 0; ++rotation) {
            FitSplit(tile, 5, rotation, 0, plan.passes, best);
            FitSplit(tile, 4, rotation, 0, plan.passes, best);
            FitSplit(tile, 4, rotation, 1, plan.passes, best);
        }
    }
    if (plan.mode3 && best.error != 0) {
        const Clusters two = Cluster<4>(tile, 2);
        int shapes[64];
        const int n2 = RankShapes(two, 2, 64, plan.shapes2, shapes);
        for (int i = 0; i < n2 && best.error != 0; ++i) TryJoint<4>(tile, 7, shapes[i], plan, best);
    }
    if (plan.perturb && best.error != 0 && (best.fields.mode == 6 || best.fields.mode == 7)) {
        JointFit<4> again(tile, best.fields.mode, best.fields.shape);
        again.Run(plan.passes, best);
        again.Perturb(best);
    }
}

}  // namespace

Bc7Fields SearchBc7(const uint8_t* rgba, int level, uint32_t* error) {
    if (level < kBc7FastestLevel || level > kBc7BestLevel) level = kBc7DefaultLevel;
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
