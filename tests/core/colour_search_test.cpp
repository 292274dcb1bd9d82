/*
 * Tests the search that turns up to sixteen pixels into an 8-byte colour block, first by its steps
 * and then as a whole. Pixels are gathered into distinct weighted colours, an axis is estimated
 * through them, a line is fitted along it by comparing quantisation errors, and the raw endpoints
 * come out on the 0..255 scale. Step tests compare float bits, since a different rounding can
 * change the chosen block. Block tests compare fixed bytes, digests, or pixels decoded by a
 * separate decoder, for word and float input.
 */
#include "core/colour_search.h"
#include "blocks/colour_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "block_digests.h"
#include "byte_order.h"
#include "test_helpers.h"
#include "test_images.h"

namespace texcodec {
namespace {

using blocks::CompressColourBlock;
using blocks::CompressColourBlockFloat;
using texcodec_test::Bits;

// The inverse of Bits, used to write a denormal exactly. Copying the bytes avoids reading an
// integer object through a float pointer.
float FromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The two endpoints are 16-bit words stored low byte first. Their numeric order matters as well as
// their colours, because it selects the block's mode.
uint32_t Colour0(const uint8_t* block) { return block[0] | block[1] << 8; }
uint32_t Colour1(const uint8_t* block) { return block[2] | block[3] << 8; }
// Two bits per pixel, with pixel 0 in the lowest two.
uint32_t Indices(const uint8_t* block) { return texcodec::tools::ReadU32LE(block + 4); }

// A decoder of its own, so that quality checks do not lean on the library's.
void ReferenceDecode(const uint8_t* block, uint32_t* out) {
    const uint32_t c0 = Colour0(block), c1 = Colour1(block);
    uint32_t e[2][3];  // blue, green, red
    for (int i = 0; i < 2; ++i) {
        const uint32_t c = i == 0 ? c0 : c1;
        // Red has the top five bits, green the middle six and blue the low five. Copying the top
        // bits into the low ones maps the largest field to 255: 31 << 3 | 31 >> 2 = 248 | 7.
        const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        e[i][0] = b << 3 | b >> 2;
        e[i][1] = g << 2 | g >> 4;
        e[i][2] = r << 3 | r >> 2;
    }
    // All entries start opaque with empty colour bytes, so the loop can OR one channel at a time
    // into place.
    uint32_t palette[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    for (int ch = 0; ch < 3; ++ch) {
        const uint32_t a = e[0][ch], b = e[1][ch];
        // Entries stand in code order, endpoints first. When colour0 is greater, the blends are
        // rounded thirds: 0 and 255 give 85 and 170. Otherwise the third entry is a truncated
        // half, 127 for the same ends.
        const uint32_t v[4] = {a, b, c0 > c1 ? (2 * a + b + 1) / 3 : (a + b) / 2, c0 > c1 ? (a + 2 * b + 1) / 3 : 0};
        for (int j = 0; j < 4; ++j) palette[j] |= v[j] << (8 * ch);
    }
    // In three-colour mode code 3 is transparent black, so its alpha is cleared too. This has to
    // follow the loop, which builds on the opaque starting value.
    if (c0 <= c1) palette[3] = 0;
    const uint32_t indices = Indices(block);
    for (int k = 0; k < 16; ++k) out[k] = palette[(indices >> (2 * k)) & 3];
}

// Equal endpoints put a decoder in three-colour mode, which is harmless only while all indices are
// 0, since code 0 yields colour0 in both modes. Any other index could select a midpoint or
// transparent black.
void ExpectFourColourBlock(const uint8_t* block) {
    const uint32_t c0 = Colour0(block), c1 = Colour1(block);
    EXPECT_TRUE(c0 > c1 || (c0 == c1 && Indices(block) == 0)) << std::hex << c0 << " " << c1 << " " << Indices(block);
}

// Repeats one row of four pixels down the tile, so each row of the block has the same index byte.
void FillTile(uint32_t* tile, const uint32_t* row) {
    for (int k = 0; k < 16; ++k) tile[k] = row[k % 4];
}

TEST(GatherDistinctColours, SortsWordsAsSignedIntegersAndMergesRuns) {
    const uint32_t pixels[7] = {0x7F000001, 0x80000001, 0x00000003, 0x7F000001, 0xFF000002, 0x80000001, 0x7F000001};
    float colours[16][3], weights[16];
    // The seven pixels become four entries whose weights 2, 1, 1 and 3 add up to 7 again. Whole
    // words are compared, alpha included, although the output colours carry no alpha.
    ASSERT_EQ(GatherDistinctColours(pixels, 7, colours, weights), 4);
    // 0x80000001 < 0xFF000002 < 0x00000003 < 0x7F000001 as signed words; the
    // first and last differ only in alpha and stay apart.
    const float blue[4] = {1, 2, 3, 1}, weight[4] = {2, 1, 1, 3};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(colours[i][0]), Bits(blue[i]));
        EXPECT_EQ(Bits(colours[i][1]), Bits(0.0f));
        EXPECT_EQ(Bits(colours[i][2]), Bits(0.0f));
        EXPECT_EQ(Bits(weights[i]), Bits(weight[i]));
    }
}

TEST(GatherDistinctColoursFloat, SortsMemoryImagesAsUnsignedBytes) {
    // Little-endian images of value 0: 0.5 = 00 00 00 3F, -0.0 = 00 00 00 80,
    // 1.0 = 00 00 80 3F, smallest denormal = 01 00 00 00.
    const float denormal = FromBits(1);
    const float pixels[6][4] = {{1.0f, 0, 0, 1}, {denormal, 0, 0, 1}, {0.5f, 0, 0, 1},
                                {-0.0f, 0, 0, 1}, {0.5f, 0, 0, 1},   {0.5f, 0, 0, 0.5f}};
    float colours[16][3], weights[16];
    // The two pixels of 0.5 with alpha 1 merge, while the one with alpha 0.5 stays apart. Values
    // are scaled by 255 on the way out, and the sign of -0.0 survives the scaling.
    ASSERT_EQ(GatherDistinctColoursFloat(&pixels[0][0], 6, colours, weights), 5);
    // Alpha 0.5 (00 00 00 3F) sorts before alpha 1.0 (00 00 80 3F).
    const uint32_t blue[5] = {Bits(127.5f), Bits(127.5f), Bits(-0.0f), Bits(255.0f), Bits(denormal * 255.0f)};
    const float weight[5] = {1, 2, 1, 1, 1};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(colours[i][0]), blue[i]);
        EXPECT_EQ(Bits(weights[i]), Bits(weight[i]));
    }
}

