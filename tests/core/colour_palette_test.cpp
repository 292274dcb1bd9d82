/*
 * Checks the colour palette arithmetic bit for bit, stage by stage: raw endpoints snap to the
 * grid, grid values expand to what a decoder produces, expanded pairs become per-channel palettes,
 * points are matched to those palettes, and endpoints are refined by trying neighbours. An
 * endpoint set holds six floats, a pair for blue, then green, then red, so channel c sits at 2c
 * and 2c + 1. Palette entries run along the line from one endpoint to the other, whereas block
 * codes number the two endpoints first.
 */
#include "test_helpers.h"
#include "core/colour_palette.h"
#include "core/colour_refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace texcodec {
namespace {

using texcodec_test::Bits;

// Compares bit patterns, not values, so 0.0 and -0.0 count as different and a NaN would match an
// identical NaN. The trace names the failing slot, where slot / 2 is the channel.
void ExpectSetBits(const EndpointSet& actual, const float (&expected)[6]) {
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(actual.values[i]), Bits(expected[i])) << actual.values[i] << " vs " << expected[i];
    }
}

EndpointSet MakeSet(float b0, float b1, float g0, float g1, float r0, float r1) { return {{b0, b1, g0, g1, r0, r1}}; }

// Single-channel palette in every channel: entry j has value entries[j] in
// blue, green and red alike.
ColourPalette GreyPalette(float e0, float e1, float e2, float e3) {
    ColourPalette p;
    for (ChannelPalette& c : p.channels) c = {{e0, e1, e2, e3}};
    return p;
}

// The raw value goes into both endpoints of the chosen channel, so both halves of the pair must
// quantise alike.
struct QuantiseCase {
    const char* name;
    int channel;  // 0 blue, 1 green, 2 red
    float raw;
    float expected;
};

// Decoded grid values: blue/red 8f + f/4, green 4f + f/16.
const QuantiseCase kQuantiseCases[] = {
    {"blue 100 goes to 96, decoded 99", 0, 100.0f, 96.0f},
    {"blue 103 is halfway between decoded 99 and 107 and goes up to 104", 0, 103.0f, 104.0f},
    {"blue 107 stays on 104, decoded 107", 0, 107.0f, 104.0f},
    {"fraction is floored first", 0, 102.9f, 96.0f},
    {"green 100 goes to 100, decoded 101", 1, 100.0f, 100.0f},
    {"green 2 is halfway between 0 and 4 and goes up", 1, 2.0f, 4.0f},
    {"red 51 goes to 48, decoded 49", 2, 51.0f, 48.0f},
    {"zero stays zero", 0, 0.0f, 0.0f},
    {"negative clamps to zero", 2, -5.0f, 0.0f},
    {"large negative clamps to zero", 1, -1e30f, 0.0f},
    {"blue 255 goes to 248", 0, 255.0f, 248.0f},
    {"green 255 goes to 252", 1, 255.0f, 252.0f},
    {"red 255 goes to 248", 2, 255.0f, 248.0f},
    {"above 255 clamps to the top", 2, 1000.0f, 248.0f},
    {"infinity goes to the top", 1, std::numeric_limits<float>::infinity(), 252.0f},
    {"minus infinity goes to zero", 0, -std::numeric_limits<float>::infinity(), 0.0f},
    {"NaN goes to the top, never through", 0, std::numeric_limits<float>::quiet_NaN(), 248.0f},
};

TEST(QuantiseColourEndpoints, GoesToNearestDecodedGridPoint) {
    for (const QuantiseCase& c : kQuantiseCases) {
        SCOPED_TRACE(c.name);
        // The other two channels hold an ordinary 17, so an infinity or NaN that leaked across
        // channels would disturb their expected 16.
        EndpointSet raw = MakeSet(17.0f, 17.0f, 17.0f, 17.0f, 17.0f, 17.0f);  // 17 -> 16 everywhere
        raw.values[2 * c.channel] = c.raw;
        raw.values[2 * c.channel + 1] = c.raw;
        float expected[6] = {16.0f, 16.0f, 16.0f, 16.0f, 16.0f, 16.0f};
        expected[2 * c.channel] = c.expected;
        expected[2 * c.channel + 1] = c.expected;
        ExpectSetBits(QuantiseColourEndpoints(raw, 0.0f, 255.0f), expected);
    }
}

