// The four-wide colour search against a plain model of its definition: lane
// k sums the points k mod 4, halves go to the even level, no early stop,
// four palette entries per candidate. The file is also built against the
// portable lane backend, so both backends meet the same model.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "core/colour_forms.h"
#include "core/colour_kernels.h"
#include "core/processor.h"
#include "core/colour_search.h"
#include "test_helpers.h"

namespace texcodec {
namespace {

using texcodec_test::Bits;

// Both tests are negated so that NaN, which fails every comparison, takes the first branch and
// comes back as 0 instead of passing through. A value of -0 also becomes +0.
float Clamp255(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (!(v < 255.0f)) return 255.0f;
    return v;
}

// ---- The model: the four-wide definition written out point by point. ----

float ModelLineError(const float* u, const float* r, const float* w, int count, float a, float b) {
    // Four levels span a to b, three steps apart. The inverse is formed as 3 / (b - a) and not as
    // 1 / step, because the two can round differently and results are compared to the last bit.
    // The caller must keep b different from a.
    const float step = (b - a) / 3.0f;
    const float inverse = 3.0f / (b - a);
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        const float k = std::nearbyint((u[i] - a) * inverse);  // the default mode: ties to even
        // The level number is not limited to 0..3; the position built from it is held to [a, b]
        // instead. With a = 0.25 and b = 1, u = 0 gives k = -1 and q = 0, which becomes 0.25. A
        // NaN q fails both tests and carries through to the sum.
        float q = a + k * step;
        if (q < a) q = a;
        if (q > b) q = b;
        const float e = u[i] - q;
        // The weight scales the squared distance along the line, while r is added as it stands.
        // Point i goes to lane i mod 4, so with five points lane 0 holds points 0 and 4.
        lane[i % 4] += e * e * w[i] + r[i];
    }
    // Float addition is not associative, so the pairing of the lanes is part of the answer. It
    // differs from the order ModelRefine uses for its candidates.
    return (lane[0] + lane[2]) + (lane[1] + lane[3]);
}

// Improves the ends one channel at a time, 2 then 1 then 0, trying nine pairs of ends for each
// with the other two channels held. Each channel starts from what the earlier ones chose, so the
// channel order affects the result.
RefinedEndpoints ModelRefine(const EndpointSet& start, const float (*p)[3], const float* w, int count, int n) {
    EndpointSet set = start;
    ExpandedEndpoints x = ExpandQuantisedEndpoints(set);
    // The starting error tries four entries even when n is 3, or entry 0 alone when all ends are
    // equal. The closing call at the end passes n instead.
    float best = PaletteError(p, w, count, BuildColourPalette(x, n), x.allEqual ? 1 : 4);
    // No candidate can be strictly below 0, so the search would change nothing.
    if (best == 0.0f) return {set, 0.0f};
    // The zero offset comes first, so candidate 0 is the unmoved pair. Since a candidate must be
    // strictly better to be taken, this order decides which of several equal ones is kept.
    const float offsets[3] = {0.0f, -1.0f, 1.0f};
    for (int c : {2, 1, 0}) {
        // The two channels held still, lower index first: 0 and 1 for c = 2, 0 and 2 for c = 1, 1
        // and 2 for c = 0.
        const int o0 = c == 0 ? 1 : 0, o1 = c == 2 ? 1 : 2;
        const ColourPalette current = BuildColourPalette(ExpandQuantisedEndpoints(set), n);
        // Candidates are offsets from these fixed values, not from the best pair so far, so a
        // channel's end moves by at most one step per call.
        const float base0 = set.values[2 * c], base1 = set.values[2 * c + 1];
        float chosen0 = base0, chosen1 = base1;
        for (int k = 0; k < 9; ++k) {
            EndpointSet candidate = set;
            // k / 3 selects the offset of end 0 and k % 3 that of end 1: k = 5 moves end 0 down
            // and end 1 up. At the edge of the range clamping can repeat an earlier candidate,
            // which then loses the tie.
            candidate.values[2 * c] = Clamp255(base0 + kChannelStep[c] * offsets[k / 3]);
            candidate.values[2 * c + 1] = Clamp255(base1 + kChannelStep[c] * offsets[k % 3]);
            const ColourPalette palette = BuildColourPalette(ExpandQuantisedEndpoints(candidate), n);
            float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int i = 0; i < count; ++i) {
                float smallest = 0.0f;
                // All four entries are tried, whatever n is and even if the candidate's ends are
                // equal. Entry 0 sets the first minimum, so the initial 0 is not a competitor.
                for (int j = 0; j < 4; ++j) {
                    const float d0 = current.channels[o0].entries[j] - p[i][o0];
                    const float d1 = current.channels[o1].entries[j] - p[i][o1];
                    const float d = palette.channels[c].entries[j] - p[i][c];
                    // The held channels are summed first and the moving channel's square is added
                    // to that. The bracket fixes the rounding, and matches a search that works out
                    // the held part once for all nine candidates.
                    const float e = d * d + (d0 * d0 + d1 * d1);
                    if (j == 0 || e < smallest) smallest = e;
                }
                lane[i % 4] += w[i] * smallest;
            }
            // Lanes are added from 3 down to 0. Another order can round to a different error and
            // so choose a different candidate.
            const float error = ((lane[3] + lane[2]) + lane[1]) + lane[0];
            // best carries over from one channel to the next, so a later channel moves only if it
            // beats everything found before it.
            if (error < best) {
                best = error;
                chosen0 = candidate.values[2 * c];
                chosen1 = candidate.values[2 * c + 1];
            }
        }
        // Stored after all nine candidates are judged, so that the next channel's palettes are
        // built from the winner.
        set.values[2 * c] = chosen0;
        set.values[2 * c + 1] = chosen1;
    }
    x = ExpandQuantisedEndpoints(set);
    // The error is worked out again rather than returning best: best may come from a candidate sum
    // in lane order over four entries, while this one tries n entries, or one when all ends are
    // equal.
    return {set, PaletteError(p, w, count, BuildColourPalette(x, n), x.allEqual ? 1 : n)};
}

