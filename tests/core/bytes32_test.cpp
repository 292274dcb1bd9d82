// The two-tile integer lanes: the answers at the edges on the build's own
// backends (saturations, signed bytes, each half kept to itself), and, where
// the processor runs the AVX2 lanes, the AVX2 and plain backends held to the
// same answers on random lanes.
#include "core/bytes32.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/processor.h"

namespace {

struct Inputs32 {
    std::array<uint8_t, 32> a, b;
    std::array<int16_t, 8> small;
    std::array<int32_t, 8> words;
};

struct Answers32 {
    std::array<uint8_t, 32> sum, difference, exclusive, either, saturated, low, high, greater, shuffled, smallest, largest, halves,
        eachHalf, packed;
    std::array<int16_t, 16> widened, widenedHigh, halves16, loadedHalves, byteMulAdd, sum16, product, productHigh, eachHalf16;
    std::array<int32_t, 8> mulAdd, sums, shifted, both, added;
};

namespace plain_answers {
using texcodec::lanes::plain32::Bytes32;
using texcodec::lanes::plain32::Int16x16;
using texcodec::lanes::plain32::Int32x8;
using texcodec::lanes::plain32::ShiftLeft64;
using texcodec::lanes::plain32::ShiftRight64;
#include "bytes32_answers-inl.h"
}  // namespace plain_answers

#if TEXCODEC_LANES_EIGHT && TEXCODEC_LANES_SSE2
TEXCODEC_EIGHT_LANES_BEGIN
namespace avx2_answers {
using texcodec::lanes::avx2::Bytes32;
using texcodec::lanes::avx2::Int16x16;
using texcodec::lanes::avx2::Int32x8;
using texcodec::lanes::avx2::ShiftLeft64;
using texcodec::lanes::avx2::ShiftRight64;
#include "bytes32_answers-inl.h"
}  // namespace avx2_answers
TEXCODEC_EIGHT_LANES_END
#endif

Inputs32 Edges() {
    Inputs32 in;
    for (int i = 0; i < 32; ++i) {
        in.a[i] = static_cast<uint8_t>(i < 16 ? 200 + i : 3 * i);  // half 1: 48..93
        in.b[i] = static_cast<uint8_t>(i % 4 == 0 ? 0x80 | i : 31 - i);
    }
    in.a[5] = 255;
    in.a[20] = 7;
    in.small = {1, -1, 32767, -32768, 0, 2, 3, 4};
    in.words = {-1, 0x12345, INT32_MIN, 7, 0, -1, 0x0ABCDEF0, 0x7FFFFFFF};
    return in;
}

TEST(Bytes32, PlainBackendGivesTheInstructionAnswersHalfByHalf) {
    const Inputs32 in = Edges();
    const Answers32 r = plain_answers::Compute(in);
    // Unsigned extremes of each half, spread over it.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(r.smallest[i], i < 16 ? 200 : 7) << i;
        EXPECT_EQ(r.largest[i], i < 16 ? 255 : 93) << i;
        EXPECT_EQ(r.halves[i], i < 16 ? in.a[0] : in.a[1]) << i;
        EXPECT_EQ(r.eachHalf[i], in.b[i & 15]) << i;
    }
    // Signed bytes: 200 (-56) is not above 3; 0x80 (-128) is below all.
    EXPECT_EQ(r.greater[0], 0xFF);  // 200 > 0x80 as signed
    EXPECT_EQ(r.greater[1], 0);     // 201 (-55) against 30
    EXPECT_EQ(r.greater[17], 0xFF); // 51 against 14
    // The shuffle: a top bit gives 0; otherwise the low four bits pick within
    // the index's own half.
    EXPECT_EQ(r.shuffled[0], 0);
    EXPECT_EQ(r.shuffled[1], in.a[14]);   // index 30 & 15
    EXPECT_EQ(r.shuffled[17], in.a[16 + 14]);  // index 14 in half 1
    // Widening takes bytes 0-7 (or 8-15) of each half.
    EXPECT_EQ(r.widened[7], in.a[7]);
    EXPECT_EQ(r.widened[8], in.a[16]);
    EXPECT_EQ(r.widenedHigh[0], in.b[8]);
    EXPECT_EQ(r.widenedHigh[15], in.b[31]);
    // Unsigned saturating difference: 200 - 0x80 and 201 - 30, then 0 where b is larger.
    EXPECT_EQ(r.saturated[0], 200 - 0x80);
    EXPECT_EQ(r.saturated[1], 201 - 30);
    EXPECT_EQ(r.saturated[20], 0);  // 7 - 0x94
    EXPECT_EQ(r.either[1], 201 | 30);
    // The byte multiply-add: unsigned a by signed b, pairs summed, saturated.
    EXPECT_EQ(r.byteMulAdd[0], 200 * -128 + 201 * 30);
    EXPECT_EQ(r.byteMulAdd[2], 204 * -124 + 255 * 26);
    // Packs: half h holds a's lanes 8h..8h+7, then b's.
    for (int i = 0; i < 32; ++i) {
        const int h = i >> 4, k = i & 15;
        const int16_t x = k < 8 ? r.byteMulAdd[8 * h + k] : static_cast<int16_t>(in.b[16 * h + k - 8]);
        EXPECT_EQ(r.packed[i], x < 0 ? 0 : (x > 255 ? 255 : x)) << i;
    }
    // Sums of eight bytes in the even 32-bit lanes, zero in the odd.
    int32_t first = 0;
    for (int i = 0; i < 8; ++i) first += in.a[i];
    EXPECT_EQ(r.sums[0], first);
    EXPECT_EQ(r.sums[1], 0);
    // The 64-bit lanes: words 2k and 2k + 1 as one (low first) shifted; the
    // second lane of each half copied into both.
    const auto lane = [](const std::array<int32_t, 8>& w, int k) {
        return static_cast<uint64_t>(static_cast<uint32_t>(w[2 * k])) |
               static_cast<uint64_t>(static_cast<uint32_t>(w[2 * k + 1])) << 32;
    };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(lane(r.shifted, k), lane(in.words, k) >> 20 | lane(r.mulAdd, k | 1) << 24) << k;
    EXPECT_EQ(r.both[2], INT32_MIN & r.mulAdd[2]);
    EXPECT_EQ(r.added[7], static_cast<int32_t>(0x7FFFFFFFu + static_cast<uint32_t>(r.mulAdd[7])));
    EXPECT_EQ(r.eachHalf16[10], 32767);
    EXPECT_EQ(r.halves16[7], 32767);
    EXPECT_EQ(r.halves16[8], -32768);
    EXPECT_EQ(r.loadedHalves[3], -32768);
    EXPECT_EQ(r.loadedHalves[8], in.a[16]);
    EXPECT_EQ(r.eachHalf16[11], -32768);
}

