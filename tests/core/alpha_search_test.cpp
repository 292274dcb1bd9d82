/*
 * Checks the search for the two endpoints and sixteen indices of an interpolated alpha block
 * against independent references. Small tiles with known answers go through EncodeFloat, which
 * packs the result into block bytes, and ExpectBlock, which decodes them with its own palette. The
 * Model functions rebuild the whole search point by point, and its mode, endpoints and error must
 * match theirs bit for bit on random and image tiles, for both search widths. A last test compares
 * digests of whole compressed images. Because bits are compared, the order of float operations in
 * the models matters as much as the formulas.
 */
#include "core/alpha_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "block_digests.h"
#include "blocks/alpha_block.h"
#include "test_helpers.h"
#include "test_images.h"

namespace {

using texcodec::AlphaLevels;
using texcodec::RefinedAlphaEndpoints;
using texcodec::AlphaEndpoints;

// The float nearest 1/255, just above it. Scaling multiplies by it rather than dividing by 255,
// and expected levels are compared by bits, so the two are not interchangeable here.
constexpr float kInv255 = 0x1.010102p-8f;  // 0x3B808081
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using texcodec_test::Bits;

// The eight palette bytes of an interpolated block, straight from the
// decoder's table.
void ReferencePalette(int a0, int a1, int palette[8]) {
    palette[0] = a0;
    palette[1] = a1;
    // The order of the stored pair selects the palette: larger first gives eight levels, otherwise
    // six plus fixed 0 and 255. The added 3 or 2 makes the integer division round to nearest: 200
    // and 10 give (1200 + 10 + 3) / 7 = 173 for the exact 172.86.
    if (a0 > a1) {
        palette[2] = (6 * a0 + a1 + 3) / 7;
        palette[3] = (5 * a0 + 2 * a1 + 3) / 7;
        palette[4] = (4 * a0 + 3 * a1 + 3) / 7;
        palette[5] = (3 * a0 + 4 * a1 + 3) / 7;
        palette[6] = (2 * a0 + 5 * a1 + 3) / 7;
        palette[7] = (a0 + 6 * a1 + 3) / 7;
    } else {
        palette[2] = (4 * a0 + a1 + 2) / 5;
        palette[3] = (3 * a0 + 2 * a1 + 2) / 5;
        palette[4] = (2 * a0 + 3 * a1 + 2) / 5;
        palette[5] = (a0 + 4 * a1 + 2) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
}

// The block is read as one little-endian 64-bit number, since an index can straddle bytes. Pixel 5
// starts at bit 16 + 15 = 31, the top bit of byte 3, and takes its other two bits from byte 4.
int IndexOf(const uint8_t* block, int k) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | block[i];
    return static_cast<int>((bits >> (16 + 3 * k)) & 7);
}

void ReferenceDecode(const uint8_t* block, int out[16]) {
    int palette[8];
    ReferencePalette(block[0], block[1], palette);
    // An equal pair decodes as a constant whatever the indices say, so fixed levels 0 and 255 play
    // no part in it.
    for (int k = 0; k < 16; ++k) out[k] = block[0] == block[1] ? block[0] : palette[IndexOf(block, k)];
}

// Tiles are written as a short pattern repeated over the sixteen pixels.
template <class T>
std::vector<T> Tile(const std::vector<T>& pattern) {
    std::vector<T> tile(16);
    for (size_t k = 0; k < 16; ++k) tile[k] = pattern[k % pattern.size()];
    return tile;
}

// The block bytes of the fields, laid out as a decoder reads them.
std::vector<uint8_t> Block(const texcodec::AlphaBlockFields& fields) {
    uint64_t bits = static_cast<uint64_t>(fields.endpoints[0]) | static_cast<uint64_t>(fields.endpoints[1]) << 8;
    // The mask keeps an index from spilling into its neighbour's three bits. The endpoints are not
    // masked, so they must already lie in 0..255.
    for (int k = 0; k < 16; ++k) bits |= static_cast<uint64_t>(fields.indices[k] & 7) << (16 + 3 * k);
    std::vector<uint8_t> block(8);
    for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(bits >> (8 * i));
    return block;
}

std::vector<uint8_t> EncodeFloat(const std::vector<float>& tile, texcodec::SearchWidth form = texcodec::SearchWidth::kOneAtATime) {
    return Block(texcodec::FindAlphaBlock(tile.data(), static_cast<int>(tile.size()), form));
}

// Scales bytes to the 0..1 range the search works in, so that byte cases can share the float path.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& tile, texcodec::SearchWidth form = texcodec::SearchWidth::kOneAtATime) {
    std::vector<float> scaled(tile.size());
    for (size_t k = 0; k < tile.size(); ++k) scaled[k] = static_cast<float>(tile[k]) * kInv255;
    return EncodeFloat(scaled, form);
}

// Endpoint bytes as stored, and the decoded byte of each pattern entry.
struct Expected {
    int endpoint0;
    int endpoint1;
    std::vector<int> decoded;
};