// Both forms clamp a count outside 0..16 before they copy or sort a pixel:
// sixteen distinct pixels and more give sixteen colours, a negative count none.
TEST(GatherDistinctColours, CountsOutsideTheTileAreClampedByBothForms) {
    constexpr int kPixels = 40;
    uint32_t words[kPixels];
    float floats[kPixels][4];
    for (int k = 0; k < kPixels; ++k) {
        words[k] = 0xFF000000u | static_cast<uint32_t>(k);
        // Multiples of 1/64 are exact in a float, so the forty pixels stay distinct and nothing
        // merges.
        for (int c = 0; c < 4; ++c) floats[k][c] = c == 0 ? static_cast<float>(k) / 64.0f : 1.0f;
    }
    // 17 is just past the limit, and INT32_MIN is the negative count that cannot be negated
    // without overflow.
    for (int count : {17, kPixels, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        const int expected = count < 0 ? 0 : 16;
        // The output arrays have room for sixteen colours, so an unclamped count would write past
        // them.
        float colours[16][3], weights[16];
        EXPECT_EQ(GatherDistinctColours(words, count, colours, weights), expected);
        EXPECT_EQ(GatherDistinctColoursFloat(&floats[0][0], count, colours, weights), expected);
        for (int i = 0; i < expected; ++i) EXPECT_EQ(Bits(weights[i]), Bits(1.0f)) << i;
    }
}

// The direction is stored as float bits, and it is expected to be all zero when the colours count
// as alike.
struct AxisCase {
    const char* name;
    float points[2][3];
    bool allAlike;
    uint32_t direction[3];
};

// Two points of weight 1 at 0 and 2x give V = 2x^2 in that channel; T1 is
// 64/65025 (about 0.00098), T2 192/65025 (about 0.00295). Expected bits
// computed one single-precision operation at a time.
const AxisCase kAxisCases[] = {
    {"every V below T2 is alike, even above T1", {{0, 0, 0}, {0.0625f, 0.0625f, 0.0625f}}, true, {0, 0, 0}},
    {"one V above T2 gives that channel's axis", {{0, 0, 0}, {0.078125f, 0, 0}}, false, {0x3F800000, 0, 0}},
    {"a V below T1 is no second channel", {{0, 0, 0}, {0.25f, 0.03125f, 0}}, false, {0x3F800000, 0, 0}},
    {"a V above T1 is a second channel", {{0, 0, 0}, {0.25f, 0.0625f, 0}}, false, {0x3F785B43, 0x3E785B43, 0}},
    {"two channels: covariance over main variance", {{0, 0, 0}, {0.25f, 0.125f, 0}}, false,
     {0x3F64F92E, 0x3EE4F92E, 0}},
    // Equal V in green and red: green is main, so red takes K[green] / V[green]
    // = -1; red as main would give the opposite signs.
    {"a tie in V goes to the lower channel", {{0, 0.25f, 0}, {0, 0, 0.25f}}, false, {0, 0x3F3504F3, 0xBF3504F3}},
};

TEST(EstimateColourAxis, FollowsVarianceThresholds) {
    const float weights[2] = {1.0f, 1.0f};
    for (const AxisCase& c : kAxisCases) {
        SCOPED_TRACE(c.name);
        // For the points 0 and (0.25, 0.125, 0) the deviations are 0.125 and 0.0625, so the
        // covariance 0.015625 over the main variance 0.03125 is 0.5. The direction (1, 0.5, 0)
        // scaled to length 1 is about (0.894, 0.447, 0).
        const ColourAxis axis = EstimateColourAxis(c.points, weights, 2);
        EXPECT_EQ(axis.allAlike, c.allAlike);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Bits(axis.direction[i]), c.direction[i]) << i;
    }
}

// The second large component goes by channel position, not by variance: blue's V is 0.14 and red's
// 0.10, yet red, which follows green, gets the 0.7071. The means are 0.3, 0.45 and 0.3.
TEST(EstimateColourAxis, ThreeChannelsSeedAlongMainAndNextChannel) {
    // Green has the largest V: the seed is about (0, 1, 1) with a tiny blue
    // part (X + Y) / 100000.
    const float points[4][3] = {{0.1f, 0.5f, 0.2f}, {0.3f, 0.1f, 0.4f}, {0.2f, 0.9f, 0.1f}, {0.6f, 0.3f, 0.5f}};
    const float weights[4] = {1, 1, 1, 1};
    const ColourAxis axis = EstimateColourAxis(points, weights, 4);
    EXPECT_FALSE(axis.allAlike);
    const uint32_t direction[3] = {0x343DD001, 0x3F3504F3, 0x3F3504F3};
    const uint32_t mean[3] = {0x3E99999A, 0x3EE66666, 0x3E99999A};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Bits(axis.direction[i]), direction[i]) << i;
        EXPECT_EQ(Bits(axis.mean[i]), mean[i]) << i;
    }
}