TEST(Bytes32, MulAddBytesSaturatesBothWays) {
    namespace p = texcodec::lanes::plain32;
    std::array<int16_t, 16> out;
    MulAddBytes(p::Bytes32::Set1(255), p::Bytes32::Set1(0x7F)).Store(out.data());
    EXPECT_EQ(out[0], 32767);  // 2 x 255 x 127 = 64770
    MulAddBytes(p::Bytes32::Set1(255), p::Bytes32::Set1(0x80)).Store(out.data());
    EXPECT_EQ(out[15], -32768);  // 2 x 255 x -128
    std::array<int16_t, 16> high;
    MulHighUnsigned(p::Int16x16::Set1(-1), p::Int16x16::Set1(-1)).Store(high.data());
    EXPECT_EQ(high[3], -2);  // 0xFFFF^2 >> 16 = 0xFFFE
}

// The single-channel levels' thresholds take ceil(x / 14) as the high half
// of (x + 13) 4682, for every x up to 13 x 255.
TEST(Bytes32, HighProductGivesTheCeilingOfAFourteenthOverTheThresholdRange) {
    namespace p = texcodec::lanes::plain32;
    for (int first = 0; first <= 13 * 255; first += 16) {
        int16_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = static_cast<int16_t>(first + i + 13);
        p::Int16x16 in;
        std::memcpy(in.v, x, sizeof x);
        std::array<int16_t, 16> out;
        MulHighUnsigned(in, p::Int16x16::Set1(4682)).Store(out.data());
        for (int i = 0; i < 16 && first + i <= 13 * 255; ++i) ASSERT_EQ(out[i], (first + i + 13) / 14) << first + i;
    }
}

