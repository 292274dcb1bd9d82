// The cluster fit of the top colour level: the order along the principal
// axis, the split tables, and the split search in lanes (four, eight or
// sixteen at a time, one text, level_cluster-inl.h).
#include "core/level_cluster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/float16.h"
#include "core/float4.h"
#include "core/float8.h"
#include "core/processor.h"
#include "core/sort16.h"

namespace texcodec {
namespace level {
namespace {

template <class L>
constexpr int kLaneCount = static_cast<int>(sizeof(L) / sizeof(float));

// Room for every array the split search reads: 153 pair entries of sixteen
// texels plus a full vector of overrun.
constexpr int kClusterPad = 176;
// How far the prefix sums are read: sixteen texels and the zero before
// them, plus a full vector of overrun.
constexpr int kPrefixRead = 17 + 16;
// The splits of sixteen texels into four groups, each row padded to a
// multiple of sixteen (1104), plus a full vector.
constexpr int kClusterSplits = 1104 + 16;

// The splits of n texels into steps + 1 groups, rows by the size of the
// first group (see level_cluster-inl.h). Four colours: entry m is a pair
// (j, l), j <= l, where groups 2 and 3 begin, ordered by j then l; row i
// takes the entries with j >= i, which start at rowStart[i] and run to the
// end. Three colours: entry m is j itself, where group 2 begins.
struct ClusterTable {
    int rows, count;
    int rowStart[17];
    float aScale, bConst, cScale;
    float f1[kClusterPad], f2[kClusterPad], f3[kClusterPad];
    // 1 / (A B - C^2) of each split, row by row (row i's entry m at
    // rowOffset[i] + m - rowStart[i], the row running to rowOffset[i + 1]);
    // -1 where A B = C^2 (all texels in one group), so that its gain is never
    // positive. The four-colour rows start on multiples of sixteen (the
    // places between them 0, no split), so that a vector of any width
    // stores a row's gains whole.
    int rowOffset[18];
    alignas(64) float inverse[kClusterSplits];
    int splits;                          // places of all rows
    uint16_t splitIndex[kClusterSplits];  // row * 256 + entry of each
    uint8_t second[kClusterPad], third[kClusterPad];  // where groups 1 + 1 and 2 + 1 begin (j, l)
};

ClusterTable MakeTable(int n, int steps) {
    ClusterTable t = {};
    t.rows = n + 1;
    if (steps == 3) {
        t.aScale = 5.0f;
        t.bConst = 9.0f * static_cast<float>(n);
        t.cScale = 2.0f;
        int m = 0;
        for (int j = 0; j <= n; ++j) {
            t.rowStart[j] = m;
            for (int l = j; l <= n; ++l, ++m) {
                t.f1[m] = static_cast<float>(3 * j + l);
                t.f2[m] = static_cast<float>(3 * j + 5 * l);
                t.f3[m] = static_cast<float>(2 * l);
                t.second[m] = static_cast<uint8_t>(j);
                t.third[m] = static_cast<uint8_t>(l);
            }
        }
        t.count = m;
    } else {
        t.aScale = 3.0f;
        t.bConst = 4.0f * static_cast<float>(n);
        t.cScale = 1.0f;
        for (int j = 0; j <= n; ++j) {
            t.rowStart[j] = j;
            t.f1[j] = static_cast<float>(j);
            t.f2[j] = static_cast<float>(3 * j);
            t.f3[j] = static_cast<float>(j);
            t.second[j] = static_cast<uint8_t>(j);
            t.third[j] = static_cast<uint8_t>(n);
        }
        t.count = n + 1;
    }
    int offset = 0;
    const int align = steps == 3 ? 16 : 1;
    for (int i = 0; i < t.rows; ++i) {
        for (; offset % align != 0; ++offset) {
            t.inverse[offset] = 0.0f;
            t.splitIndex[offset] = 0;
        }
        t.rowOffset[i] = offset;
        for (int m = t.rowStart[i]; m < t.count; ++m, ++offset) {
            // A, B, C as the search forms them (whole numbers, exact).
            const float row = static_cast<float>(i);
            const float a = t.aScale * row + t.f1[m], b = (t.bConst - row) - t.f2[m], c = t.f3[m] - t.cScale * row;
            const float det = a * b - c * c;
            t.inverse[offset] = det > 0.5f ? 1.0f / det : -1.0f;
            t.splitIndex[offset] = static_cast<uint16_t>(256 * i + m);
        }
    }
    for (; offset % align != 0; ++offset) {
        t.inverse[offset] = 0.0f;
        t.splitIndex[offset] = 0;
    }
    t.rowOffset[t.rows] = offset;
    t.splits = offset;
    return t;
}

// Tables for every texel count and both modes, made once.
const ClusterTable& TableFor(int n, int steps) {
    static const std::vector<ClusterTable> kTables = [] {
        std::vector<ClusterTable> tables;
        for (int s = 2; s <= 3; ++s)
            for (int count = 0; count <= 16; ++count) tables.push_back(MakeTable(count, s));
        return tables;
    }();
    return kTables[static_cast<size_t>((steps - 2) * 17 + n)];
}

#define TEXCODEC_LANE_KERNEL "core/level_cluster-inl.h"
#include "core/lane_instances-inl.h"

// The principal axis of a covariance (blue, green, red; the six products
// in the order bb, bg, br, gg, gr, rr): power steps in double from the
// column of the largest variance, each scaled by its largest component.
void PrincipalAxis(const double* cov, double* v) {
    v[0] = cov[0];
    v[1] = cov[1];
    v[2] = cov[2];
    if (cov[3] > cov[0]) {
        v[0] = cov[1];
        v[1] = cov[3];
        v[2] = cov[4];
    }
    if (cov[5] > std::max(cov[0], cov[3])) {
        v[0] = cov[2];
        v[1] = cov[4];
        v[2] = cov[5];
    }
    for (int step = 0; step < 4; ++step) {
        const double b = cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2];
        const double g = cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2];
        const double r = cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2];
        const double size = std::max(std::max(std::fabs(b), std::fabs(g)), std::fabs(r));
        if (size == 0.0) break;
        const double scale = 1.0 / size;
        v[0] = b * scale;
        v[1] = g * scale;
        v[2] = r * scale;
    }
}