// Compares decoded bytes and not indices, so two indices that show the same byte are both
// accepted. want.decoded needs an entry for each of the patternSize pattern values.
void ExpectBlock(const std::vector<uint8_t>& block, size_t patternSize, const Expected& want) {
    EXPECT_EQ(block[0], want.endpoint0);
    EXPECT_EQ(block[1], want.endpoint1);
    int decoded[16];
    ReferenceDecode(block.data(), decoded);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(decoded[k], want.decoded[k % patternSize]);
    }
}

struct ByteCase {
    const char* name;
    std::vector<uint8_t> pattern;
    Expected want;
};

struct FloatCase {
    const char* name;
    std::vector<float> pattern;
    Expected want;
};

TEST(FindAlphaBlock, EqualValuesGiveEqualEndpointsAndZeroIndices) {
    for (int v : {0, 100, 255}) {
        SCOPED_TRACE(v);
        const std::vector<uint8_t> block = Encode(Tile<uint8_t>({static_cast<uint8_t>(v)}));
        const std::vector<uint8_t> want = {static_cast<uint8_t>(v), static_cast<uint8_t>(v), 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(block, want);
    }
    // 0.5 x 255 = 127.5 rounds up.
    const std::vector<uint8_t> want = {128, 128, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeFloat(Tile<float>({0.5f})), want);
}

// With at most two distinct values both become endpoints and are stored exactly, so there is
// nothing to search. For 10 and 200 the pair is stored as 200, 10, which selects eight levels, and
// 10 gets index 1.
TEST(FindAlphaBlock, TwoDistinctValuesUseEightLevelsLargerFirst) {
    const ByteCase cases[] = {
        {"given ascending", {10, 200}, {200, 10, {10, 200}}},
        {"given descending", {200, 10, 10}, {200, 10, {200, 10, 10}}},
        {"neighbours", {254, 255}, {255, 254, {254, 255}}},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBlock(Encode(Tile(c.pattern)), c.pattern.size(), c.want);
    }
}

TEST(FindAlphaBlock, FewInteriorValuesUseSixLevelsWithoutSearch) {
    // Values near 0 and 255 are left to the six-level palette's fixed entries, so one or two
    // interior values can be the endpoints themselves. In the second case 254 is one byte from
    // both 253 and 255, but 255 x kInv255 rounds to exactly 1, which leaves 254 slightly nearer to
    // 255 as a float.
    const ByteCase cases[] = {
        {"two interior; 1 ties between levels 2 and 0 and takes the first", {1, 2, 253, 255},
         {2, 253, {2, 2, 253, 255}}},
        {"254 lies above the interior limit", {0, 2, 253, 254}, {2, 253, {0, 2, 253, 255}}},
        {"one interior value e gives endpoints e and e + 1", {0, 77, 255}, {77, 78, {0, 77, 255}}},
        {"all extreme values give 128 and 129", {0, 1, 254, 255}, {128, 129, {0, 0, 255, 255}}},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBlock(Encode(Tile(c.pattern)), c.pattern.size(), c.want);
    }
}

// Limits rounded to float would equal these two values, and a strict comparison would then reject
// them. Only 0.5 would remain interior, and the block would store 128 and 129 instead.
TEST(FindAlphaBlock, InteriorLimitsAreComparedInDouble) {
    // 0x3BC0C0C1 is the float nearest 1.5/255 and lies just above it;
    // 0x3F7E7E7E is the float nearest 253.5/255 and lies just below it. Both
    // are interior only when compared in double.
    const float low = 0x1.818182p-8f;
    const float high = 0x1.fcfcfcp-1f;
    const FloatCase cases[] = {
        {"lower limit", {0.0f, low, 0.5f, 1.0f}, {2, 128, {0, 2, 128, 255}}},
        {"upper limit", {0.0f, 0.5f, high, 1.0f}, {128, 254, {0, 128, 254, 255}}},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBlock(EncodeFloat(Tile(c.pattern)), c.pattern.size(), c.want);
    }
}

TEST(FindAlphaBlock, SixLevelFitWithCoincidingEndpointsGivesConstantBlock) {
    // The interior values lie exactly on six levels from 0.5 to 0.5 + 5/4096
    // (error 0), and both ends round to 128; 0 and 1 then show as 128 too.
    const std::vector<float> pattern = {0.0f, 0.5f, 0.5f + 0x1p-12f, 0.5f + 5 * 0x1p-12f, 1.0f};
    // The indices must be 0 as well: an equal pair is in six-level order, where indices 6 and 7
    // would mean 0 and 255.
    const std::vector<uint8_t> want = {128, 128, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeFloat(Tile(pattern)), want);
}

TEST(FindAlphaEndpoints, SixLevelModeWinsATie) {
    // x, the next float above x, and z: from (x, z) the middle value rounds to
    // x for six and for eight levels alike, so both fits end at (x, z) with
    // the error 5 x 2^-50 of its five copies, and no move of 0.6/256 does
    // better.
    const float x = 0.4f;
    const float y = std::nextafter(x, 1.0f);
    const float z = 0.45f;
    const float points[3] = {x, y, z};
    // The counts of x, y and z in the sixteen-value tile below, so that the direct fits here and
    // the full search there see the same weighted points.
    const float weights[3] = {6.0f, 5.0f, 5.0f};
    const float wantError = 5 * 0x1p-50f;
    for (int levels : {6, 8}) {
        SCOPED_TRACE(levels);
        // Fitting each level count directly first proves that the errors really tie. Without that,
        // mode 6 below could come from six levels simply being better.
        const RefinedAlphaEndpoints r = texcodec::RefineAlphaEndpoints(points, weights, 3, levels, 128000.0f, x, z, texcodec::SearchWidth::kOneAtATime);
        EXPECT_EQ(Bits(r.lo), Bits(x));
        EXPECT_EQ(Bits(r.hi), Bits(z));
        EXPECT_EQ(Bits(r.error), Bits(wantError));
    }

    const std::vector<float> tile = Tile<float>({x, y, z, x, y, z, x, y, z, x, y, z, x, y, z, x});
    const texcodec::AlphaEndpoints found = texcodec::FindAlphaEndpoints(tile.data(), 16, texcodec::SearchWidth::kOneAtATime);
    EXPECT_EQ(found.mode, 6);
    // 255 x 0.4 + 0.5 = 102.5 and 255 x 0.45 + 0.5 = 115.25, each rounded down.
    EXPECT_EQ(found.endpoints[0], 102.0f);
    EXPECT_EQ(found.endpoints[1], 115.0f);
    EXPECT_EQ(Bits(found.error), Bits(wantError));
    // Stored in six-level order (endpoint 0 not greater).
    const std::vector<uint8_t> block = EncodeFloat(tile);
    EXPECT_EQ(block[0], 102);
    EXPECT_EQ(block[1], 115);
}

// The grid search runs only for a range strictly above 0.1875, so the second case sits on the
// limit itself. In the first, the step is 0.15625 / 5 = 0.03125 and the middle value is level 1,
// which decodes as (4 x 128 + 167 + 2) / 5 = 136.
TEST(FindAlphaBlock, NarrowRangeSkipsGridAndKeepsExtremes) {
    // The middle value sits exactly on a six-level grid from the smallest to
    // the largest value, so the neighbour search stays there if it starts
    // there; a grid search would start it elsewhere.
    const FloatCase cases[] = {
        {"range 0.15625", {0.5f, 0.53125f, 0.65625f}, {128, 167, {128, 136, 167}}},
        {"range exactly 0.1875", {0.5f, 0.5f + 0.0375f * 2.0f, 0.6875f}, {128, 175, {128, 147, 175}}},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBlock(EncodeFloat(Tile(c.pattern)), c.pattern.size(), c.want);
    }
}

TEST(FindAlphaBlock, FirstValueMinusTwoStartsADistinctValue) {
    // -2.0 is the walk's start marker; it still counts as a value, which
    // clamps to endpoint 0 and decodes as 0.
    ExpectBlock(EncodeFloat(Tile<float>({-2.0f, 0.5f})), 2, {128, 0, {0, 128}});
    // If the first value merged with the marker, this tile would have no distinct value at all.
    const std::vector<uint8_t> allMinusTwo = {0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeFloat(Tile<float>({-2.0f})), allMinusTwo);
}

TEST(FindAlphaBlock, HostileFloatsEndWithAValidBlock) {
    struct HostileCase {
        const char* name;
        std::vector<float> pattern;
        std::vector<uint8_t> block;  // empty: any block, as long as the search ends
    };
    const float big = std::numeric_limits<float>::max();
    const HostileCase cases[] = {
        {"all NaN: sixteen distinct values, none interior", {kNaN}, {128, 129, 0, 0, 0, 0, 0, 0}},
        {"NaN sorts last and never merges", {kNaN, 0.5f}, {128, 129, 0, 0, 0, 0, 0, 0}},
        {"infinity clamps to 255", {kInf}, {255, 255, 0, 0, 0, 0, 0, 0}},
        {"minus infinity clamps to 0", {-kInf}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1.5 clamps to 255", {1.5f, 0.5f}, {255, 128, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20}},
        {"NaN among fitted values", {kNaN, 0.2f, 0.4f, 0.6f, 0.8f}, {}},
        {"infinities around fitted values", {-kInf, 0.3f, 0.5f, 0.7f, kInf}, {}},
        {"largest floats around fitted values", {-big, 0.25f, 0.5f, 0.75f, big}, {}},
        {"values far above 1", {50.0f, 60.0f, 0.3f, 0.5f, 0.7f}, {}},
        {"values far below 0", {-50.0f, -60.0f, 0.3f, 0.5f, 0.7f}, {}},
        {"values just outside 0..1", {-0.3f, 0.2f, 0.5f, 0.8f, 1.3f}, {}},
    };
    // NaN equals nothing, itself included, so each copy counts as a distinct value but never as an
    // interior one. With 0.5 that leaves a single interior value, which gives 128 and 129, and
    // index 0 for every pixel, as for the tile of NaN alone.
    for (const HostileCase& c : cases) {
        for (uint8_t form : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << (form ? ", four-wide" : ", one at a time"));
            const std::vector<uint8_t> block = EncodeFloat(Tile(c.pattern), form != 0 ? texcodec::SearchWidth::kFourWide : texcodec::SearchWidth::kOneAtATime);
            if (!c.block.empty()) {
                EXPECT_EQ(block, c.block);
            }
        }
    }
}

TEST(BuildAlphaLevels, MatchesTheDecoderPaletteForEveryPair) {
    for (int mode : {6, 8}) {
        for (int e0 = 0; e0 < 256; ++e0) {
            for (int e1 = 0; e1 < 256; ++e1) {
                // An equal pair cannot be put in an order, so the reference would read it as six
                // levels even in mode 8.
                if (e0 == e1) continue;
                const float endpoints[2] = {static_cast<float>(e0), static_cast<float>(e1)};
                const AlphaLevels got = texcodec::BuildAlphaLevels(endpoints, mode);
                // Six levels need the smaller endpoint first and eight the larger, as the decoder
                // tells the modes apart by order alone. For (10, 200), mode 6 keeps the pair and
                // mode 8 exchanges it.
                const bool swap = mode == 6 ? e0 > e1 : e0 < e1;
                const int a0 = swap ? e1 : e0;
                const int a1 = swap ? e0 : e1;
                ASSERT_EQ(got.endpoints[0], static_cast<float>(a0));
                ASSERT_EQ(got.endpoints[1], static_cast<float>(a1));
                int palette[8];
                ReferencePalette(a0, a1, palette);
                for (int j = 0; j < 8; ++j) {
                    // The levels must be the decoder's rounded bytes scaled to 0..1, not the exact
                    // fractions between the endpoints, or indices would be chosen against values
                    // the decoder never shows.
                    ASSERT_EQ(Bits(got.levels[j]), Bits(static_cast<float>(palette[j]) * kInv255))
                        << "mode " << mode << " pair " << e0 << "," << e1 << " level " << j;
                }
            }
        }
    }
}

TEST(AssignAlphaIndices, OrdersPairForModeAndTakesLowestIndexOnTie) {
    struct AssignCase {
        const char* name;
        float endpoints[2];
        int mode;
        float wantEndpoints[2];
        uint8_t wantIndex;  // for the value 0
    };
    // In the third case the exchange makes 0 the second endpoint, hence index 1. In the last, all
    // values being 9 or above gives index 0; a six-level palette would have offered its fixed 0 at
    // position 6.
    const AssignCase cases[] = {
        // Levels 0, 5, 1, 2, 3, 4, 0, 255: 0 is at positions 0 and 6.
        {"six levels keep the smaller first", {0.0f, 5.0f}, 6, {0.0f, 5.0f}, 0},
        {"six levels exchange a descending pair", {5.0f, 0.0f}, 6, {0.0f, 5.0f}, 0},
        {"eight levels exchange an ascending pair", {0.0f, 7.0f}, 8, {7.0f, 0.0f}, 1},
        {"equal endpoints keep their order", {9.0f, 9.0f}, 8, {9.0f, 9.0f}, 0},
    };
    for (const AssignCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float values[1] = {0.0f};
        float endpoints[2] = {c.endpoints[0], c.endpoints[1]};
        // Starts at a value no index can take, so an index left unwritten fails the comparison.
        uint8_t index = 0xFF;
        // The endpoints are exchanged in place, so the caller must store the pair as it stands
        // after the call for the indices to fit.
        texcodec::AssignAlphaIndices(values, 1, endpoints, c.mode, &index);
        EXPECT_EQ(endpoints[0], c.wantEndpoints[0]);
        EXPECT_EQ(endpoints[1], c.wantEndpoints[1]);
        EXPECT_EQ(index, c.wantIndex);
    }
}

TEST(AlphaQuantisationError, SumsWeightedSquaresAndStopsPastBest) {
    struct ErrorCase {
        const char* name;
        int levels;
        float b;
        float best;
        float want;
    };
    // From a = 0 with step 0.125: 0.28125 (weight 3) lies 1/32 above level 2,
    // 1.0 is beyond b = 0.875, -0.5 is below a.
    const float values[3] = {0.28125f, 1.0f, -0.5f};
    const float weights[3] = {3.0f, 1.0f, 1.0f};
    // The expected terms are 3 x (1/32)^2, then (1 - 0.875)^2 = 1/64 or, with six levels, (1 -
    // 0.625)^2 = 0.140625, then 0.5^2. In the last case the first two reach about 0.0185, past
    // 0.01, and the result is best itself rather than the partial sum.
    const ErrorCase cases[] = {
        {"eight levels, full sum", 8, 0.875f, 128000.0f, 3 * 0x1p-10f + 0x1p-6f + 0.25f},
        {"six levels, full sum", 6, 0.625f, 128000.0f, 3 * 0x1p-10f + 0.140625f + 0.25f},
        {"stops once past best", 8, 0.875f, 0.01f, 0.01f},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float got = texcodec::AlphaQuantisationError(values, weights, 3, c.levels, 0.0f, c.b, c.best, texcodec::SearchWidth::kOneAtATime);
        EXPECT_EQ(Bits(got), Bits(c.want));
    }
}

TEST(RefineAlphaEndpoints, KeepsEndpointsInsideUnitRange) {
    // Eight levels through 0, 0.5 and 1 need a step of 1/6 and so an endpoint
    // outside 0..1; the limits hold the search inside.
    const float values[3] = {0.0f, 0.5f, 1.0f};
    const float weights[3] = {1.0f, 4.0f, 1.0f};
    const RefinedAlphaEndpoints r = texcodec::RefineAlphaEndpoints(values, weights, 3, 8, 128000.0f, 0.0f, 1.0f, texcodec::SearchWidth::kOneAtATime);
    EXPECT_GE(r.lo, 0.0f);
    EXPECT_LE(r.hi, 1.0f);
    // The search starts from 128000 as the error to beat, so a smaller result shows that some
    // candidate was accepted.
    EXPECT_LT(r.error, 128000.0f);
}

// A straightforward model of both search forms, point by point, written from
// their definitions: the form changes the level rule and the summation only.
// The one-at-a-time model has no early stop, which never changes a winner.
struct Form {
    bool fourWide;
};

float ModelRoundHalfEven(float x) {
    // The processor's conversion: NaN and anything outside int32 give -2^31.
    if (!(std::fabs(x) < 2147483648.0f)) return -2147483648.0f;
    // Relies on the default rounding mode, in which halves go to the even neighbour: 2.5 gives 2
    // and 3.5 gives 4.
    return std::nearbyint(x);
}

// Weighted squared error of the points against evenly spaced levels from a to b. One at a time, a
// point is tested against the ends first and halves then round up; four-wide, it is rounded first
// with halves to even and limited afterwards.
float ModelError(Form form, const float* v, const float* w, int n, int levels, float a, float b) {
    const float step = (b - a) / static_cast<float>(levels - 1);
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        float q;
        if (form.fourWide) {
            const float inv = static_cast<float>(levels - 1) / (b - a);
            // When a equals b, inv is infinite and the product is infinite or NaN. The rounding
            // turns either into -2^31, which times a step of 0 leaves q at a.
            q = a + ModelRoundHalfEven((v[i] - a) * inv) * step;
            // Limiting comes after rounding, so a value too far above b for int32 has already
            // become -2^31 and ends at a, not at b.
            if (q < a) q = a;
            if (q > b) q = b;
        } else if (v[i] - a <= 0.0f) {
            q = a;
        } else if (v[i] - b >= 0.0f) {
            q = b;
        } else {
            q = a + step * std::floor((v[i] - a + step * 0.5f) * (1.0f / step));
        }
        const float d = v[i] - q;
        lanes[i % 4] += w[i] * (d * d);
        sum += w[i] * (d * d);
    }
    // Four-wide adds lanes 0 and 2, then 1 and 3, then the two sums. Float addition depends on
    // order, so regrouping this would change the last bits.
    return form.fourWide ? (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]) : sum;
}

