// The fastest level of the BC7 search on opaque tiles. Its plan: mode 6
// along the whole tile's principal axis (both p-bits 1, so alpha decodes as
// 255); where that leaves a squared error above 16, mode 5 with the rotation
// that leaves the other two colour channels closest to a line; where the
// better of the two still leaves more than 96, mode 1 on the one two-subset
// shape that best matches a split of the tile in two along that axis. Each
// fit (each part of mode 5) takes its first indices from the projections
// onto its line and fits once by least squares to them; modes 6 and 1 then
// take each index from the two entries beside the texel's projection, mode 5
// tries all four.
//
// The width-free parts are here: the tables, the principal axes from
// whole-number sums in single precision in one fixed order, the rotation and
// shape choices (the line fit inlined into each instance). The lane parts
// (bc7_fast-inl.h: the tile's load, sums, projections, least squares, index
// choice) are instanced over four, eight and sixteen lanes and chosen by the
// processor.
#include "core/bc7_fast.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/bc7_tables.h"
#include "core/float16.h"
#include "core/float4.h"
#include "core/float8.h"
#include "core/lane_choice.h"
#include "core/processor.h"

namespace texcodec {
namespace bc7fast {
namespace {

// Sums over a set of texels of each channel and of each product of two
// channels (R, G, B, or a pair picked from them), in whole numbers.
struct Sums {
    int count = 0;
    int sum[3] = {};
    int product[3][3] = {};  // a <= b filled

    Sums Less(const Sums& o) const {
        Sums r;
        r.count = count - o.count;
        for (int a = 0; a < 3; ++a) {
            r.sum[a] = sum[a] - o.sum[a];
            for (int b = a; b < 3; ++b) r.product[a][b] = product[a][b] - o.product[a][b];
        }
        return r;
    }

    // Channels a and b as channels 0 and 1.
    Sums Pick(int a, int b) const {
        Sums r;
        r.count = count;
        r.sum[0] = sum[a];
        r.sum[1] = sum[b];
        r.product[0][0] = product[a][a];
        r.product[0][1] = product[a < b ? a : b][a < b ? b : a];
        r.product[1][1] = product[b][b];
        return r;
    }
};

struct TileData {
    alignas(64) float x[3][16];  // R, G, B of texel k at x[c][k]
    int sum[3];
    Sums sums;
};

// A line through the mean along the axis, and the smallest and largest
// projection of its texels onto the axis (as mean + axis * t / |axis|^2).
struct Line {
    float mean[3] = {};
    float axis[3] = {};
    float length = 0.0f;  // |axis|^2
    float low = 0.0f, high = 0.0f;