// The pair sums 0 past the four-colour table, as far as its padded rows
// read them.
void ZeroPairsPast(const ClusterTable& table, float (*pairs)[kClusterPad]) {
    for (int c = 0; c < 3; ++c)
        for (int m = table.count; m < table.count + 16; ++m) pairs[c][m] = 0.0f;
}

// The best splits of the ordered texels (prefix sums of n) into steps + 1
// groups (at most kClusterKeep for four colours, kClusterKeepThree for
// three), highest gain first; the count.
int BestSplits(const float (*prefix)[kClusterPad], int n, int steps, int* best, float* gain) {
    const ClusterTable& table = TableFor(n, steps);
    alignas(64) float pairs[3][kClusterPad];
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) {
        if (steps == 2) return sixteen::BestClusterSplits<kClusterKeepThree>(table, prefix, prefix, best, gain);
        for (int c = 0; c < 3; ++c) sixteen::ClusterPairSums(table, prefix[c], pairs[c], n);
        ZeroPairsPast(table, pairs);
        return sixteen::BestClusterSplits<kClusterKeep>(table, prefix, pairs, best, gain);
    }
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) {
        if (steps == 2) return eight::BestClusterSplits<kClusterKeepThree>(table, prefix, prefix, best, gain);
        for (int c = 0; c < 3; ++c) eight::ClusterPairSums(table, prefix[c], pairs[c], n);
        ZeroPairsPast(table, pairs);
        return eight::BestClusterSplits<kClusterKeep>(table, prefix, pairs, best, gain);
    }