// A vector of zero or NaN length is left unchanged, which avoids a division by zero.
void Normalise(float* d) {
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length > 0.0f)
        for (int c = 0; c < 3; ++c) d[c] = d[c] / length;
}

// Alternates between two steps: search a grid for the best ends along the current direction, then
// refit the direction to the levels those ends give. It stops when a pass gains no more than
// 0.001. It returns false, with raw untouched, only if the first pass has no usable range, since
// the first grid error is at most 128000 and so beats the initial prevError.
bool ModelFit(const ColourAxis& axis, const float* weights, int count, EndpointSet* raw) {
    float d[3] = {axis.direction[0], axis.direction[1], axis.direction[2]};
    float prevError = 10000000.0f, keptD[3] = {0, 0, 0}, keptLow = 0, keptHigh = 0;
    bool accepted = false;
    // There is no pass limit. The loop ends because each accepted pass must lower prevError by
    // more than the margin.
    for (;;) {
        float t[16], r[16], u[16], w[16];
        for (int i = 0; i < count; ++i) {
            const float* p = axis.centred[i];
            // t is the point's position along the line and r its squared distance from the line.
            // Both formulas need d to be of unit length.
            t[i] = d[0] * p[0] + d[1] * p[1] + d[2] * p[2];
            const float e0 = p[0] - t[i] * d[0], e1 = p[1] - t[i] * d[1], e2 = p[2] - t[i] * d[2];
            r[i] = e0 * e0 + e1 * e1 + e2 * e2;
        }
        float tMin = t[0], tMax = t[0];
        for (int i = 1; i < count; ++i) {
            if (t[i] < tMin) tMin = t[i];
            if (t[i] > tMax) tMax = t[i];
        }
        // An eighth of the spread is added at each side. Positions from 0 to 8 give lo = -1 and
        // range = 10, so the outermost points land at u = 0.1 and 0.9.
        const float widen = (tMax - tMin) * 0.125f;
        const float lo = tMin - widen, range = (tMax + widen) - lo;
        // The negated tests also stop on NaN. A zero range means that all points project to one
        // place, and the division below would then fail.
        if (!(range > 0.0f) || !(range <= FLT_MAX)) break;
        const float inverseRange = 1.0f / range;
        for (int i = 0; i < count; ++i) {
            u[i] = (t[i] - lo) * inverseRange;
            // Distances in u are smaller than those in t by the factor range, so range squared
            // brings the squared errors back to the scale of r.
            w[i] = range * range * weights[i];
        }
        // The grid starts 0.05 outside the outermost points, near 0.05 and 0.95, and moves
        // inwards. After seven steps of 0.025 the ends are near 0.225 and 0.775, so b stays well
        // above a and the division in ModelLineError is sound.
        float aStart = (tMin - lo) * inverseRange - 0.05f, bStart = (tMax - lo) * inverseRange + 0.05f;
        if (!(aStart > 0.0f)) aStart = 0.0f;
        if (!(bStart < 1.0f)) bStart = 1.0f;
        float best = 128000.0f, bestA = aStart, bestB = bStart, a = aStart;
        // a and b advance by repeated addition. Computing aStart + ka * 0.025 would round
        // differently and break the exact match.
        for (int ka = 0; ka < 8; ++ka, a = a + 0.025f) {
            float b = bStart;
            for (int kb = 0; kb < 8; ++kb, b = b - 0.025f) {
                const float error = ModelLineError(u, r, w, count, a, b);
                // A NaN error fails this test, so best stays a number. If no candidate is below
                // 128000, the starting ends stand.
                if (error < best) {
                    best = error;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        // Undoes u = (t - lo) / range, giving the chosen ends as positions along d.
        const float low = range * bestA + lo, high = range * bestB + lo;
        if (!(prevError > best + 0.001f)) break;
        accepted = true;
        // The direction is saved with its ends because d is overwritten below, and a later pass
        // that is rejected must not affect the result.
        for (int c = 0; c < 3; ++c) keptD[c] = d[c];
        keptLow = low;
        keptHigh = high;
        prevError = best;
        const float inverseStep = 1.0f / ((high - low) / 3.0f);
        float sum[3] = {0, 0, 0}, weightSum = 0;
        for (int i = 0; i < count; ++i) {
            float q = std::nearbyint((t[i] - low) * inverseStep);
            if (q < 0.0f) q = 0.0f;
            if (q > 3.0f) q = 3.0f;
            // Maps levels 0..3 to -1/2, -1/6, 1/6 and 1/2. None of them is 0, so positive weights
            // keep weightSum above 0.
            const float s = (q - 1.5f) * (1.0f / 3.0f);
            for (int c = 0; c < 3; ++c) sum[c] += weights[i] * s * axis.centred[i][c];
            weightSum += weights[i] * (s * s);
        }
        // The least-squares direction: the d that minimises the weighted squared distances between
        // each centred point and s times d. Its length is arbitrary, so it is normalised before
        // the next projection.
        for (int c = 0; c < 3; ++c) d[c] = sum[c] / weightSum;
        Normalise(d);
    }
    if (!accepted) return false;
    for (int c = 0; c < 3; ++c) {
        // Returns from centred colours on a 0..1 scale to 0..255. The ends may fall outside that
        // range here; ModelFind passes the limits 0 and 255 to the quantisation that follows.
        raw->values[2 * c] = (keptD[c] * keptLow + axis.mean[c]) * 255.0f;
        raw->values[2 * c + 1] = (keptD[c] * keptHigh + axis.mean[c]) * 255.0f;
    }
    return true;
}

// The whole search: raw ends, quantisation, then refinement in one or both palette modes. Needs a
// count of 1 to 16.
ColourEndpoints ModelFind(const float (*colours)[3], const float* weights, int count, bool allowThreeColour) {
    EndpointSet raw;
    for (int c = 0; c < 3; ++c) {
        // The first and last colours are the raw ends when there are at most two points, when the
        // colours are all alike, or when the fit fails.
        raw.values[2 * c] = colours[0][c];
        raw.values[2 * c + 1] = colours[count - 1][c];
    }
    if (count > 2) {
        float normalised[16][3];
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) normalised[i][c] = colours[i][c] * 0x1.010102p-8f;
        const ColourAxis axis = EstimateColourAxis(normalised, weights, count);
        if (!axis.allAlike) ModelFit(axis, weights, count, &raw);
    }
    const EndpointSet q = QuantiseColourEndpoints(raw, 0.0f, 255.0f);
    const RefinedEndpoints four = ModelRefine(q, colours, weights, count, 4);
    if (allowThreeColour) {
        const RefinedEndpoints three = ModelRefine(q, colours, weights, count, 3);
        // Three colours must be strictly better; on equal errors the four-colour mode is kept.
        if (three.error < four.error) return {three.endpoints, 3};
    }
    return {four.endpoints, 4};
}

// ---- Random tiles: whole byte colours, or values as float input makes them. ----

struct Tile {
    // Only the first count entries are filled; the rest are left uninitialised and must not be
    // read.
    float colours[16][3];
    float weights[16];
    int count;
};

Tile RandomTile(std::mt19937& random, bool floatInput) {
    Tile tile;
    tile.count = std::uniform_int_distribution<int>(1, 16)(random);
    // A narrow spread now and then, where near-equal candidates are common.
    const int spread = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 12 : 255;
    // The base stops at 255 - spread so that base plus spread stays within a byte: a spread of 12
    // allows bases 0 to 243.
    const int base = std::uniform_int_distribution<int>(0, 255 - spread)(random);
    for (int i = 0; i < tile.count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int v = base + std::uniform_int_distribution<int>(0, spread)(random);
            // The float form divides by 255 and multiplies back with rounding at each step, so the
            // result may lie just off a whole number.
            tile.colours[i][c] = floatInput ? static_cast<float>(v) * 0x1.010102p-8f * 255.0f : static_cast<float>(v);
        }
        // Small whole weights keep the errors of whole colours exact: at worst 16 points x 4 x 3 x
        // 255^2 = 12484800, below 2^24. ExactCandidatesMatchTheGeneralErrors relies on this.
        tile.weights[i] = static_cast<float>(std::uniform_int_distribution<int>(1, 4)(random));
    }
    return tile;
}

// Positions, distances and weights of count points on the line, filled
// with zeros; every third position on a sixteenth, so that some fall exactly
// halfway between two levels of a candidate such as (0.25, 1).
struct LinePoints {
    // The zeros past count matter: the four-wide code reads whole groups of four, and a filler
    // with zero r and w adds nothing.
    alignas(16) float u[16] = {};
    alignas(16) float r[16] = {};
    alignas(16) float w[16] = {};
};

LinePoints RandomLinePoints(std::mt19937& random, int count) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    LinePoints line;
    for (int i = 0; i < count; ++i) {
        // For the candidate (0.25, 1) the inverse step is 4, so u = 6/16 gives (0.375 - 0.25) x 4
        // = 0.5, exactly halfway.
        line.u[i] = i % 3 == 0 ? static_cast<float>(std::uniform_int_distribution<int>(0, 16)(random)) / 16.0f
                               : unit(random);
        line.r[i] = unit(random) * 0.01f;
        line.w[i] = unit(random) * 4.0f;
    }
    return line;
}