// Fits endpoints to points that must be sorted ascending and not empty, since the first and last
// give the range. A coarse grid picks a start when the range is wide, and small moves then refine
// it. If no candidate beats 128000, the result is the range itself with that error.
RefinedAlphaEndpoints ModelFit(Form form, const std::vector<float>& v, const std::vector<float>& w, int levels) {
    const int n = static_cast<int>(v.size());
    const float lo = v.front(), hi = v.back(), mid = (lo + hi) * 0.5f;
    float best = 128000.0f, bestA = lo, bestB = hi;
    if (hi - lo > 0.1875f) {
        // Each endpoint is tried from 0.1 outside the range to 0.1 inside, but not beyond 0..1 or
        // past the middle. For 0.3 to 0.7, a runs from 0.2 up to 0.398 and b from 0.8 down to
        // 0.602, twelve values each.
        const float aStart = std::max(lo - 0.1f, 0.0f), bStart = std::min(hi + 0.1f, 1.0f);
        const float aEnd = std::min(lo + 0.1f, mid), bEnd = std::max(hi - 0.1f, mid);
        float a = aStart;
        // For very large values a step of 0.018 can be lost in rounding, so that a or b stops
        // moving; the count of 64 then ends the loop.
        for (int i = 0; i < 64 && a < aEnd; ++i, a += 0.018f) {
            float b = bStart;
            for (int j = 0; j < 64 && b >= bEnd; ++j, b -= 0.018f) {
                const float e = ModelError(form, v.data(), w.data(), n, levels, a, b);
                // The comparison is strict, so the first of equal candidates wins and the loop
                // directions are part of the result.
                if (e < best) best = e, bestA = a, bestB = b;
            }
        }
    }
    float rlo = bestA, rhi = bestB;
    // No move comes first, so the pair itself is scored before its neighbours. After a skipped
    // grid this is where its error first replaces 128000.
    const float offsets[3] = {0.0f, -1.0f, 1.0f};
    for (int sweep = 0; sweep < 4096; ++sweep) {
        bool moved = false;
        float nextLo = rlo, nextHi = rhi;
        for (int k = 0; k < 9; ++k) {
            float cl = rlo + (0.6f / 256.0f) * offsets[k / 3];
            float ch = rhi + (0.6f / 256.0f) * offsets[k % 3];
            // Written as negated comparisons so that NaN also lands on the limit.
            if (!(cl > 0.0f)) cl = 0.0f;
            if (!(ch < 1.0f)) ch = 1.0f;
            const float e = ModelError(form, v.data(), w.data(), n, levels, cl, ch);
            if (e < best) best = e, nextLo = cl, nextHi = ch, moved = true;
        }
        if (!moved) break;
        // Moves only after all nine candidates are scored, to the best of them. Moving within the
        // sweep would shift the later candidates and could end elsewhere.
        rlo = nextLo, rhi = nextHi;
    }
    return {rlo, rhi, best};
}