#endif
    if (steps == 2) return four::BestClusterSplits<kClusterKeepThree>(table, prefix, prefix, best, gain);
    for (int c = 0; c < 3; ++c) four::ClusterPairSums(table, prefix[c], pairs[c], n);
    ZeroPairsPast(table, pairs);
    return four::BestClusterSplits<kClusterKeep>(table, prefix, pairs, best, gain);
}

// The search behind both forms: the order, the raw prefix sums along it
// (raw[c][t]: the first t texels' channel c), and each kept split's group
// starts (0, then where groups 1, 2 and 3 begin, then n; three colours put
// group 3's start at n) and gain, four colours in [0], three in [1].
struct ClusterSplits {
    int n;
    int order[16];
    int32_t raw[3][17];
    int bounds[2][kClusterKeep][5];
    float gain[2][kClusterKeep];
};

int SearchSplits(const int32_t (*channel)[16], uint32_t served, bool four, bool three, ClusterSplits& out,
                 int* counts) {
    counts[0] = counts[1] = 0;
    int* order = out.order;
    int n = 0;
    for (int k = 0; k < 16; ++k)
        if ((served >> k & 1) != 0) order[n++] = k;
    if (n < 2) return 0;
    // The covariance of the served texels, exact (times n^2, in 64 bits).
    int64_t sum[3] = {0, 0, 0}, moment[6] = {0, 0, 0, 0, 0, 0};
    for (int t = 0; t < n; ++t) {
        const int k = order[t];
        const int64_t b = channel[0][k], g = channel[1][k], r = channel[2][k];
        sum[0] += b;
        sum[1] += g;
        sum[2] += r;
        moment[0] += b * b;
        moment[1] += b * g;
        moment[2] += b * r;
        moment[3] += g * g;
        moment[4] += g * r;
        moment[5] += r * r;
    }
    static const int kPairOf[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    double cov[6];
    for (int i = 0; i < 6; ++i)
        cov[i] = static_cast<double>(n * moment[i] - sum[kPairOf[i][0]] * sum[kPairOf[i][1]]);
    if (cov[0] == 0.0 && cov[3] == 0.0 && cov[5] == 0.0) return 0;
    double v[3];
    PrincipalAxis(cov, v);
    // The order: projections on the axis (|v| <= 1 each, so within +-765),
    // on a grid of 2^-16 with the texel's place below them (ties by place).
    int64_t keys[16];
    for (int k = 0; k < 16; ++k) keys[k] = INT64_MAX - 15 + k;
    for (int t = 0; t < n; ++t) {
        const int k = order[t];
        const double p = (v[0] * channel[0][k] + v[1] * channel[1][k]) + v[2] * channel[2][k];
        // (p + 1024) 2^16 is positive: its truncation is its floor.
        keys[t] = static_cast<int64_t>((p + 1024.0) * 65536.0) * 16 + k;
    }
    SortSixteen(keys);
    // The prefix sums, zero past the texels as far as any vector reads them.
    alignas(64) float prefix[3][kClusterPad];
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < kPrefixRead; ++t) prefix[c][t] = 0.0f;
    int32_t running[3] = {0, 0, 0};
    out.n = n;
    for (int c = 0; c < 3; ++c) out.raw[c][0] = 0;
    for (int t = 0; t < n; ++t) {
        const int k = static_cast<int>(keys[t] & 15);
        order[t] = k;
        for (int c = 0; c < 3; ++c) {
            running[c] += n * channel[c][k] - static_cast<int32_t>(sum[c]);
            prefix[c][t + 1] = static_cast<float>(running[c]);
            out.raw[c][t + 1] = out.raw[c][t] + channel[c][k];
        }
    }
    for (int steps = 3; steps >= 2; --steps) {
        if (!(steps == 3 ? four : three)) continue;
        const int mode = steps == 3 ? 0 : 1;
        int best[kClusterKeep];
        const int found = BestSplits(prefix, n, steps, best, out.gain[mode]);
        const ClusterTable& table = TableFor(n, steps);
        for (int z = 0; z < found; ++z) {
            const int m = best[z] & 255;
            int* b = out.bounds[mode][z];
            b[0] = 0;
            b[1] = best[z] >> 8;
            b[2] = table.second[m];
            b[3] = table.third[m];
            b[4] = n;
        }
        counts[mode] = found;
    }
    return counts[0] + counts[1];
}

}  // namespace