TEST(ColourFourWide, SearchMatchesTheModelOnRandomTiles) {
    // The fixed seed makes a failing tile number reproducible.
    std::mt19937 random(20261222);
    for (int t = 0; t < 4000; ++t) {
        const Tile tile = RandomTile(random, t % 2 == 1);
        // Input kind alternates every two tiles and the palette permission every three, so all
        // four combinations occur.
        const bool allow = t % 3 != 0;
        const ColourEndpoints expected = ModelFind(tile.colours, tile.weights, tile.count, allow);
        const ColourEndpoints actual =
            FindColourEndpoints(tile.colours, tile.weights, tile.count, allow, SearchWidth::kFourWide);
        ASSERT_EQ(actual.mode, expected.mode) << "tile " << t;
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(Bits(actual.endpoints.values[i]), Bits(expected.endpoints.values[i])) << "tile " << t << " value " << i;
    }
}

// Draws ends that are whole multiples of each channel's step, 64 levels for channel 1 and 32 for
// the others. End e of channel c is stored at 2c + e.
EndpointSet RandomQuantisedStart(std::mt19937& random, bool equalEnds) {
    EndpointSet start;
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 2; ++e)
            start.values[2 * c + e] =
                kChannelStep[c] * static_cast<float>(std::uniform_int_distribution<int>(0, c == 1 ? 63 : 31)(random));
    if (equalEnds)  // where allEqual holds
        for (int c = 0; c < 3; ++c) start.values[2 * c + 1] = start.values[2 * c];
    return start;
}