float ModelEndpoint(float v) {
    const float e = std::floor(255.0f * v + 0.5f);
    // The negated test sends NaN to 0 along with the negative values.
    return !(e >= 0.0f) ? 0.0f : std::min(e, 255.0f);
}

// Model of the whole search: sorts, merges equal values into weights, handles the simple tiles
// directly and otherwise fits both modes. It needs at least one value.
AlphaEndpoints ModelFind(Form form, std::vector<float> values) {
    // Sorts NaN last. A plain less-than is not a valid ordering for std::sort once NaN is present.
    const auto before = [](float x, float y) { return !std::isnan(x) && (std::isnan(y) || x < y); };
    std::sort(values.begin(), values.end(), before);
    std::vector<float> distinct, distinctW, interior, interiorW;
    for (float v : values) {
        if (!distinct.empty() && v == distinct.back()) {
            distinctW.back() += 1.0f;
            // A repeated extreme value is in the distinct list only, so the interior weight may
            // grow only when its last value is the same one.
            if (!interior.empty() && interior.back() == v) interiorW.back() += 1.0f;
            continue;
        }
        distinct.push_back(v);
        distinctW.push_back(1.0f);
        if (static_cast<double>(v) > 1.5 / 255 && static_cast<double>(v) < 253.5 / 255) {
            interior.push_back(v);
            interiorW.push_back(1.0f);
        }
    }
    if (distinct.size() <= 2) {
        const float e0 = ModelEndpoint(distinct[0]);
        return {{e0, distinct.size() > 1 ? ModelEndpoint(distinct[1]) : e0}, 8, 0.0f};
    }
    if (interior.size() <= 2) {
        if (interior.empty()) return {{128.0f, 129.0f}, 6, 0.0f};
        const float e0 = ModelEndpoint(interior[0]);
        return {{e0, interior.size() > 1 ? ModelEndpoint(interior[1]) : e0 + 1.0f}, 6, 0.0f};
    }
    // Six levels are fitted to the interior values alone, as the fixed 0 and 255 serve the rest,
    // while eight levels must cover everything. A NaN makes every eight-level error NaN, which
    // never beats 128000, so six levels are then chosen.
    const RefinedAlphaEndpoints six = ModelFit(form, interior, interiorW, 6);
    const RefinedAlphaEndpoints eight = ModelFit(form, distinct, distinctW, 8);
    const RefinedAlphaEndpoints& chosen = six.error <= eight.error ? six : eight;
    return {{ModelEndpoint(chosen.lo), ModelEndpoint(chosen.hi)}, six.error <= eight.error ? 6 : 8, chosen.error};
}