// A row describes one point, whose contribution is the squared gap between u and its nearest
// level, times w, plus r. For u = 0.34375 the nearest level is 0.25, the gap 0.09375 and its
// square 0.0087890625; with w = 4 and r = 0.25 the sum is 0.28515625.
struct LineErrorCase {
    const char* name;
    float u, r, w, a, b, best;
    float expected;
};

// a = 0, b = 0.75 gives levels 0, 0.25, 0.5, 0.75.
const LineErrorCase kLineErrorCases[] = {
    {"on a level only the line distance counts", 0.25f, 0.5f, 2.0f, 0.0f, 0.75f, 1000.0f, 0.5f},
    {"nearest level below", 0.34375f, 0.0f, 1.0f, 0.0f, 0.75f, 1000.0f, 0.0087890625f},
    {"nearest level above", 0.40625f, 0.0f, 1.0f, 0.0f, 0.75f, 1000.0f, 0.0087890625f},
    {"position weighted, distance not", 0.34375f, 0.25f, 4.0f, 0.0f, 0.75f, 1000.0f, 0.28515625f},
    {"below a goes to a", 0.0f, 0.0f, 2.0f, 0.25f, 1.0f, 1000.0f, 0.125f},
    {"above b goes to b", 1.0f, 0.0f, 1.0f, 0.0f, 0.75f, 1000.0f, 0.0625f},
    {"sum past best returns best", 1.0f, 0.0f, 1.0f, 0.0f, 0.75f, 0.01f, 0.01f},
    {"sum equal to best is returned", 1.0f, 0.0f, 1.0f, 0.0f, 0.75f, 0.0625f, 0.0625f},
};

TEST(LineQuantisationError, SnapsToLevelsAndStopsPastBest) {
    for (const LineErrorCase& c : kLineErrorCases) {
        SCOPED_TRACE(c.name);
        // The result is capped at best, so a candidate line that is no better cannot return a
        // larger number. The comparison is strict: a sum equal to best comes back as the sum,
        // which has the same bits.
        EXPECT_EQ(Bits(LineQuantisationError(&c.u, &c.r, &c.w, 1, c.a, c.b, 4, c.best)), Bits(c.expected));
    }
}

TEST(LineQuantisationError, StopsAtFirstPointPastBest) {
    // The second point alone would make the sum NaN; stopping after the first
    // returns best untouched.
    const float u[2] = {1.0f, std::numeric_limits<float>::quiet_NaN()}, r[2] = {0, 0}, w[2] = {1, 1};
    EXPECT_EQ(Bits(LineQuantisationError(u, r, w, 2, 0.0f, 0.75f, 4, 0.01f)), Bits(0.01f));
}

// Groups of four points are evaluated together; every count from 1 to 16,
// with points below a, above b, exactly halfway between levels and NaN, must
// give the bits of the point-by-point rule.
TEST(LineQuantisationError, EveryCountMatchesThePointByPointRule) {
    float u[16], r[16], w[16];
    for (int i = 0; i < 16; ++i) {
        // Multiplying by 37 modulo 23 scatters the positions, so neighbouring points in a group of
        // four take different branches: below a, above b or between.
        u[i] = static_cast<float>((i * 37) % 23) / 20.0f - 0.05f;  // -0.05 .. 1.05
        r[i] = static_cast<float>(i % 5) * 0.001f;
        w[i] = 1.0f + static_cast<float>(i % 3);
    }
    u[3] = 0.5f;   // halfway between levels 1/3 and 2/3 of 0..1: goes up
    u[6] = 0.1f;   // exactly a
    u[9] = 0.9f;   // exactly b
    const float a = 0.1f, b = 0.9f;
    // The first round, with 0, leaves the points as they are; the second puts a NaN at index 13.
    // Counts up to 13 never reach it and must still give an ordinary number, while 14 to 16 must
    // give NaN.
    for (float poison : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        float v[16];
        std::memcpy(v, u, sizeof v);
        if (std::isnan(poison)) v[13] = poison;
        for (int count = 1; count <= 16; ++count) {
            SCOPED_TRACE(testing::Message() << "count " << count << (std::isnan(poison) ? " with NaN" : ""));
            // The model multiplies by the reciprocal of the step, as dividing by the step could
            // round to another level for a point on a boundary.
            const float step = (b - a) / 3.0f, half = step * 0.5f, inverse = 1.0f / step;
            float sum = 0.0f;
            for (int i = 0; i < count; ++i) {
                // Points at or beyond an end snap to that end exactly, without going through the
                // step arithmetic. The order of the tests also settles NaN: both comparisons are
                // false, so it reaches the last branch and poisons the sum.
                const float q = v[i] - a <= 0.0f   ? a
                                : v[i] - b >= 0.0f ? b
                                                   : a + step * std::floor((v[i] - a + half) * inverse);
                const float e = v[i] - q;
                sum += e * e * w[i] + r[i];
            }
            // The limit is far above any sum here, so early stopping cannot hide a difference.
            const float got = LineQuantisationError(v, r, w, count, a, b, 4, 1.0e9f);
            // NaN sums are compared only as being NaN, because their bit patterns may differ
            // between ways of computing them.
            if (std::isnan(sum)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(texcodec_test::Bits(got), texcodec_test::Bits(sum));
            }
        }
    }
}