// The decoded entries' quotients: floor(x / 7) and floor(x / 5) as high
// products over the ranges the entries reach.
TEST(Bytes32, HighProductsGiveTheEntriesQuotients) {
    namespace p = texcodec::lanes::plain32;
    const struct {
        int16_t reciprocal;
        int divisor, last;
    } kCases[] = {{9363, 7, 7 * 255 + 3}, {13108, 5, 5 * 255 + 2}};
    for (const auto& c : kCases)
        for (int first = 0; first <= c.last; first += 16) {
            p::Int16x16 in;
            for (int i = 0; i < 16; ++i) in.v[i] = static_cast<int16_t>(first + i);
            std::array<int16_t, 16> out;
            MulHighUnsigned(in, p::Int16x16::Set1(c.reciprocal)).Store(out.data());
            for (int i = 0; i < 16 && first + i <= c.last; ++i) ASSERT_EQ(out[i], (first + i) / c.divisor) << first + i;
        }
}

#if TEXCODEC_LANES_EIGHT && TEXCODEC_LANES_SSE2
TEST(Bytes32, Avx2AndPlainBackendsAgreeOnRandomLanes) {
    if (!texcodec::lanes::HasEightLanes()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(32);
    const uint8_t ends[] = {0, 1, 7, 8, 15, 16, 127, 128, 129, 200, 254, 255};
    const auto pick = [&]() {
        return random() % 2 == 0 ? ends[random() % std::size(ends)] : static_cast<uint8_t>(random());
    };
    std::vector<Inputs32> cases = {Edges()};
    for (int trial = 0; trial < 2000; ++trial) {
        Inputs32 in;
        for (int i = 0; i < 32; ++i) {
            in.a[i] = pick();
            in.b[i] = pick();
        }
        for (auto& x : in.small) x = static_cast<int16_t>(random());
        for (auto& x : in.words) x = static_cast<int32_t>(random());
        cases.push_back(in);
    }
    for (size_t trial = 0; trial < cases.size(); ++trial) {
        const Answers32 s = avx2_answers::Compute(cases[trial]), p = plain_answers::Compute(cases[trial]);
        ASSERT_EQ(s.sum, p.sum) << trial;
        ASSERT_EQ(s.difference, p.difference) << trial;
        ASSERT_EQ(s.exclusive, p.exclusive) << trial;
        ASSERT_EQ(s.either, p.either) << trial;
        ASSERT_EQ(s.saturated, p.saturated) << trial;
        ASSERT_EQ(s.widenedHigh, p.widenedHigh) << trial;
        ASSERT_EQ(s.low, p.low) << trial;
        ASSERT_EQ(s.high, p.high) << trial;
        ASSERT_EQ(s.greater, p.greater) << trial;
        ASSERT_EQ(s.shuffled, p.shuffled) << trial;
        ASSERT_EQ(s.smallest, p.smallest) << trial;
        ASSERT_EQ(s.largest, p.largest) << trial;
        ASSERT_EQ(s.halves, p.halves) << trial;
        ASSERT_EQ(s.eachHalf, p.eachHalf) << trial;
        ASSERT_EQ(s.packed, p.packed) << trial;
        ASSERT_EQ(s.widened, p.widened) << trial;
        ASSERT_EQ(s.byteMulAdd, p.byteMulAdd) << trial;
        ASSERT_EQ(s.sum16, p.sum16) << trial;
        ASSERT_EQ(s.product, p.product) << trial;
        ASSERT_EQ(s.productHigh, p.productHigh) << trial;
        ASSERT_EQ(s.mulAdd, p.mulAdd) << trial;
        ASSERT_EQ(s.sums, p.sums) << trial;
        ASSERT_EQ(s.eachHalf16, p.eachHalf16) << trial;
        ASSERT_EQ(s.halves16, p.halves16) << trial;
        ASSERT_EQ(s.loadedHalves, p.loadedHalves) << trial;
        ASSERT_EQ(s.shifted, p.shifted) << trial;
        ASSERT_EQ(s.both, p.both) << trial;
        ASSERT_EQ(s.added, p.added) << trial;
    }
}
#endif

}  // namespace