TEST(ExpandQuantisedEndpoints, CopiesTopBitsIntoLowBits) {
    // blue 8 (f=1) -> 8, blue 32 (f=4) -> 33, green 4 (f=1) -> 4, green 64
    // (f=16) -> 65, red 248 -> 255, red 0 -> 0.
    const ExpandedEndpoints e = ExpandQuantisedEndpoints(MakeSet(8.0f, 32.0f, 4.0f, 64.0f, 248.0f, 0.0f));
    // Blue 32 is f = 4, giving 32 + 4/4 = 33; green 64 is f = 16, giving 64 + 16/16 = 65.
    const float expected[6] = {8.0f, 33.0f, 4.0f, 65.0f, 255.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Bits(e.values[i]), Bits(expected[i])) << i;
    EXPECT_FALSE(e.allEqual);
}

// 255 lies off the grid, yet clamping can produce it. Simply adding the copied bits would carry it
// past a byte, 255 + 7 = 262 in blue, so the result has to stop at 255.
TEST(ExpandQuantisedEndpoints, TopValuesSaturateAt255) {
    const ExpandedEndpoints e = ExpandQuantisedEndpoints(MakeSet(255.0f, 248.0f, 252.0f, 255.0f, 255.0f, 255.0f));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Bits(e.values[i]), Bits(255.0f)) << i;
    EXPECT_FALSE(e.allEqual);  // 255 and 248 decode alike but are different values
}

// The comparison is between the two endpoints of one channel, not across channels: 8, 4 and 16 may
// differ from each other. A single unequal pair, whether red or blue, is enough to clear the flag.
TEST(ExpandQuantisedEndpoints, AllEqualNeedsEveryChannel) {
    EXPECT_TRUE(ExpandQuantisedEndpoints(MakeSet(8.0f, 8.0f, 4.0f, 4.0f, 16.0f, 16.0f)).allEqual);
    EXPECT_FALSE(ExpandQuantisedEndpoints(MakeSet(8.0f, 8.0f, 4.0f, 4.0f, 16.0f, 24.0f)).allEqual);
    EXPECT_FALSE(ExpandQuantisedEndpoints(MakeSet(0.0f, 8.0f, 4.0f, 4.0f, 16.0f, 16.0f)).allEqual);
}

// The ends are already expanded values. For 8 and 33 the inner entries are (16 + 33 + 1) / 3 = 16
// and (8 + 66 + 1) / 3 = 25 after flooring; with three colours, 0 and 255 give 127 from 127.5. The
// unused fourth slot holds a value far outside the colour range.
struct ChannelPaletteCase {
    const char* name;
    float e0, e1;
    int n;
    float expected[4];
};

const ChannelPaletteCase kChannelPaletteCases[] = {
    {"four colours, rounded thirds", 0.0f, 255.0f, 4, {0.0f, 85.0f, 170.0f, 255.0f}},
    {"four colours, falling", 255.0f, 0.0f, 4, {255.0f, 170.0f, 85.0f, 0.0f}},
    {"four colours, thirds floored after the +1", 8.0f, 33.0f, 4, {8.0f, 16.0f, 25.0f, 33.0f}},
    {"three colours, truncated half, fourth unused", 0.0f, 255.0f, 3, {0.0f, 127.0f, 255.0f, 1000000.0f}},
    {"three colours, equal ends", 66.0f, 66.0f, 3, {66.0f, 66.0f, 66.0f, 1000000.0f}},
};

TEST(BuildChannelPalette, MatchesDecoderArithmetic) {
    for (const ChannelPaletteCase& c : kChannelPaletteCases) {
        SCOPED_TRACE(c.name);
        const ChannelPalette p = BuildChannelPalette(c.e0, c.e1, c.n);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(Bits(p.entries[j]), Bits(c.expected[j])) << "entry " << j;
    }
}