TEST(LineQuantisationError, ContributionIsFormedBeforeItIsAdded) {
    // Point 1 adds 1.0; point 2 adds 2^-24 + 2^-24 = 2^-23, which survives
    // next to 1.0, while two separate additions of 2^-24 would each round away.
    const float u[2] = {0.25f, 0.25f + 0x1p-12f}, r[2] = {1.0f, 0x1p-24f}, w[2] = {1, 1};
    // Just above 1.0 neighbouring floats are 2^-23 apart, so adding 2^-24 alone is a tie that
    // rounds back to 1.0.
    EXPECT_EQ(Bits(LineQuantisationError(u, r, w, 2, 0.0f, 0.75f, 4, 1000.0f)), Bits(1.0f + 0x1p-23f));
}

TEST(FitColourLine, FitsSpreadAlongSeed) {
    // Centred blue -0.25 and +0.25 (weight 1) around a point of weight 2.
    ColourAxis axis{};
    const float centred[3] = {-0.25f, 0.25f, 0.0f};
    for (int i = 0; i < 3; ++i) axis.centred[i][0] = centred[i];
    for (float& m : axis.mean) m = 0.5f;
    axis.direction[0] = 1.0f;
    const float weights[3] = {1, 1, 2};
    EndpointSet raw;
    ASSERT_TRUE(FitColourLine(axis, weights, 3, &raw));
    // The blue ends are 0.296875 and 0.78125 times 255. They are offsets of -0.203125 and 0.28125
    // from the mean, not the outer points at -0.25 and 0.25: the fit moves the ends to lower the
    // total error.
    const float expected[6] = {75.703125f, 199.21875f, 127.5f, 127.5f, 127.5f, 127.5f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Bits(raw.values[i]), Bits(expected[i])) << i;
}

// Projecting a blue-only spread onto a red axis gives every point the same position, so there is
// no line to divide into levels. A NaN or zero seed is just as unusable, and all three must be
// reported as failure.
TEST(FitColourLine, SeedWithoutExtentReportsNoFit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float seeds[3][3] = {{0, 0, 1}, {nan, 0, 0}, {0, 0, 0}};
    for (const auto& seed : seeds) {
        ColourAxis axis{};
        axis.centred[0][0] = -0.5f;
        axis.centred[1][0] = 0.5f;  // spread in blue only, nothing in red
        for (int c = 0; c < 3; ++c) axis.direction[c] = seed[c];
        const float weights[2] = {1, 1};
        // The marker 7 shows that a failed fit leaves the output alone, so a caller must check the
        // return value before using the endpoints.
        EndpointSet raw = {{7, 7, 7, 7, 7, 7}};
        EXPECT_FALSE(FitColourLine(axis, weights, 2, &raw));
        EXPECT_EQ(Bits(raw.values[0]), Bits(7.0f));
    }
}

// The flag tells whether the raw endpoints are expected to be exactly the first and last colours
// in the given order, or something a fit has moved.
struct RawCase {
    const char* name;
    int count;
    float colours[3][3];
    float weights[3];
    bool firstAndLast;
};

// With weights 1, 14, 1 around the middle colour, V is the sum of the two outer squares: 8 * 8 + 8
// * 8 = 128 stays below the upper threshold of 192 on this scale, and 10 * 10 + 10 * 10 = 200
// passes it.
const RawCase kRawCases[] = {
    {"one colour", 1, {{10, 20, 30}}, {16}, true},
    {"two colours, no fit", 2, {{10, 20, 30}, {200, 100, 50}}, {15, 1}, true},
    {"V of 8 (0..255 scale) in every channel is alike", 3, {{10, 10, 10}, {12, 12, 12}, {14, 14, 14}}, {1, 14, 1},
     true},
    {"V of 128, above T1 but below T2, is alike", 3, {{4, 4, 4}, {12, 12, 12}, {20, 20, 20}}, {1, 14, 1}, true},
    {"V of 200, above T2, is fitted", 3, {{2, 2, 2}, {12, 12, 12}, {22, 22, 22}}, {1, 14, 1}, false},
};

TEST(FindRawColourEndpoints, FewOrAlikeColoursTakeFirstAndLast) {
    for (const RawCase& c : kRawCases) {
        SCOPED_TRACE(c.name);
        const EndpointSet raw = FindRawColourEndpoints(c.colours, c.weights, c.count);
        // Stays true only if both ends match in all three channels, so one moved value already
        // counts as a fit.
        bool firstAndLast = true;
        for (int ch = 0; ch < 3; ++ch) {
            firstAndLast = firstAndLast && Bits(raw.values[2 * ch]) == Bits(c.colours[0][ch]) &&
                           Bits(raw.values[2 * ch + 1]) == Bits(c.colours[c.count - 1][ch]);
        }
        EXPECT_EQ(firstAndLast, c.firstAndLast);
    }
}

// The ends do not move symmetrically: the low one goes from 2 in to about 5.125, and the high one
// from 22 out to 23.25. The channels are identical, so all three must give the same bits.
TEST(FindRawColourEndpoints, FittedGreyRampWidensPastOuterColours) {
    const float colours[3][3] = {{2, 2, 2}, {12, 12, 12}, {22, 22, 22}};
    const float weights[3] = {1, 14, 1};
    const EndpointSet raw = FindRawColourEndpoints(colours, weights, 3);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(Bits(raw.values[2 * ch]), 0x40A40001u) << ch;  // 5.1250005
        EXPECT_EQ(Bits(raw.values[2 * ch + 1]), Bits(23.25f)) << ch;
    }
}