// A failed ASSERT leaves only this helper, so the calling loops go on to the next tile.
void ExpectSameAsModel(const std::vector<float>& tile, texcodec::SearchWidth form) {
    const AlphaEndpoints want = ModelFind(Form{form == texcodec::SearchWidth::kFourWide}, tile);
    const AlphaEndpoints got = texcodec::FindAlphaEndpoints(tile.data(), static_cast<int>(tile.size()), form);
    ASSERT_EQ(got.mode, want.mode);
    ASSERT_EQ(Bits(got.endpoints[0]), Bits(want.endpoints[0]));
    ASSERT_EQ(Bits(got.endpoints[1]), Bits(want.endpoints[1]));
    ASSERT_EQ(Bits(got.error), Bits(want.error));
}

// Both forms form the terms of four points together; every count from 1 to
// 16 must give the bits of the point-by-point model.
TEST(AlphaQuantisationError, EveryCountMatchesTheModel) {
    // Points below a, above b, on the ends, about halfway and NaN; counts
    // that leave 1 to 3 filler entries, which must add exactly 0 (the model
    // has none), including where a > 0 puts the filler value 0 below a.
    float values[16], weights[16];
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<float>((i * 29) % 19) / 17.0f - 0.03f;
        weights[i] = 1.0f + static_cast<float>(i % 4);
    }
    const float a = 0.2f, b = 0.9f;
    values[2] = a;
    values[5] = b;
    // Exactly between two levels in the eight-level case, up to rounding, where the two forms may
    // choose differently.
    values[7] = a + (b - a) / 7.0f * 2.5f;
    for (bool withNaN : {false, true}) {
        float v[16];
        std::memcpy(v, values, sizeof v);
        // Only counts of 11 and more include this entry; smaller ones must still give the plain
        // sum.
        if (withNaN) v[10] = kNaN;
        for (int form : {0, 1}) {
            for (int levels : {6, 8}) {
                for (int count = 1; count <= 16; ++count) {
                    SCOPED_TRACE(testing::Message() << (form ? "four-wide, " : "one at a time, ") << levels
                                                    << " levels, count " << count << (withNaN ? ", NaN" : ""));
                    const float want = ModelError(Form{form != 0}, v, weights, count, levels, a, b);
                    const float got = texcodec::AlphaQuantisationError(v, weights, count, levels, a, b, 1.0e9f, form != 0 ? texcodec::SearchWidth::kFourWide : texcodec::SearchWidth::kOneAtATime);
                    // NaN results may differ in their bits, so only being NaN is compared.
                    if (std::isnan(want)) {
                        EXPECT_TRUE(std::isnan(got));
                    } else {
                        EXPECT_EQ(Bits(got), Bits(want));
                    }
                }
            }
        }
    }
}