// A failed ASSERT here returns from this helper alone, so the calling test goes on to its next
// tile.
void ExpectRefinementMatchesTheModel(const Tile& tile, const EndpointSet& start, int t) {
    for (int n : {3, 4}) {
        const RefinedEndpoints expected = ModelRefine(start, tile.colours, tile.weights, tile.count, n);
        const RefinedEndpoints actual =
            RefineColourEndpoints(start, tile.colours, tile.weights, tile.count, n, SearchWidth::kFourWide);
        ASSERT_EQ(Bits(actual.error), Bits(expected.error)) << "tile " << t << " n " << n;
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(Bits(actual.endpoints.values[i]), Bits(expected.endpoints.values[i])) << "tile " << t;
    }
}

TEST(ColourFourWide, RefinementMatchesTheModelForEveryCount) {
    std::mt19937 random(7);
    for (int t = 0; t < 3000; ++t) {
        const Tile tile = RandomTile(random, t % 2 == 1);
        ExpectRefinementMatchesTheModel(tile, RandomQuantisedStart(random, t % 5 == 0), t);
    }
}

// Whole colours whose errors are not whole numbers below 2^24 (weights too
// large in sum, or not whole): the refinement must not take the shortcuts of
// exact errors there.
TEST(ColourFourWide, RefinementOfWholeColoursWithInexactErrorsMatchesTheModel) {
    std::mt19937 random(31);
    for (int t = 0; t < 3000; ++t) {
        Tile tile = RandomTile(random, false);
        // Even cases use whole weights of 100 or more: a single point can then reach 100 x 3 x
        // 255^2 = 19507500, above 2^24. Odd cases use weights that are not whole.
        for (int i = 0; i < tile.count; ++i)
            tile.weights[i] = t % 2 == 0 ? static_cast<float>(std::uniform_int_distribution<int>(100, 255)(random))
                                         : tile.weights[i] * 1.37f;
        ExpectRefinementMatchesTheModel(tile, RandomQuantisedStart(random, t % 5 == 0), t);
    }
}