// Tiles from real images; expected blocks from a separate model of the
// search that rounds every operation to single precision.
struct GoldenTile {
    const char* name;
    uint32_t pixels[16];
    uint8_t allowThree[8];
    uint8_t fourOnly[8];
};

const GoldenTile kGoldenTiles[] = {
    {"three channels, three fit passes",
     {0xFF750C17, 0xFF710C16, 0xFF680911, 0xFF763925, 0xFF780E15, 0xFF700C15, 0xFF6D0A13, 0xFF6A1C0D, 0xFF760D13,
      0xFF730C15, 0xFF6F0B17, 0xFF6B0E0F, 0xFF780D15, 0xFF750D14, 0xFF730C18, 0xFF690B13},
     {0xC4, 0x71, 0x62, 0x70, 0x15, 0xD5, 0x55, 0x55},
     {0xC4, 0x71, 0x62, 0x70, 0x15, 0xD5, 0x55, 0x55}},
    {"three-colour block wins when allowed",
     {0xFF88847D, 0xFF87817D, 0xFF8B8084, 0xFF877D7E, 0xFF877D7D, 0xFF867D7C, 0xFF827E78, 0xFF857D7A, 0xFF867F7C,
      0xFF857E7A, 0xFF857F79, 0xFF837A76, 0xFF8A8386, 0xFF887F80, 0xFF877E7E, 0xFF857C7A},
     {0xEF, 0x83, 0x10, 0x8C, 0x9A, 0x02, 0x00, 0x29},
     {0x10, 0x8C, 0xCE, 0x83, 0x8A, 0xFE, 0x7E, 0xE8}},
    {"two significant channels",
     {0xFF391D02, 0xFF351A02, 0xFF2C1902, 0xFF291301, 0xFF3A1D03, 0xFF371D03, 0xFF2D1A03, 0xFF291602, 0xFF3D2102,
      0xFF371A03, 0xFF321903, 0xFF2A1702, 0xFF391F02, 0xFF371B02, 0xFF301803, 0xFF291503},
     {0xE0, 0x38, 0xA0, 0x28, 0x78, 0x70, 0x60, 0x70},
     {0xE0, 0x38, 0xA0, 0x28, 0x78, 0x70, 0x60, 0x70}},
    {"one significant channel, two fit passes",
     {0xFFCDC5C0, 0xFFCDC7C7, 0xFFCDC8C3, 0xFFCFC7C4, 0xFFCCC5C5, 0xFFCFC4C2, 0xFFCDC8C4, 0xFFD0C9C9, 0xFFCBC5BE,
      0xFFCDC5C2, 0xFFD0C8C7, 0xFFCDC6C3, 0xFFC8C2BB, 0xFFCFC8C7, 0xFFCFC7C5, 0xFFCCC6C1},
     {0x38, 0xCE, 0x16, 0xC6, 0x02, 0x08, 0x0A, 0x83},
     {0x38, 0xCE, 0x16, 0xC6, 0x02, 0x08, 0x0A, 0x83}},
    {"sixteen alike colours",
     {0xFFCDC2C0, 0xFFC8C1BD, 0xFFC9C2BF, 0xFFC9C3BE, 0xFFCBC4BF, 0xFFCBC3C2, 0xFFC7BDBC, 0xFFC9BEBD, 0xFFC7C2BA,
      0xFFCBC1C0, 0xFFCAC0C0, 0xFFCABEBD, 0xFFCBC2C1, 0xFFCAC1C0, 0xFFCAC0BC, 0xFFC8BEBD},
     {0x18, 0xCE, 0xF6, 0xC5, 0xAE, 0xFA, 0xEB, 0xFA},
     {0x18, 0xCE, 0xF6, 0xC5, 0xAE, 0xFA, 0xEB, 0xFA}},
};

// These bytes belong to the one-at-a-time search. The four-wide form adds in another order and may
// settle on other blocks.
TEST(CompressColourBlock, RealTilesGiveExactBlocks) {
    for (const GoldenTile& t : kGoldenTiles) {
        SCOPED_TRACE(t.name);
        uint8_t block[8];
        CompressColourBlock(t.pixels, block, 16, texcodec::SearchWidth::kOneAtATime, 1);
        EXPECT_EQ(0, std::memcmp(block, t.allowThree, 8));
        CompressColourBlock(t.pixels, block, 16, texcodec::SearchWidth::kOneAtATime, 0);
        EXPECT_EQ(0, std::memcmp(block, t.fourOnly, 8));
    }
}

// Pure red is 31 in the top five bits, 0xF800, stored as 00 F8. An index byte of 0x44 reads, from
// the lowest bits up, as codes 0, 1, 0, 1.
struct ExactCase {
    const char* name;
    uint32_t row[4];
    uint8_t allowThreeColour;
    uint8_t expected[8];
};

// Colours on the 5:6:5 grid: every mode reaches error 0, so the four-colour
// block is written.
const ExactCase kExactCases[] = {
    {"one colour, equal endpoints, every index 0", {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000}, 1,
     {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}},
    {"alpha-only difference is still one colour", {0xFF00FF00, 0x7F00FF00, 0x8000FF00, 0x0000FF00}, 1,
     {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0}},
    // White is colour0 (code 0), black colour1 (code 1): rows 0, 1, 0, 1.
    {"two colours tie between modes and give four colours", {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000}, 1,
     {0xFF, 0xFF, 0x00, 0x00, 0x44, 0x44, 0x44, 0x44}},
};