    void Ends(float (*end)[4]) const {
        const float lo = length > 0.0f ? low / length : 0.0f, hi = length > 0.0f ? high / length : 0.0f;
        for (int c = 0; c < 3; ++c) {
            end[0][c] = mean[c] + axis[c] * lo;
            end[1][c] = mean[c] + axis[c] * hi;
        }
    }
};

// 2^-bits as a float, for bits 0..100.
inline float PowerOfHalf(int bits) {
    const uint32_t word = static_cast<uint32_t>(127 - bits) << 23;
    float v;
    std::memcpy(&v, &word, sizeof v);
    return v;
}

// The line of C channels of the sums: the mean, and the principal axis of
// the covariance by three steps of the power method from the column of the
// channel that varies most. The covariance is n times the products less the
// products of the sums (whole numbers below 2^24), scaled by the power of
// two that brings its largest diagonal into [0.5, 1): exact, and each step
// can then grow the axis at most threefold, so it needs no normalising (a
// step keeps a nonzero axis of the covariance's columns nonzero). A set
// without variance keeps a zero axis, and its line is its mean.
template <int C>
inline __attribute__((always_inline)) Line LineOf(const Sums& s) {
    Line line;
    const float n = static_cast<float>(s.count);
    int whole[C][C];
#pragma GCC unroll 4
    for (int a = 0; a < C; ++a) {
        // (Over the whole tile, sum / 16 is sum * 1/16: the same float.)
        const float sum = static_cast<float>(s.sum[a]);
        line.mean[a] = s.count == 16 ? sum * 0.0625f : sum / n;
#pragma GCC unroll 4
        for (int b = a; b < C; ++b) whole[a][b] = s.count * s.product[a][b] - s.sum[a] * s.sum[b];
    }
    int widest = 0;
    for (int c = 1; c < C; ++c)
        if (whole[c][c] > whole[widest][widest]) widest = c;
    if (whole[widest][widest] <= 0) return line;
    const int bits = 32 - __builtin_clz(static_cast<unsigned>(whole[widest][widest]));
    const float scale = PowerOfHalf(bits);
    float cov[C][C];
#pragma GCC unroll 4
    for (int a = 0; a < C; ++a) {
#pragma GCC unroll 4
        for (int b = a; b < C; ++b) {
            cov[a][b] = static_cast<float>(whole[a][b]) * scale;
            cov[b][a] = cov[a][b];
        }
    }
    float axis[C];
    for (int c = 0; c < C; ++c) axis[c] = cov[c][widest];
#pragma GCC unroll 4
    for (int step = 0; step < 3; ++step) {
        float next[C];
#pragma GCC unroll 4
        for (int a = 0; a < C; ++a) {
            float v = cov[a][0] * axis[0];
#pragma GCC unroll 4
            for (int b = 1; b < C; ++b) v = v + cov[a][b] * axis[b];
            next[a] = v;
        }
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) axis[c] = next[c];
    }
    float length = 0.0f;
    for (int c = 0; c < C; ++c) {
        line.axis[c] = axis[c];
        length = length + axis[c] * axis[c];
    }
    line.length = length;
    return line;
}

// A float endpoint channel to the nearest 8-bit value, halves up.
inline int Whole(float v) {
    const float clamped = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<int>(clamped + 0.5f);
}

// The stored values nearest each 8-bit value (the lower of equally near
// ones) for the endpoint forms of the plan.
struct FastQuant {
    uint8_t odd7[256];       // 7 bits, p-bit 1: decodes as 2s + 1
    uint8_t stored7[256];    // 7 bits, no p-bit
    uint8_t stored6[2][256];  // 6 bits and p-bit p
    uint16_t error6[2][256];  // the squared distance of v from stored6[p][v]'s value
    FastQuant() {
        for (int v = 0; v < 256; ++v) {
            odd7[v] = static_cast<uint8_t>(Nearest(v, 128, [](int s) { return 2 * s + 1; }, nullptr));
            stored7[v] = static_cast<uint8_t>(Nearest(v, 128, [](int s) { return bc7::Expand(s, 7); }, nullptr));
            for (int p = 0; p < 2; ++p) {
                int distance = 0;
                stored6[p][v] =
                    static_cast<uint8_t>(Nearest(v, 64, [p](int s) { return bc7::Expand(s << 1 | p, 7); }, &distance));
                error6[p][v] = static_cast<uint16_t>(distance);
            }
        }
    }
    template <class Decode>
    static int Nearest(int v, int count, Decode decode, int* distance) {
        int best = 0, bestDistance = 1 << 20;
        for (int s = 0; s < count; ++s) {
            const int d = decode(s) - v;
            if (d * d < bestDistance) bestDistance = d * d, best = s;
        }
        if (distance != nullptr) *distance = bestDistance;
        return best;
    }
};

// The two-subset shapes: the texels of subset 1 as a mask and as floats.
struct ShapeData {
    uint32_t mask[64];
    alignas(64) float subset[64][16];
    ShapeData() {
        for (int shape = 0; shape < 64; ++shape) {
            mask[shape] = 0;
            for (int k = 0; k < 16; ++k) {
                const int s = bc7::SubsetOf(2, shape, k);
                mask[shape] |= static_cast<uint32_t>(s) << k;
                subset[shape][k] = static_cast<float>(s);
            }
        }
    }
};

inline int Bits16(uint32_t x) {
    x = x - (x >> 1 & 0x5555u);
    x = (x & 0x3333u) + (x >> 2 & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

// The two-subset shape placing the most texels as a split of the tile in
// two does (either way round), the lower shape number among equals, for
// every split: a split and its complement score alike, so the table holds
// the splits without texel 15.
struct ShapeChoice {
    uint8_t best[1 << 15];
    explicit ShapeChoice(const ShapeData& shapes) {
        for (uint32_t split = 0; split < (1u << 15); ++split) {
            int top = -1;
            for (int shape = 0; shape < 64; ++shape) {
                const int differ = Bits16(shapes.mask[shape] ^ split);
                const int score = differ > 16 - differ ? differ : 16 - differ;
                const int key = score << 6 | (63 - shape);
                top = key > top ? key : top;
            }
            best[split] = static_cast<uint8_t>(63 - (top & 63));
        }
    }
};

struct FastTables {
    FastQuant quant;
    ShapeData shapes;
    ShapeChoice choice{shapes};
};

const FastTables& Tables() {
    static const FastTables tables;
    return tables;
}

int BestShape(uint32_t split) {
    if ((split & 0x8000u) != 0) split ^= 0xFFFFu;
    return Tables().choice.best[split];
}

// The rotation of mode 5 most likely to pay on an opaque tile: the one that
// leaves the two colour channels closest to a line (the smaller eigenvalue
// of their 2 x 2 covariance), the moved channel's own variance counted at
// 1/64 against it. The covariance is 16 times the products less the
// products of the sums (whole numbers); the first of equals wins.
int LikelyRotation(const Sums& s) {
    float cov[3][3];
    for (int a = 0; a < 3; ++a) {
        for (int b = a; b < 3; ++b) {
            cov[a][b] = static_cast<float>(16 * s.product[a][b] - s.sum[a] * s.sum[b]);
            cov[b][a] = cov[a][b];
        }
    }
    return LikelyRotationOfCovariance(cov);
}

struct Candidate {
    uint32_t error = 0xFFFFFFFFu;
    Bc7Fields fields{};
};

}  // namespace
}  // namespace bc7fast

#define TEXCODEC_LANE_KERNEL "core/bc7_fast-inl.h"
#include "core/lane_instances-inl.h"

bool SearchBc7Fastest(const uint8_t* rgba, Bc7Fields* fields, uint32_t* error) {
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) return sixteen::SearchBc7Fastest(rgba, fields, error);
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) return eight::SearchBc7Fastest(rgba, fields, error);
#endif
    return four::SearchBc7Fastest(rgba, fields, error);
}

int LikelyRotationOfCovariance(const float (*cov)[3]) {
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

}  // namespace texcodec