TEST(ColourFourWide, LineErrorMatchesTheModelForEveryCount) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int t = 0; t < 2000; ++t) {
        const int count = 1 + t % 16;
        LinePoints line = RandomLinePoints(random, count);
        const float *u = line.u, *r = line.r, *w = line.w;
        // Even cases take the candidate whose halfway points RandomLinePoints provides. In the
        // others a is at most 0.3 and b at least 0.7, so they cannot meet.
        const float a = t % 2 == 0 ? 0.25f : unit(random) * 0.3f;
        const float b = t % 2 == 0 ? 1.0f : 0.7f + unit(random) * 0.3f;
        EXPECT_EQ(Bits(LineQuantisationErrorFourWide(u, r, w, count, a, b, 4)), Bits(ModelLineError(u, r, w, count, a, b)))
            << "case " << t;
    }
}

// ---- Edge cases. ----

TEST(ColourFourWide, HalfwayPositionsGoUpOneAtATimeAndToEvenFourWide) {
    // low 0, high 3: levels at whole numbers, halves exactly halfway.
    const struct {
        float t;
        // The halves 0.5 and 2.5 tell the two rules apart, while 1.5 goes to 2 under both.
        // Positions -1 and 7 check that levels are held to 0..3.
        float oneAtATime, fourWide;
    } cases[] = {{0.5f, 1, 0}, {1.5f, 2, 2}, {2.5f, 3, 2}, {1.25f, 1, 1}, {-1.0f, 0, 0}, {7.0f, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(colour_forms::OneAtATime::Level(c.t, 0.0f, 3.0f, 1.0f, 1.0f, 3.0f), c.oneAtATime);
        EXPECT_EQ(colour_forms::FourWide<colour_forms::FourLanes>::Level(c.t, 0.0f, 3.0f, 1.0f, 1.0f, 3.0f), c.fourWide);
    }

    // A grid candidate where (u - a) x inv is exactly 2.5 and the two levels'
    // rounded squared errors differ: level 2 (even) four-wide, level 3 (up)
    // one at a time.
    alignas(16) const float u[4] = {0x1.059da4p-1f}, r[4] = {0.0f}, w[4] = {1.0f};
    const float a = 0x1.df1172p-8f, b = 0x1.3930bep-1f;
    // With a single point there is no order of addition to matter, so the difference in the last
    // bits comes from the level alone.
    EXPECT_EQ(LineQuantisationErrorFourWide(u, r, w, 1, a, b, 4), 0x1.4c7e1p-7f);
    EXPECT_EQ(LineQuantisationError(u, r, w, 1, a, b, 4, 1.0f), 0x1.4c7e1cp-7f);
}

TEST(ColourFourWide, LaneOrderSumsDifferFromPointOrder) {
    // Terms 1, 2^24, 1 and 0 (every u on level a, so only r counts): point by
    // point 2^24 + 1 rounds back to 2^24 twice; lanes add 1 + 1 first.
    alignas(16) const float u[4] = {0.25f, 0.25f, 0.25f, 0.25f}, w[4] = {1, 1, 1, 1};
    alignas(16) const float r[4] = {1.0f, 16777216.0f, 1.0f, 0.0f};
    EXPECT_EQ(LineQuantisationError(u, r, w, 4, 0.25f, 1.0f, 4, 1e30f), 16777216.0f);
    // The lanes give (1 + 1) + (2^24 + 0) = 16777218, which a float can hold because values just
    // above 2^24 are two apart.
    EXPECT_EQ(LineQuantisationErrorFourWide(u, r, w, 4, 0.25f, 1.0f, 4), 16777218.0f);

    // A refinement candidate adds lane 3 first: terms 4 x 2048^2 = 2^24, 1,
    // 1, 0 give 2^24 in point order and 2^24 + 2 from lane 3 down.
    const float colours[4][3] = {{0, 0, 2048}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}};
    const float weights[4] = {4, 1, 1, 1};
    const ColourPoints points = MakeColourPoints(colours, weights, 4);
    // Zero partial distances and all-zero entries leave only channel 2's square times the weight,
    // which gives the terms listed above.
    alignas(16) float partial[4][16] = {};
    ChannelPalette entries[colour_forms::kRefineCandidates];
    bool allEqual[colour_forms::kRefineCandidates];
    for (int k = 0; k < colour_forms::kRefineCandidates; ++k) {
        entries[k] = {{0.0f, 0.0f, 0.0f, 0.0f}};
        allEqual[k] = false;
    }
    float one[colour_forms::kRefineCandidates], four[colour_forms::kRefineCandidates];
    colour_forms::OneAtATime::CandidateErrors(points, 2, entries, allEqual, partial, 4, one);
    colour_forms::FourWide<colour_forms::FourLanes>::CandidateErrors(points, 2, entries, allEqual, partial, 4, four);
    EXPECT_EQ(one[0], 16777216.0f);
    // From lane 3 down: ((0 + 1) + 1) + 2^24 = 16777218. All candidates are the same, so checking
    // the first is enough.
    EXPECT_EQ(four[0], 16777218.0f);
}