TEST(CompressColourBlock, GridColoursGiveExactBlocks) {
    for (const ExactCase& c : kExactCases) {
        SCOPED_TRACE(c.name);
        uint32_t tile[16];
        FillTile(tile, c.row);
        uint8_t block[8];
        // The alpha-only row gathers as four separate colours, yet it must still end in equal
        // endpoints and zero indices, since the colour channels agree.
        CompressColourBlock(tile, block, 16, texcodec::SearchWidth::kOneAtATime, c.allowThreeColour);
        EXPECT_EQ(0, std::memcmp(block, c.expected, 8));
    }
}

// 8 << 3 | 8 >> 2 = 66 = 0x42, 20 << 2 | 20 >> 4 = 81 = 0x51 and 3 << 3 | 3 >> 2 = 24 = 0x18, so
// neither colour loses anything to quantisation.
TEST(CompressColourBlock, TwoColoursDecodeExactly) {
    // 0x42/0x51/0x18 are the decoded values of red 8, green 20, blue 3.
    const uint32_t row[4] = {0xFF425118, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF425118};
    uint32_t tile[16], decoded[16];
    FillTile(tile, row);
    for (uint8_t allow : {0, 1}) {
        SCOPED_TRACE(allow);
        uint8_t block[8];
        CompressColourBlock(tile, block, 16, texcodec::SearchWidth::kOneAtATime, allow);
        ReferenceDecode(block, decoded);
        // Whole words are compared, so a pixel given the transparent code would fail on its alpha.
        for (int k = 0; k < 16; ++k) EXPECT_EQ(decoded[k], tile[k]) << k;
    }
}

TEST(CompressColourBlock, OneOffGridColourDecodesUniformAndClose) {
    uint32_t tile[16], decoded[16];
    for (uint32_t& p : tile) p = 0xFF336699;
    uint8_t block[8];
    CompressColourBlock(tile, block, 16, texcodec::SearchWidth::kOneAtATime, 1);
    ReferenceDecode(block, decoded);
    for (int k = 1; k < 16; ++k) EXPECT_EQ(decoded[k], decoded[0]) << k;
    // The endpoints alone reach 51 -> 49, 102 -> 101, 153 -> 156; the
    // interpolated entries can only do better.
    for (int ch = 0; ch < 3; ++ch) {
        const int want = (tile[0] >> (8 * ch)) & 0xFF, got = (decoded[0] >> (8 * ch)) & 0xFF;
        // The bound comes from blue, the worst channel: 153 lies 3 below the decoded 156 and 5
        // above the next lower grid value, 148.
        EXPECT_LE(std::abs(want - got), 3) << ch;
    }
}

// The four-colour blends between 0 and 8 are (8 + 1) / 3 = 3 and (16 + 1) / 3 = 5, which both miss
// 4, while the three-colour half hits it.
TEST(CompressColourBlock, ThreeColourBlockOnlyWhenAllowed) {
    // Alike colours: black and 0x08 grey (both on the grid) become the
    // endpoints, and their truncated midpoint 0x04 is the third colour. No
    // four-colour palette holds 0, 4 and 8 in blue and red.
    const uint32_t row[4] = {0xFF000000, 0xFF040404, 0xFF080808, 0xFF040404};
    uint32_t tile[16], decoded[16];
    FillTile(tile, row);
    uint8_t block[8];
    CompressColourBlock(tile, block, 16, texcodec::SearchWidth::kOneAtATime, 1);
    // Colour0 below colour1 is the signal for three-colour mode. Here black is 0x0000 and the grey
    // 0x0841, so the order has to be kept when the block is written.
    EXPECT_LT(Colour0(block), Colour1(block));
    ReferenceDecode(block, decoded);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(decoded[k], tile[k]) << k;

    // Without permission the tile cannot be exact, so only the block's form is checked.
    CompressColourBlock(tile, block, 16, texcodec::SearchWidth::kOneAtATime, 0);
    ExpectFourColourBlock(block);
}

TEST(CompressColourBlock, ShortPixelCountReadsOnlyThosePixels) {
    uint8_t block[8];
    // The fill value makes an unwritten byte visible: a count of 0 must still produce a full block
    // of zeros, and must not touch the null pointer.
    std::memset(block, 0xCD, sizeof block);
    CompressColourBlock(nullptr, block, 0, texcodec::SearchWidth::kOneAtATime, 1);
    const uint8_t zero[8] = {};
    EXPECT_EQ(0, std::memcmp(block, zero, 8));

    // One pixel in an allocation of its own, so an over-read shows under ASan.
    const std::unique_ptr<uint32_t[]> one(new uint32_t[1]{0xFFFF0000});
    CompressColourBlock(one.get(), block, 1, texcodec::SearchWidth::kOneAtATime, 1);
    // The same bytes as for a full red tile: the fifteen absent pixels get index 0.
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(block, red, 8));
}

TEST(CompressColourBlock, FourColourOnlyBlocksOverRealImage) {
    const texcodec_test::NamedImage* image = texcodec_test::FindTestImage("coffee.png");
    ASSERT_NE(image, nullptr);
    const auto& img = image->image;
    // Only whole tiles are visited; a remainder at the right or bottom edge is left out.
    for (uint32_t y = 0; y + 4 <= img.height; y += 4) {
        for (uint32_t x = 0; x + 4 <= img.width; x += 4) {
            uint32_t tile[16];
            for (int k = 0; k < 16; ++k) tile[k] = img.pixels[(y + k / 4) * img.width + x + k % 4];
            uint8_t block[8];
            CompressColourBlock(tile, block, 16, texcodec::SearchWidth::kOneAtATime, 0);
            ExpectFourColourBlock(block);
            // Stops at the first bad block, as one fault would otherwise be reported for thousands
            // of tiles.
            if (HasFailure()) return;
        }
    }
}