int FindClusterSteps(const int32_t (*channel)[16], uint32_t served, bool four, bool three,
                     uint8_t (*fourSteps)[16], uint8_t (*threeSteps)[16], int* counts) {
    ClusterSplits splits;
    if (SearchSplits(channel, served, four, three, splits, counts) == 0) return 0;
    for (int mode = 0; mode < 2; ++mode) {
        uint8_t(*stepOf)[16] = mode == 0 ? fourSteps : threeSteps;
        for (int z = 0; z < counts[mode]; ++z) {
            const int* b = splits.bounds[mode][z];
            for (int t = 0; t < splits.n; ++t)
                stepOf[z][splits.order[t]] =
                    static_cast<uint8_t>((t >= b[1] ? 1 : 0) + (t >= b[2] ? 1 : 0) + (t >= b[3] ? 1 : 0));
        }
    }
    return counts[0] + counts[1];
}

int FindClusterStarts(const int32_t (*channel)[16], uint32_t served, bool four, bool three, ClusterStart* fourStarts,
                      ClusterStart* threeStarts, int* counts) {
    ClusterSplits splits;
    if (SearchSplits(channel, served, four, three, splits, counts) == 0) return 0;
    for (int mode = 0; mode < 2; ++mode) {
        ClusterStart* starts = mode == 0 ? fourStarts : threeStarts;
        for (int z = 0; z < counts[mode]; ++z) {
            const int* b = splits.bounds[mode][z];
            ClusterStart& start = starts[z];
            start.gain = splits.gain[mode][z];
            for (int s = 0; s < 4; ++s) {
                start.count[s] = b[s + 1] - b[s];
                for (int c = 0; c < 3; ++c) start.sum[c][s] = splits.raw[c][b[s + 1]] - splits.raw[c][b[s]];
            }
        }
    }
    return counts[0] + counts[1];
}

int FindClusterStartLanes(const int32_t (*channel)[16], uint32_t served, bool four, bool three,
                          float (*count)[kClusterLanes], float (*sum)[4][kClusterLanes], float* steps) {
    static_assert(kClusterKeep + kClusterKeepThree <= kClusterLanes, "a place for every start");
    ClusterSplits splits;
    int counts[2];
    const int total = SearchSplits(channel, served, four, three, splits, counts);
    const lanes::Float4 zero = lanes::Float4::Zero(), fourSteps = lanes::Float4::Set1(3.0f);
    for (int q = 0; q < kClusterLanes; q += 4) {
        fourSteps.Store(steps + q);
        for (int s = 0; s < 4; ++s) {
            zero.Store(count[s] + q);
            for (int c = 0; c < 3; ++c) zero.Store(sum[c][s] + q);
        }
    }
    int z = 0;
    for (int mode = 0; mode < 2; ++mode)
        for (int k = 0; k < counts[mode]; ++k, ++z) {
            const int* b = splits.bounds[mode][k];
            steps[z] = mode == 0 ? 3.0f : 2.0f;
            for (int s = 0; s < 4; ++s) {
                count[s][z] = static_cast<float>(b[s + 1] - b[s]);
                for (int c = 0; c < 3; ++c)
                    sum[c][s][z] = static_cast<float>(splits.raw[c][b[s + 1]] - splits.raw[c][b[s]]);
            }
        }
    return total;
}

}  // namespace level
}  // namespace texcodec