TEST(ColourFourWide, FillerEntriesAddExactlyZero) {
    // Count 5: the three filler entries of the second group (u, r, w all 0)
    // sit below a = 0.3, so their level is a, and still add nothing.
    alignas(16) float u[16] = {0.4f, 0.5f, 0.6f, 0.7f, 0.8f}, r[16] = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f};
    alignas(16) float w[16] = {1, 2, 3, 4, 5};
    const float withFillers = LineQuantisationErrorFourWide(u, r, w, 5, 0.3f, 0.9f, 4);
    // The model stops at count and sees no fillers, so equal results show that they added nothing.
    // The check that follows rules out agreement through a sum of 0.
    EXPECT_EQ(Bits(withFillers), Bits(ModelLineError(u, r, w, 5, 0.3f, 0.9f)));
    EXPECT_GT(withFillers, 0.0f);

    // The same in the refinement: a filler's weight 0 cancels its distance.
    const float colours[5][3] = {{10, 20, 30}, {200, 100, 50}, {90, 90, 90}, {0, 255, 0}, {33, 66, 99}};
    const float weights[5] = {1, 2, 1, 3, 1};
    const EndpointSet start = {{8, 200, 20, 252, 32, 96}};
    for (int n : {3, 4}) {
        const RefinedEndpoints expected = ModelRefine(start, colours, weights, 5, n);
        const RefinedEndpoints actual = RefineColourEndpoints(start, colours, weights, 5, n, SearchWidth::kFourWide);
        EXPECT_EQ(Bits(actual.error), Bits(expected.error)) << n;
    }
}

TEST(ColourFourWide, OneColourTilesTryAllFourEntriesAndKeepTheirEnds) {
    // The ends stay equal when the colour is on the grid; the recomputed
    // error is that of entry 0 alone.
    const float colours[1][3] = {{16, 8, 16}};
    const float weight[1] = {16};
    // The start already gives the colour exactly, so its error is 0 and no candidate can beat it:
    // the ends must come back unchanged in both modes.
    const EndpointSet start = {{16, 16, 8, 8, 16, 16}};
    for (int n : {3, 4}) {
        const RefinedEndpoints r = RefineColourEndpoints(start, colours, weight, 1, n, SearchWidth::kFourWide);
        EXPECT_EQ(Bits(r.error), Bits(0.0f));
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r.endpoints.values[i], start.values[i]);
    }
}

// Eight- and sixteen-lane grids (where the processor has them) against four lanes, over
// every count, halfway positions, and NaN and infinite positions; one row or
// several, whole rows of eight and shorter ones, and the same through the
// public entry point, which chooses between them.
TEST(ColourFourWide, EightLaneRowsMatchFourLanes) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Counts the cases where the eight-lane code really ran, so that the test reports a skip
    // instead of passing without having compared it.
    int compared = 0;
    for (int t = 0; t < 2000; ++t) {
        const int count = 1 + t % 16;
        LinePoints line = RandomLinePoints(random, count);
        // A NaN position makes the sums NaN, which would never compare equal as floats; this is
        // why the results are compared through Bits.
        if (t % 50 == 0) line.u[0] = std::numeric_limits<float>::quiet_NaN();
        if (t % 50 == 1) line.u[0] = std::numeric_limits<float>::infinity();
        if (t % 50 == 2) line.u[0] = -std::numeric_limits<float>::infinity();
        // Finite, but its square overflows a float to infinity.
        if (t % 50 == 3) line.u[0] = 1e30f;
        const float *u = line.u, *r = line.r, *w = line.w;
        // Covers the full eight rows as well as one to four, and below six or eight candidates per
        // row, so whole and partly filled vectors are both met.
        const int rows = t % 3 == 0 ? 8 : 1 + t % 4;
        const int candidates = t % 5 == 0 ? 6 : 8;
        float a[8], b[8];
        for (int i = 0; i < 8; ++i) a[i] = unit(random) * 0.3f;
        for (int j = 0; j < 8; ++j) b[j] = 1.0f - 0.025f * static_cast<float>(j);
        // An almost empty interval. For most a[0] the tiny addition is lost in rounding: at 0.2
        // floats are 2^-26 apart, so b[1] equals a[0] and the inverse step is infinite.
        if (t % 50 == 4) b[1] = a[0] + 0x1p-30f;
        float four[64], eight[64], chosen[64];
        LineQuantisationErrorsFourLanes(u, r, w, count, a, rows, b, candidates, 4, four);
        LineQuantisationErrorsFourWide(u, r, w, count, a, rows, b, candidates, 4, chosen);
        for (int j = 0; j < rows * candidates; ++j)
            ASSERT_EQ(Bits(chosen[j]), Bits(four[j])) << "case " << t << " candidate " << j;
#if TEXCODEC_LANES_SIXTEEN
        // Placed before the eight-lane call, whose false return skips the rest of the loop body.
        if (lanes::HasSixteenLanes()) {
            float sixteen[64];
            texcodec::sixteen::LineErrorRows(u, r, w, count, a, rows, b, candidates, 4, sixteen);
            for (int j = 0; j < rows * candidates; ++j)
                ASSERT_EQ(Bits(sixteen[j]), Bits(four[j])) << "case " << t << " candidate " << j << " (sixteen)";
        }
#endif
        if (!LineQuantisationErrorsEightLanes(u, r, w, count, a, rows, b, candidates, 4, eight)) continue;
        ++compared;
        for (int j = 0; j < rows * candidates; ++j)
            ASSERT_EQ(Bits(eight[j]), Bits(four[j])) << "case " << t << " candidate " << j;
    }
    if (compared == 0) GTEST_SKIP() << "no eight-lane instructions in this build or on this processor";
}