// The flag reaches the core: from float pixels of a photograph (bytes times
// the float nearest 1/255, as the float buffer makes them) some blocks
// differ between the forms (ties and sums broken differently), while the
// quality stays the same to within a hair.
TEST(CompressColourBlock, UseSse2SelectsTheFourWideSearch) {
    const texcodec_test::NamedImage* image = texcodec_test::FindTestImage("coffee.png");
    ASSERT_NE(image, nullptr);
    const auto& img = image->image;
    int differing = 0;
    double squaredError[2] = {0, 0};
    for (uint32_t y = 0; y + 4 <= img.height; y += 4) {
        for (uint32_t x = 0; x + 4 <= img.width; x += 4) {
            uint32_t tile[16];
            // Each form needs its own copy, because the float compressor exchanges red and blue in
            // the buffer it is given.
            float floats[2][16][4];
            for (int k = 0; k < 16; ++k) {
                tile[k] = img.pixels[(y + k / 4) * img.width + x + k % 4];
                const int shift[4] = {16, 8, 0, 24};  // red, green, blue, alpha
                for (int c = 0; c < 4; ++c)
                    floats[0][k][c] = floats[1][k][c] = static_cast<float>((tile[k] >> shift[c]) & 0xFF) * 0x1.010102p-8f;
            }
            uint8_t blocks[2][8];
            for (int form = 0; form < 2; ++form) {
                CompressColourBlockFloat(&floats[form][0][0], blocks[form], 16, form == 0 ? texcodec::SearchWidth::kOneAtATime : texcodec::SearchWidth::kFourWide, 1);
                uint32_t decoded[16];
                ReferenceDecode(blocks[form], decoded);
                for (int k = 0; k < 16; ++k)
                    for (int c = 0; c < 3; ++c) {
                        // The error is measured against the original bytes, not the floats, so
                        // both forms are judged by the same target.
                        const double d = static_cast<double>((tile[k] >> (8 * c)) & 0xFF) - ((decoded[k] >> (8 * c)) & 0xFF);
                        squaredError[form] += d * d;
                    }
            }
            if (std::memcmp(blocks[0], blocks[1], 8) != 0) ++differing;
        }
    }
    // At least one differing block shows that the width argument has an effect; the ratio then
    // holds the total squared errors within 0.1 percent of each other.
    EXPECT_GT(differing, 0);
    EXPECT_NEAR(squaredError[1] / squaredError[0], 1.0, 0.001);
}

// The DXT1 codec hands every tile to CompressColourBlock with three-colour
// blocks allowed, so walking the digest table's crop tile by tile must give
// the table's DXT1 digests, for each search form.
TEST(CompressColourBlock, EachSearchFormGivesTheDigestTablesBlocks) {
    const texcodec_test::NamedImage* image = texcodec_test::FindTestImage("horse-alpha.png");
    ASSERT_NE(image, nullptr);
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> crop = texcodec_test::CentreCrop(image->image, &width, &height);
    // The float layout has a digest row of its own, as its scaled values may round to other blocks
    // than the 8-bit words do.
    for (int32_t layout : {FormatArgb8, FormatArgbF}) {
        const texcodec_test::DigestRow* row = texcodec_test::FindDigestRow(FormatDxt1, "horse-alpha.png", layout);
        ASSERT_NE(row, nullptr);
        for (texcodec::SearchWidth form : {texcodec::SearchWidth::kOneAtATime, texcodec::SearchWidth::kFourWide}) {
            const uint64_t digest = texcodec_test::DigestOfTiles(
                crop, width, height, [&](const uint32_t* tile, uint8_t* block) {
                    if (layout == FormatArgb8) {
                        CompressColourBlock(tile, block, 16, form, 1);
                        return;
                    }
                    // Filled afresh for each tile and form, since the call below changes the
                    // buffer.
                    float floats[16][4];
                    for (int k = 0; k < 16; ++k)
                        for (int c = 0; c < 4; ++c)
                            floats[k][c] =
                                static_cast<float>(texcodec_test::Channel(tile[k], c)) * texcodec_test::kByteToFloat;
                    CompressColourBlockFloat(&floats[0][0], block, 16, form, 1);
                });
            EXPECT_EQ(digest, form == texcodec::SearchWidth::kFourWide ? row->fourWide : row->oneAtATime)
                << (layout == FormatArgb8 ? "8-bit" : "float") << " tiles, form " << static_cast<int>(form);
        }
    }
}

// The exchange is visible to the caller: after the call the buffer is in blue, green, red, alpha
// order, and passing it in again would compress the wrong colours. Green and alpha stay put.
TEST(CompressColourBlockFloat, LeavesRedAndBlueExchanged) {
    float pixels[16][4];
    for (int k = 0; k < 16; ++k) {
        pixels[k][0] = 0.25f;  // red
        // Two green levels give the tile two colours, so the check covers more than a flat block.
        pixels[k][1] = k < 8 ? 0.5f : 0.0f;
        pixels[k][2] = 0.75f;  // blue
        pixels[k][3] = 1.0f;
    }
    uint8_t block[8];
    CompressColourBlockFloat(&pixels[0][0], block, 16, texcodec::SearchWidth::kOneAtATime, 1);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Bits(pixels[k][0]), Bits(0.75f));
        EXPECT_EQ(Bits(pixels[k][1]), Bits(k < 8 ? 0.5f : 0.0f));
        EXPECT_EQ(Bits(pixels[k][2]), Bits(0.25f));
        EXPECT_EQ(Bits(pixels[k][3]), Bits(1.0f));
    }
}