// Four entries in line order map to codes 0, 2, 3, 1, and three entries map to 0, 2, 1, because
// codes 0 and 1 name the stored endpoints and the higher codes name the blends.
TEST(MatchPalette, MapsLineOrderToBlockCodes) {
    const float points[4][3] = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
    uint8_t codes[4];
    const float four = MatchPalette(points, 4, GreyPalette(0, 85, 170, 255), 4, false, codes);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 2);
    EXPECT_EQ(codes[2], 3);
    EXPECT_EQ(codes[3], 1);
    EXPECT_EQ(Bits(four), Bits(0.0f));

    const float three = MatchPalette(points, 4, GreyPalette(0, 127, 255, kUnusedPaletteEntry), 3, false, codes);
    EXPECT_EQ(codes[0], 0);  // 0 -> entry 0
    EXPECT_EQ(codes[1], 2);  // 85 -> entry 1, the midpoint
    EXPECT_EQ(codes[2], 2);  // 170 -> entry 1
    EXPECT_EQ(codes[3], 1);  // 255 -> entry 2, the second endpoint
    // 85 and 170 are 42 and 43 from the midpoint in all three channels.
    EXPECT_EQ(Bits(three), Bits(3.0f * 42 * 42 + 3.0f * 43 * 43));
}

TEST(MatchPalette, AllEqualTriesEntryZeroOnly) {
    const float points[2][3] = {{255, 255, 255}, {0, 0, 0}};
    // The starting 9 is no valid code, so a code left unwritten would show.
    uint8_t codes[2] = {9, 9};
    const float error = MatchPalette(points, 2, GreyPalette(0, 85, 170, 255), 4, true, codes);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(Bits(error), Bits(195075.0f));  // 3 x 255^2 for the white point
}

TEST(MatchPalette, ThreeColourPaletteNeverYieldsCodeThree) {
    // Points spread over and beyond the range, including the unused entry's
    // value itself.
    const float points[6][3] = {{0, 0, 0}, {60, 60, 60}, {200, 200, 200}, {255, 255, 255}, {-50, 300, 1000}, {1e6f, 1e6f, 1e6f}};
    uint8_t codes[6];
    // The last point equals the unused entry exactly, at distance 0, so a large filler value alone
    // would not keep code 3 away; the search has to stop after three entries. Code 3 in a
    // three-colour block decodes to transparent black.
    MatchPalette(points, 6, GreyPalette(10, 120, 230, kUnusedPaletteEntry), 3, false, codes);
    for (int i = 0; i < 6; ++i) EXPECT_NE(codes[i], 3) << i;
}

TEST(MatchPalette, TieGoesToLowerEntry) {
    // 127.5 is 42.5 from entry 1 (85) and from entry 2 (170).
    const float points[1][3] = {{127.5f, 127.5f, 127.5f}};
    uint8_t code;
    MatchPalette(points, 1, GreyPalette(0, 85, 170, 255), 4, false, &code);
    EXPECT_EQ(code, 2);  // entry 1, not entry 2 (code 3)
}

// Both points are nearest to entry 0, at squared distances 1 and 4, giving 3 * 1 + 5 * 4 = 23.
// Exchanged weights would give 17.
TEST(PaletteError, ScalesEachPointByItsWeight) {
    const float points[2][3] = {{1, 0, 0}, {0, 2, 0}};
    const float weights[2] = {3.0f, 5.0f};
    const float error = PaletteError(points, weights, 2, GreyPalette(0, 85, 170, 255), 4, false);
    EXPECT_EQ(Bits(error), Bits(3.0f * 1 + 5.0f * 4));
}

TEST(RefineColourEndpoints, ZeroStartErrorReturnsUnchanged) {
    // blue 8, green 4, red 8 decode to themselves.
    const float points[2][3] = {{8, 4, 8}, {8, 4, 8}};
    const float weights[2] = {1.0f, 15.0f};
    // With equal ends all used entries are the same colour in both modes, so the start already has
    // error 0 and no neighbour can improve on it.
    for (int n : {3, 4}) {
        SCOPED_TRACE(n);
        const RefinedEndpoints r = RefineColourEndpoints(MakeSet(8, 8, 4, 4, 8, 8), points, weights, 2, n);
        ExpectSetBits(r.endpoints, {8, 8, 4, 4, 8, 8});
        EXPECT_EQ(Bits(r.error), Bits(0.0f));
    }
}