// The refinement candidates on eight and sixteen lanes against four, every
// count (and on sixteen every number of candidates).
TEST(ColourFourWide, EightLaneCandidatesMatchFourLanes) {
    std::mt19937 random(13);
    int compared = 0;
    for (int t = 0; t < 2000; ++t) {
        const Tile tile = RandomTile(random, t % 2 == 1);
        const ColourPoints points = MakeColourPoints(tile.colours, tile.weights, tile.count);
        alignas(16) float partial[4][16] = {};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < tile.count; ++i) partial[j][i] = static_cast<float>(std::uniform_int_distribution<int>(0, 9999)(random)) * 0.5f;
        ChannelPalette entries[colour_forms::kRefineCandidates];
        for (ChannelPalette& e : entries)
            for (float& v : e.entries) v = static_cast<float>(std::uniform_int_distribution<int>(0, 255)(random));
        // Puts the unused-entry value into one candidate, as a three-colour palette holds it,
        // among ordinary ones.
        if (t % 3 == 0) entries[4].entries[3] = kUnusedPaletteEntry;
        const int c = t % 3;
        float four[colour_forms::kRefineCandidates], eight[colour_forms::kRefineCandidates];
        RefineCandidateErrorsFourLanes(points, c, entries, partial, four);
#if TEXCODEC_LANES_SIXTEEN
        if (lanes::HasSixteenLanes()) {
            float sixteen[colour_forms::kRefineCandidates];
            // A call for n candidates must give the same first n errors as the full four-lane
            // call; results past n are not looked at.
            for (int n = 1; n <= colour_forms::kRefineCandidates; ++n) {
                texcodec::sixteen::RefineCandidateErrors(points, c, entries, partial, sixteen, n);
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(Bits(sixteen[k]), Bits(four[k])) << "case " << t << " candidate " << k << " of " << n;
            }
        }
#endif
        if (!RefineCandidateErrorsEightLanes(points, c, entries, partial, eight)) continue;
        ++compared;
        for (int k = 0; k < colour_forms::kRefineCandidates; ++k)
            ASSERT_EQ(Bits(eight[k]), Bits(four[k])) << "case " << t << " candidate " << k;
    }
    if (compared == 0) GTEST_SKIP() << "no eight-lane instructions in this build or on this processor";
}

// The refinement candidates of tiles with exact errors on both widths of
// ExactCandidateErrors against the general four-lane candidate errors of
// the same palettes, both palette modes; the partial distances past the last
// group are NaN, which no candidate may read.
TEST(ColourFourWide, ExactCandidatesMatchTheGeneralErrors) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> byte(0, 255);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int t = 0; t < 2000; ++t) {
        const Tile tile = RandomTile(random, false);
        const ColourPoints points = MakeColourPoints(tile.colours, tile.weights, tile.count);
        // Stops if the tiles are not marked as having exact errors, since the comparison below
        // would then not be testing the intended case.
        ASSERT_TRUE(points.exactErrors);
        const int n = t % 2 == 0 ? 4 : 3, c = t % 3;
        alignas(16) float partial[4][16];
        // Whole groups are filled, fillers included: five points make two groups, so indices 0 to
        // 7 hold values. Each is at most 2 x 255^2, the most that two channels can contribute, and
        // is whole.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 16; ++i)
                partial[j][i] = i < 4 * points.groups ? static_cast<float>(byte(random) * byte(random) * 2) : nan;
        float ends0[3], ends1[3], middle1[8], middle2[8];
        for (int k = 0; k < 3; ++k) {
            ends0[k] = static_cast<float>(byte(random));
            ends1[k] = static_cast<float>(byte(random));
        }
        ChannelPalette entries[8];
        for (int k = 0; k < 8; ++k) {
            middle1[k] = static_cast<float>(byte(random));
            middle2[k] = n == 4 ? static_cast<float>(byte(random)) : kUnusedPaletteEntry;
            // The eight candidates are numbers 1 to 8 of the refinement's nine, without the
            // unmoved one. k = 4 is number 5 and takes ends0[1] and ends1[2].
            const float e0 = ends0[(k + 1) / 3], e1 = ends1[(k + 1) % 3];
            // End 1 is the last used entry, so it sits at index 3 with four colours and at index 2
            // with three, where the unused entry follows it.
            entries[k] = n == 4 ? ChannelPalette{{e0, middle1[k], middle2[k], e1}}
                                : ChannelPalette{{e0, middle1[k], e1, kUnusedPaletteEntry}};
        }
        float general[8], four[8];
        RefineCandidateErrorsFourLanes(points, c, entries, partial, general, 8);
        texcodec::four::ExactCandidateErrors(points, c, middle1, middle2, partial, n, ends0, ends1, four);
        for (int k = 0; k < 8; ++k) ASSERT_EQ(Bits(four[k]), Bits(general[k])) << "case " << t << " candidate " << k;
#if TEXCODEC_LANES_SIXTEEN
        if (lanes::HasSixteenLanes()) {
            float sixteen[8];
            texcodec::sixteen::ExactCandidateErrors(points, c, middle1, middle2, partial, n, ends0, ends1, sixteen);
            for (int k = 0; k < 8; ++k)
                ASSERT_EQ(Bits(sixteen[k]), Bits(general[k])) << "case " << t << " candidate " << k << " (sixteen)";
        }
#endif
#if TEXCODEC_LANES_EIGHT
        if (!lanes::HasEightLanes()) continue;
        float eight[8];
        texcodec::eight::ExactCandidateErrors(points, c, middle1, middle2, partial, n, ends0, ends1, eight);
        for (int k = 0; k < 8; ++k) ASSERT_EQ(Bits(eight[k]), Bits(general[k])) << "case " << t << " candidate " << k;
#endif
    }
}

