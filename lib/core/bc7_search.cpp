// The eight-mode block search: shapes ranked by how well they match a
// clustering of the tile (level 1) or by their line residuals (levels 2 to
// 4), endpoints fitted along each subset's principal axis and refined by
// least squares with the p-bits, indices by nearest entry (every entry, or
// the two beside a texel's projection), and whole-number errors compared
// strictly, the first candidate in the fixed order winning a tie. The level
// plans are in PlanOf. The lane text is bc7_search-inl.h, instanced here on
// four, eight and sixteen lanes; a tile runs on the widest the processor
// has, with the same fields on every one.
#include "core/bc7_search.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/bc7_fast.h"
#include "core/bc7_tables.h"
#include "core/float16.h"
#include "core/float4.h"
#include "core/float8.h"
#include "core/lane_choice.h"
#include "core/processor.h"

namespace texcodec {
namespace {

using bc7::kModes;
using bc7::ModeInfo;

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
    // Texel k's membership of subset s (1 or 2) of each shape, 1.0 or 0.0,
    // shapes side by side: in[subsets - 2][s - 1][k][shape].
    alignas(64) float in[2][2][16][64];
    // The texels of subset s (1 or 2) of each shape: size[subsets - 2][s - 1][shape].
    alignas(64) float size[2][2][64];
    ShapeRows() : in{}, size{} {
        for (int t = 2; t <= 3; ++t)
            for (int shape = 0; shape < 64; ++shape)
                for (int k = 0; k < 16; ++k) {
                    const int s = bc7::SubsetOf(t, shape, k);
                    if (s > 0) in[t - 2][s - 1][k][shape] = 1.0f;
                    if (s > 0) size[t - 2][s - 1][shape] = size[t - 2][s - 1][shape] + 1.0f;
                }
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

// Shape ranking: the tile split into two or three clusters along its
// principal axis (two steps of Lloyd's method), then every shape scored by
// the texels it places in the clusters' subsets (under the best pairing of
// subsets with clusters).
struct Clusters {
    uint32_t member[3];  // bit k: texel k is in the cluster
};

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
    int shapes2;       // two-subset shapes tried by mode 1 (by mode 7 with alpha)
    int shapes3;       // three-subset shapes for modes 0 and 2
    int mode3;         // the first of those shapes tried by mode 3 too; with alpha, 0 leaves mode 7 out
    bool rotations;    // modes 4 and 5 with every rotation (and mode 4)
    int splitOpaque;   // on opaque tiles, the rotations of 1: mode 5, 2: modes 5 and 4
    bool perturb;
    bool allPBits;     // every p-bit pair, or the one nearest the float endpoints
    bool near;         // indices from the two entries beside each projection, not from every entry
    bool oneRotation;  // on opaque tiles, only the rotation LikelyRotation picks
    bool ranked;       // opaque tiles by SearchOpaqueRanked, with the three fields below
    float along;       // the share of the spread along the lines in a shape's estimate
    uint32_t gate2;    // the partitioned modes only where the best error is above this
    uint32_t gate3;    // the three-subset modes only where the best error is above this
    float lineLike;    // below this least two-subset residual (a tile near a line),
    int lineShapes;    // this many shapes are tried by modes 1 and 3
};

Plan PlanOf(int level) {
    switch (level) {
    // Level 1 searches opaque tiles in bc7_fast.h: its plan here serves
    // tiles with alpha (modes 5, 6 and 7 on the best shape).
    case 1: return {1, 1, 0, 1, false, 1, false, false, true, true, false, 0.0f, 0, 0, 0.0f, 0};
    case 3: return {1, 2, 1, 1, true, 1, false, false, true, true, true, 0.02f, 20, 200, 16.0f, 4};
    case 4: return {1, 2, 1, 1, true, 1, true, false, true, true, true, 0.02f, 20, 200, 16.0f, 4};
    default: return {1, 1, 1, 1, true, 1, false, false, true, true, true, 0.02f, 100, 600, 16.0f, 4};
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

// The rotation of modes 4 and 5 most likely to pay on an opaque tile: the
// one that leaves the two colour channels closest to a line, a channel's own
// variance counted at 1/64 against it, from the tile's colour sums (sums[0..2]
// and the products RR, RG, RB, GG, GB, BB at sums[3..8], whole numbers; the
// smaller eigenvalue of the pair's 2 x 2 covariance in single precision).
int LikelyRotation(const float* sums) {
    const float* sum = sums;
    const float product[3][3] = {{sums[3], sums[4], sums[5]}, {0.0f, sums[6], sums[7]}, {0.0f, 0.0f, sums[8]}};
    float cov[3][3];
    for (int a = 0; a < 3; ++a) {
        for (int b = a; b < 3; ++b) {
            cov[a][b] = product[a][b] - sum[a] * sum[b] / 16.0f;
            cov[b][a] = cov[a][b];
        }
    }
    return LikelyRotationOfCovariance(cov);
}

#define TEXCODEC_LANE_KERNEL "core/bc7_search-inl.h"
#include "core/lane_instances-inl.h"



// The search on the widest lanes this processor runs (the same fields on
// every width).
void SearchWidest(const Tile& tile, const Plan& plan, Best& best) {
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) return sixteen::Search(tile, plan, best);
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) return eight::Search(tile, plan, best);
#endif
    four::Search(tile, plan, best);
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
    SearchWidest(tile, plan, best);
    if (error != nullptr) *error = best.error;
    return best.fields;
}

Bc7Fields SafeBc7(const uint8_t* rgba) {
    const Tile tile = MakeTile(rgba);
    Best best;
    four::FitSplit(tile, 5, 0, 0, 0, best);
    return best.fields;
}

}  // namespace texcodec