// The start set and the expected set hold quantised values, while the point is compared with their
// expanded palette. In the first case 49 and 57 give (2 * 49 + 57 + 1) / 3 = 52, error 0; the
// three-colour midpoint is (49 + 57) / 2 = 53, error 1. Both beat the start's 49, which is 3 away
// and costs 9.
struct RefineCase {
    const char* name;
    int n;
    EndpointSet start;
    float point[3];
    float expected[6];
    float error;
};

// One point each. Hand-worked: red (48, 56) decodes to 49 and 57, so the four-
// colour palette holds 52 exactly, the three-colour one 53.
const RefineCase kRefineCases[] = {
    {"four colours: the second red endpoint steps up to an exact third", 4, {{0, 0, 0, 0, 48, 48}}, {0, 0, 52},
     {0, 0, 0, 0, 48, 56}, 0.0f},
    {"three colours: the same step leaves the midpoint one off", 3, {{0, 0, 0, 0, 48, 48}}, {0, 0, 52},
     {0, 0, 0, 0, 48, 56}, 1.0f},
    // (0, -1) and (-1, 0) both reach 0; the first in candidate order wins.
    {"first of equal candidates wins", 4, {{8, 8, 0, 0, 0, 0}}, {0, 0, 0}, {8, 0, 0, 0, 0, 0}, 0.0f},
    // Off-grid starts, where the clamp is the only thing that keeps the
    // winning candidate inside 0..255.
    {"candidate below 0 is taken as 0", 4, {{4, 4, 0, 0, 0, 0}}, {0, 0, 0}, {4, 0, 0, 0, 0, 0}, 0.0f},
    {"candidate above 255 is taken as 255", 4, {{0, 0, 0, 0, 247.5f, 247.5f}}, {0, 0, 255},
     {0, 0, 0, 0, 247.5f, 255}, 0.0f},
};

// Blue and red move in steps of 8, so the off-grid starts overshoot: 4 - 8 = -4 is taken as 0, and
// 247.5 + 8 = 255.5 as 255. With a weight of 1 the error is the plain squared distance.
TEST(RefineColourEndpoints, TakesBestNeighbourInCandidateOrder) {
    for (const RefineCase& c : kRefineCases) {
        SCOPED_TRACE(c.name);
        const float points[1][3] = {{c.point[0], c.point[1], c.point[2]}};
        const float weight = 1.0f;
        const RefinedEndpoints r = RefineColourEndpoints(c.start, points, &weight, 1, c.n);
        ExpectSetBits(r.endpoints, c.expected);
        EXPECT_EQ(Bits(r.error), Bits(c.error));
    }
}

// Walks all 65536 pairs for three channels and two palette sizes, including values off the 5- and
// 6-bit grids. The assertion is fatal, so a wrong table reports one mismatch instead of flooding
// the log.
TEST(QuantisedChannelPalette, TablesGiveTheComputedBitsForEveryValuePair) {
    for (int c = 0; c < 3; ++c) {
        for (int n : {3, 4}) {
            for (int q0 = 0; q0 < 256; ++q0) {
                for (int q1 = 0; q1 < 256; ++q1) {
                    const float v0 = static_cast<float>(q0), v1 = static_cast<float>(q1);
                    const ChannelPalette expected = BuildChannelPalette(ExpandChannelValue(c, v0), ExpandChannelValue(c, v1), n);
                    const ChannelPalette actual = QuantisedChannelPalette(c, v0, v1, n);
                    for (int j = 0; j < 4; ++j)
                        ASSERT_EQ(Bits(actual.entries[j]), Bits(expected.entries[j]))
                            << "channel " << c << " n " << n << " values " << q0 << ", " << q1 << " entry " << j;
                }
            }
        }
    }
    // Values off the whole numbers are computed, not looked up.
    const ChannelPalette p = QuantisedChannelPalette(2, 247.5f, 255.0f, 4);
    // 255 is passed without expansion because it expands to itself.
    const ChannelPalette q = BuildChannelPalette(ExpandChannelValue(2, 247.5f), 255.0f, 4);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(Bits(p.entries[j]), Bits(q.entries[j]));
}

}  // namespace
}  // namespace texcodec