// The nearest-entry search (in double lanes where SSE2 is there) against the
// rule point by point: distances formed and compared in double, kept rounded
// to float, the lower entry winning a tie.
TEST(ColourFourWide, PaletteMatchingMatchesThePointByPointRule) {
    std::mt19937 random(5);
    for (int t = 0; t < 2000; ++t) {
        const int count = 1 + t % 16;
        float points[16][3], weights[16];
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c)
                points[i][c] = static_cast<float>(std::uniform_int_distribution<int>(0, 255)(random)) *
                               (t % 2 == 0 ? 1.0f : 0x1.010102p-8f * 255.0f);
            weights[i] = static_cast<float>(1 + i % 3);
        }
        ColourPalette palette;
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 4; ++j)  // few distinct values, so ties happen
                palette.channels[c].entries[j] = static_cast<float>(std::uniform_int_distribution<int>(0, 5)(random) * 51);
        // Every distance from this point is NaN and fails the comparison, so the expected result
        // is entry 0 with the initial best value as its error.
        if (t % 7 == 0) points[0][0] = std::numeric_limits<float>::quiet_NaN();
        const int n = t % 2 == 0 ? 4 : 3;
        for (bool allEqual : {false, true}) {
            const int tried = allEqual ? 1 : n;
            float expectedSum = 0.0f, expectedError = 0.0f;
            uint8_t expectedCodes[16];
            // Entries run along the line from end 0 to end 1, while codes 0 and 1 stand for the
            // ends and 2 and 3 for what lies between. Row n - 3 translates an entry index to its
            // code.
            const uint8_t mapping[2][4] = {{0, 2, 1, 0}, {0, 2, 3, 1}};
            for (int i = 0; i < count; ++i) {
                float best = 99999997952.0f;
                int index = 0;
                for (int j = 0; j < tried; ++j) {
                    double d = 0.0;
                    for (int c = 0; c < 3; ++c) {
                        const double e = static_cast<double>(points[i][c]) - static_cast<double>(palette.channels[c].entries[j]);
                        d = c == 0 ? e * e : d + e * e;
                    }
                    // The exact double distance is compared with a best already rounded to float.
                    // For whole colours the rounding changes nothing, as 3 x 255^2 fits exactly,
                    // so a tie keeps the lower entry.
                    if (d < static_cast<double>(best)) {
                        best = static_cast<float>(d);
                        index = j;
                    }
                }
                expectedCodes[i] = mapping[n - 3][index];
                // Both totals add up in point order, not by lanes: the plain sum is what
                // MatchPalette returns, the weighted one what PaletteError returns.
                expectedSum += best;
                expectedError += best * weights[i];
            }
            uint8_t codes[16];
            ASSERT_EQ(Bits(MatchPalette(points, count, palette, n, allEqual, codes)), Bits(expectedSum)) << t;
            for (int i = 0; i < count; ++i) ASSERT_EQ(codes[i], expectedCodes[i]) << t << " point " << i;
            ASSERT_EQ(Bits(PaletteError(points, weights, count, palette, n, allEqual)), Bits(expectedError)) << t;
        }
    }
}

}  // namespace
}  // namespace texcodec