TEST(CompressColourBlockFloat, RealTileComparesDistancesInDouble) {
    // Bytes 0..255 times the float nearest 1/255, as the float buffer holds
    // them. Distances formed in single precision would give index byte 0xEA
    // where this has 0xEE.
    const uint32_t words[16] = {0xFF180933, 0xFF12062A, 0xFF14072C, 0xFF120B2B, 0xFF160831, 0xFF14072D,
                                0xFF170831, 0xFF15072A, 0xFF170832, 0xFF14092A, 0xFF170A33, 0xFF100625,
                                0xFF190938, 0xFF160732, 0xFF180934, 0xFF160731};
    float pixels[16][4];
    const int shift[4] = {16, 8, 0, 24};  // red, green, blue, alpha
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 4; ++c) pixels[k][c] = static_cast<float>((words[k] >> shift[c]) & 0xFF) * 0x1.010102p-8f;
    uint8_t block[8];
    CompressColourBlockFloat(&pixels[0][0], block, 16, texcodec::SearchWidth::kOneAtATime, 1);
    // The byte 0xEE covers pixels 4 to 7 and reads as codes 2, 3, 2, 3. With 0xEA pixel 5 would
    // take code 2 instead of 3, so this tile hinges on one near tie.
    const uint8_t expected[8] = {0x47, 0x18, 0x44, 0x10, 0xFE, 0xEE, 0x6E, 0xA8};
    EXPECT_EQ(0, std::memcmp(block, expected, 8));
}

TEST(CompressColourBlockFloat, GridColoursGiveTheWordBlock) {
    // 0.0 and 1.0 scale to exactly 0 and 255.
    const float rgba[2][4] = {{1, 1, 1, 1}, {0, 0, 0, 1}};
    float pixels[16][4];
    // White falls on even pixels and black on odd ones, the same pattern as in the word test, so
    // the two input forms must agree byte for byte.
    for (int k = 0; k < 16; ++k) std::memcpy(pixels[k], rgba[k % 2], sizeof pixels[k]);
    uint8_t block[8];
    CompressColourBlockFloat(&pixels[0][0], block, 16, texcodec::SearchWidth::kOneAtATime, 1);
    const uint8_t expected[8] = {0xFF, 0xFF, 0x00, 0x00, 0x44, 0x44, 0x44, 0x44};
    EXPECT_EQ(0, std::memcmp(block, expected, 8));
}

struct HostileCase {
    const char* name;
    float values[4];  // repeated: pixel k takes values[k % 4] in red, green and blue
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rows mix values that break ordinary comparisons, sums that overflow and differences of
// infinities that turn into NaN, alone and together with usable colours.
const HostileCase kHostileCases[] = {
    {"all NaN", {kNaN, kNaN, kNaN, kNaN}},
    {"NaN among ordinary values", {kNaN, 0.2f, 0.7f, 0.4f}},
    {"infinity", {kInf, kInf, 0.5f, 0.1f}},
    {"minus infinity", {-kInf, 0.3f, 0.9f, 0.1f}},
    {"both infinities", {kInf, -kInf, kInf, -kInf}},
    {"1e30", {1e30f, 0.2f, 0.5f, 0.9f}},
    {"-1e30", {-1e30f, 0.2f, 0.5f, 0.9f}},
    {"far outside on both sides", {1e30f, -1e30f, 3e38f, -3e38f}},
    {"everything at once", {kNaN, kInf, -1e30f, 0.5f}},
};

// No particular colours are expected here. What must hold is that the block is complete,
// repeatable and, without three-colour permission, in four-colour form.
TEST(CompressColourBlockFloat, HostileValuesStillGiveAValidBlock) {
    for (const HostileCase& c : kHostileCases) {
        for (uint8_t allow : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", allowThreeColour " << int(allow));
            uint8_t blocks[2][8];
            for (int fill = 0; fill < 2; ++fill) {
                // Rebuilt for each run, because the previous call left its buffer with red and
                // blue exchanged.
                float pixels[16][4];
                // The channels read the row one step apart: in the "infinity" case pixel 0 gets
                // infinity, infinity and 0.5, and pixel 1 gets infinity, 0.5 and 0.1.
                for (int k = 0; k < 16; ++k) {
                    // Channels offset so the three are not all equal.
                    for (int ch = 0; ch < 3; ++ch) pixels[k][ch] = c.values[(k + ch) % 4];
                    pixels[k][3] = 1.0f;
                }
                // A byte the compressor skipped would stay 0x00 in one block and 0xFF in the
                // other, and the comparison below would fail.
                std::memset(blocks[fill], fill ? 0xFF : 0x00, 8);
                CompressColourBlockFloat(&pixels[0][0], blocks[fill], 16, texcodec::SearchWidth::kOneAtATime, allow);
            }
            // Every byte written, and the same bytes whatever was there before.
            EXPECT_EQ(0, std::memcmp(blocks[0], blocks[1], 8));
            if (!allow) ExpectFourColourBlock(blocks[0]);
        }
    }
}

}  // namespace
}  // namespace texcodec