TEST(AlphaQuantisationError, FormsDifferOnlyAtHalvesAndInSummationOrder) {
    struct FormCase {
        const char* name;
        std::vector<float> values;
        std::vector<float> weights;
        float a, b;
        int levels;
        float oneAtATime, fourWide;
    };
    // From a = 0.1 to b = 0.8 in eight levels of step 0.1: (0.35 - a) x inv
    // is exactly 2.5, so 0.35 goes to level 3 one at a time and to the even
    // level 2 four-wide. The rounded levels are not symmetric about it, so
    // the two errors differ.
    const float a = 0.1f, b = 0.8f;
    const float step = (b - a) / 7.0f;
    const float half = 0x1.666666p-2f;
    const float up = half - (a + 3.0f * step), even = half - (a + 2.0f * step);
    // Below a every point is served by a: terms 2^-24, 1, 2^-24, 0. In point
    // order 2^-24 + 1 rounds back to 1; lanes 0 and 2 add the two small terms
    // first.
    const float nearA = 0.5f - 0x1p-12f;
    const FormCase cases[] = {
        {"halfway", {half}, {1.0f}, a, b, 8, up * up, even * even},
        {"lane order", {nearA, 0.25f, nearA, 0.5f}, {1.0f, 16.0f, 1.0f, 1.0f}, 0.5f, 1.0f, 8, 1.0f, 1.0f + 0x1p-23f},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.values.size());
        // If both expected errors were equal, the case could not tell the forms apart.
        ASSERT_NE(Bits(c.oneAtATime), Bits(c.fourWide));
        EXPECT_EQ(Bits(texcodec::AlphaQuantisationError(c.values.data(), c.weights.data(), n, c.levels, c.a, c.b,
                                                        1.0e9f, texcodec::SearchWidth::kOneAtATime)),
                  Bits(c.oneAtATime));
        // The best error passed here is 0, yet the full sum is expected: four-wide does not stop
        // early.
        EXPECT_EQ(Bits(texcodec::AlphaQuantisationError(c.values.data(), c.weights.data(), n, c.levels, c.a, c.b,
                                                        0.0f, texcodec::SearchWidth::kFourWide)),
                  Bits(c.fourWide));
    }
}

TEST(FindAlphaEndpoints, BothFormsMatchTheModelOnRandomTiles) {
    std::mt19937 random(20261222);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float specials[] = {kNaN, kInf, -kInf, -0.25f, 1.25f, 40.0f, -3.0e38f, 0.0f, 1.0f};
    int differing = 0;
    for (int t = 0; t < 6000; ++t) {
        std::vector<float> tile(16);
        // Kinds repeat every 6 tiles and shortened tiles every 5, so each kind also occurs
        // shortened. Tile 9, for example, is kind 3 cut to 1 + 1 = 2 values.
        const int kind = t % 6;
        // Kind 3 spans less than 0.09, well under 0.1875, so it exercises refinement without the
        // grid.
        const float centre = unit(random), spread = kind == 3 ? 0.09f * unit(random) : 1.0f;
        for (float& v : tile) {
            switch (kind) {
                case 0: v = unit(random); break;                                                   // anything in 0..1
                case 1: v = static_cast<float>(random() % 256) * kInv255; break;                // bytes
                case 2: v = static_cast<float>(random() % 5) * 0.2f + 0.01f * unit(random); break;  // clusters
                case 3: v = centre + spread * unit(random); break;                            // narrow range
                case 4: v = random() % 5 == 0 ? specials[random() % 9] : unit(random); break;  // hostile
                default: v = random() % 3 == 0 ? static_cast<float>(random() % 2) : unit(random);  // extremes
            }
        }
        // Some tiles pass fewer than sixteen values.
        if (t % 5 == 4) tile.resize(1 + (t / 5) % 16);
        SCOPED_TRACE(testing::Message() << "tile " << t << ", " << tile.size() << " values");
        for (uint8_t form : {0, 1}) {
            SCOPED_TRACE(form ? "four-wide" : "one at a time");
            ExpectSameAsModel(tile, form != 0 ? texcodec::SearchWidth::kFourWide : texcodec::SearchWidth::kOneAtATime);
        }
        const int count = static_cast<int>(tile.size());
        const AlphaEndpoints one = texcodec::FindAlphaEndpoints(tile.data(), count, texcodec::SearchWidth::kOneAtATime);
        const AlphaEndpoints four = texcodec::FindAlphaEndpoints(tile.data(), count, texcodec::SearchWidth::kFourWide);
        if (Bits(one.error) != Bits(four.error)) ++differing;
    }
    // The forms are different searches: the errors of many tiles differ.
    EXPECT_GT(differing, 100);
}

TEST(FindAlphaEndpoints, BothFormsMatchTheModelOnImageTiles) {
    const texcodec_test::NamedImage* named = texcodec_test::FindTestImage("horse-alpha.png");
    ASSERT_NE(named, nullptr);
    const texcodec::tools::ImageArgb8& image = named->image;
    // Takes the alpha channel first and then red, which gives the search two different sets of
    // real values from one image.
    for (int shift : {24, 16}) {
        // Only whole tiles are read: with 10 rows, ty takes 0 and 4, and the last two rows are
        // left out.
        for (uint32_t ty = 0; ty + 4 <= image.height; ty += 4) {
            for (uint32_t tx = 0; tx + 4 <= image.width; tx += 4) {
                std::vector<float> tile(16);
                for (int k = 0; k < 16; ++k) {
                    const uint32_t pixel = image.pixels[(ty + k / 4) * image.width + tx + k % 4];
                    tile[k] = static_cast<float>((pixel >> shift) & 0xFF) * kInv255;
                }
                SCOPED_TRACE(testing::Message() << shift << ": " << tx << "," << ty);
                ExpectSameAsModel(tile, texcodec::SearchWidth::kOneAtATime);
                ExpectSameAsModel(tile, texcodec::SearchWidth::kFourWide);
            }
        }
    }
}

// The single-channel codec hands the red channel of every tile to the alpha
// search, so walking the digest table's crop tile by tile must give the
// table's single-channel digests, for each search form.
TEST(CompressAlphaBlock, EachSearchFormGivesTheDigestTablesBlocks) {
    const texcodec_test::NamedImage* named = texcodec_test::FindTestImage("horse-alpha.png");
    ASSERT_NE(named, nullptr);
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> crop = texcodec_test::CentreCrop(named->image, &width, &height);
    // Each layout has its own digest row, and the same red bytes go through the byte or the float
    // entry point to match it.
    for (int32_t layout : {FormatArgb8, FormatArgbF}) {
        const texcodec_test::DigestRow* row =
            texcodec_test::FindDigestRow(FormatSingleChannel, "horse-alpha.png", layout);
        ASSERT_NE(row, nullptr);
        for (texcodec::SearchWidth form : {texcodec::SearchWidth::kOneAtATime, texcodec::SearchWidth::kFourWide}) {
            const uint64_t digest = texcodec_test::DigestOfTiles(
                crop, width, height, [&](const uint32_t* tile, uint8_t* block) {
                    uint8_t red[16];
                    float redFloat[16];
                    for (int k = 0; k < 16; ++k) {
                        red[k] = texcodec_test::Channel(tile[k], 0);
                        redFloat[k] = static_cast<float>(red[k]) * texcodec_test::kByteToFloat;
                    }
                    if (layout == FormatArgb8) texcodec::blocks::CompressAlphaBlock(red, block, 16, 8, 0, 1, form);
                    else texcodec::blocks::CompressAlphaBlockFloat(redFloat, block, 16, 8, 0, 1, form);
                });
            // The row keeps one digest per search form, so a form that quietly ran the other
            // search would fail wherever the two digests differ.
            EXPECT_EQ(digest, form == texcodec::SearchWidth::kFourWide ? row->fourWide : row->oneAtATime)
                << (layout == FormatArgb8 ? "8-bit" : "float") << " tiles, form " << static_cast<int>(form);
        }
    }
}

}  // namespace
