// The integer lanes: the answers at the edges (saturating packs, signed
// comparisons, wrapping arithmetic, the multiply-add and its one overflow),
// and, where the build has SSE2 lanes, the SSE2 and plain backends held to the
// same answers on random lanes.
#include "core/int16x8.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

namespace lanes = texcodec::lanes;

struct Inputs {
    std::array<int32_t, 8> wide;  // packed to 16 bits
    std::array<int16_t, 8> a, b;  // held below 2^15 in magnitude, so packed unchanged
    std::array<uint8_t, 16> bytes;
    std::array<uint32_t, 16> words;
};

// Results are held as plain arrays and ints rather than lane types, so answers from different
// backends compare with ==. The fields have no initialisers, so a field added here must also be
// filled in Compute and compared in the tests.
struct Answers {
    std::array<int16_t, 8> pack, sum, difference, product, less, greater, equal, low, high, andNot, widened;
    std::array<int32_t, 4> mulAdd, squares, laneSums;
    std::array<uint8_t, 16> packUnsigned, channels[4];
    int smallest, largest, topBits, endBits, innerLargest;
};

// Every operation of the backend whose 16-bit type is I16 on the inputs.
template <typename I16>
Answers Compute(const Inputs& in) {
    using I32 = decltype(MulAddPairs(I16{}, I16{}));
    using B16 = decltype(PackUnsignedSaturate(I16{}, I16{}));
    // Builds a 16-bit vector through 32-bit loads and a saturating pack. Every int16_t already
    // lies within the pack's limits, so the clamp changes nothing, but all other answers depend on
    // PackSaturate keeping lane order.
    const auto load16 = [](const std::array<int16_t, 8>& x) {
        std::array<int32_t, 8> w;
        for (int i = 0; i < 8; ++i) w[i] = x[i];
        return PackSaturate(I32::Load(w.data()), I32::Load(w.data() + 4));
    };
    const I16 a = load16(in.a), b = load16(in.b);
    Answers r;
    PackSaturate(I32::Load(in.wide.data()), I32::Load(in.wide.data() + 4)).Store(r.pack.data());
    (a + b).Store(r.sum.data());
    (a - b).Store(r.difference.data());
    MulLow(a, b).Store(r.product.data());
    (a < b).Store(r.less.data());
    (a > b).Store(r.greater.data());
    (a == b).Store(r.equal.data());
    Min(a, b).Store(r.low.data());
    Max(a, b).Store(r.high.data());
    AndNot(a, b).Store(r.andNot.data());
    const I32 mulAdd = MulAddPairs(a, b), squares = MulAddPairs(a, a);
    mulAdd.Store(r.mulAdd.data());
    squares.Store(r.squares.data());
    // Each result lane is the total of one argument's four lanes, in argument order. The third
    // argument is itself a lane-wise sum that may wrap, which leaves its total unchanged modulo
    // 2^32.
    LaneSums(mulAdd, squares, mulAdd + squares, MulAddPairs(b, b)).Store(r.laneSums.data());
    PackUnsignedSaturate(a, b).Store(r.packUnsigned.data());
    const B16 bytes = B16::Load(in.bytes.data());
    WidenHigh(bytes).Store(r.widened.data());
    r.smallest = SmallestByte(bytes);
    r.largest = LargestByte(bytes);
    r.topBits = MoveMask(bytes);
    // Comparisons give all-ones bytes where true, so OR-ing the two masks marks bytes that are 0
    // or 255. In kEdges these are bytes 0 and 1, hence endBits 0x3.
    const B16 ends = (bytes == B16::Set1(0)) | (bytes == B16::Set1(255));
    r.endBits = MoveMask(ends);
    // AndNot complements its first argument, so bytes marked in the mask become 0 and the rest
    // stay. With 255 cleared, the largest in kEdges is 254; if every byte were 0 or 255 the answer
    // would be 0.
    r.innerLargest = LargestByte(AndNot(ends, bytes));
    // The second argument is a bit shift: 0, 8, 16 and 24 pick one byte from each of the 16 words.
    for (int c = 0; c < 4; ++c) B16::LoadChannel(in.words.data(), 8 * c).Store(r.channels[c].data());
    return r;
}

// The wide values straddle both int16_t limits. Lanes of a and b pair up to force wraps, equal
// values and opposite signs, so changing one number here changes several expected answers below.
const Inputs kEdges = {
    {-40000, -32769, -32768, -1, 0, 32767, 32768, 2147483647},
    {-32768, -1, 0, 1, 32767, -32768, 100, -100},
    {32767, 1, 0, -1, -32768, -32768, -100, 100},
    {0, 255, 7, 200, 128, 1, 254, 3, 9, 10, 11, 12, 13, 14, 15, 16},
    {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x80808080u, 0x7F7F7F7Fu, 0x12345678u, 0xFFFFFFFFu, 0, 1, 2, 3,
     4, 5, 6, 0xDEADBEEFu},
};

TEST(Int16x8, EdgesGiveTheInstructionAnswers) {
    const Answers r = Compute<lanes::Int16x8>(kEdges);
    EXPECT_EQ(r.pack, (std::array<int16_t, 8>{-32768, -32768, -32768, -1, 0, 32767, 32767, 32767}));
    // Sums wrap instead of saturating: lane 5 is -32768 + -32768 = -65536, whose low 16 bits are
    // 0.
    EXPECT_EQ(r.sum, (std::array<int16_t, 8>{-1, 0, 0, 0, -1, 0, 0, 0}));
    // Lane 0 is -32768 - 32767 = -65535, which wraps to 1.
    EXPECT_EQ(r.difference, (std::array<int16_t, 8>{1, -2, 0, 2, -1, 0, 200, -200}));
    // Only the low 16 bits of each product are kept: lane 5 is 2^30, giving 0, while -100 * 100
    // fits and stays -10000.
    EXPECT_EQ(r.product, (std::array<int16_t, 8>{-32768, -1, 0, -1, -32768, 0, -10000, -10000}));
    // A true lane is -1, all bits set, so it can serve as a mask. Lane 0 is true only under signed
    // comparison, since as unsigned values 32768 is above 32767.
    EXPECT_EQ(r.less, (std::array<int16_t, 8>{-1, -1, 0, 0, 0, 0, 0, -1}));
    EXPECT_EQ(r.greater, (std::array<int16_t, 8>{0, 0, 0, -1, -1, 0, -1, 0}));
    EXPECT_EQ(r.equal, (std::array<int16_t, 8>{0, 0, -1, 0, 0, -1, 0, 0}));
    EXPECT_EQ(r.low, (std::array<int16_t, 8>{-32768, -1, 0, -1, -32768, -32768, -100, -100}));
    EXPECT_EQ(r.high, (std::array<int16_t, 8>{32767, 1, 0, 1, 32767, -32768, 100, 100}));
    // ~a & b.
    EXPECT_EQ(r.andNot, (std::array<int16_t, 8>{32767, 0, 0, -2, -32768, 0, -104, 96}));
    // Lane 2 is 32767 * -32768 + -32768 * -32768 = 32768; the large products cancel within 32
    // bits.
    EXPECT_EQ(r.mulAdd, (std::array<int32_t, 4>{-1073709057, -1, 32768, -20000}));
    EXPECT_EQ(r.squares, (std::array<int32_t, 4>{1073741825, 1, 2147418113, 20000}));
    // The first argument fills the low eight bytes. Negatives clamp to 0 and 32767 clamps to 255.
    EXPECT_EQ(r.packUnsigned,
              (std::array<uint8_t, 16>{0, 0, 0, 1, 255, 0, 100, 0, 255, 1, 0, 0, 0, 0, 0, 100}));
    EXPECT_EQ(r.widened, (std::array<int16_t, 8>{9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(r.smallest, 0);
    EXPECT_EQ(r.largest, 255);
    EXPECT_EQ(r.topBits, 0x5A);  // 255, 200, 128, 254
    EXPECT_EQ(r.endBits, 0x3);
    EXPECT_EQ(r.innerLargest, 254);
    // Bytes of the words from the lowest (blue of a pixel word) up.
    EXPECT_EQ(r.channels[0][6], 0x78);
    EXPECT_EQ(r.channels[1][2], 0xFF);
    EXPECT_EQ(r.channels[1][6], 0x56);
    EXPECT_EQ(r.channels[2][15], 0xAD);
    EXPECT_EQ(r.channels[3][0], 0xFF);
    EXPECT_EQ(r.channels[3][4], 0x80);
    EXPECT_EQ(r.channels[3][1], 0);
    // Lane sums modulo 2^32 (b's squares hold 2^31 in lane 2 already).
    const auto wrapped = [](int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); };
    // Totals are worked out in 64 bits and then wrapped: s is 3221179939, which becomes
    // -1073787357, and m + s is 2147483649, which becomes -2147483647.
    const int64_t m = -1073709057LL - 1 + 32768 - 20000, s = 1073741825LL + 1 + 2147418113 + 20000;
    const int64_t bb = 1073676290LL + 1 - 2147483648LL + 20000;
    EXPECT_EQ(r.laneSums, (std::array<int32_t, 4>{wrapped(m), wrapped(s), wrapped(m + s), wrapped(bb)}));
}

TEST(Int16x8, MulAddWrapsItsOneOverflowAndPairsEvenWithOdd) {
    const lanes::Int16x8 lowest = lanes::Int16x8::Set1(-32768);
    std::array<int32_t, 4> out;
    // Both products are 2^30, so their sum is 2^31, one past INT32_MAX. No other pair of inputs
    // can leave the 32-bit range.
    MulAddPairs(lowest, lowest).Store(out.data());
    EXPECT_EQ(out, (std::array<int32_t, 4>{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}));
    const int32_t counts[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const lanes::Int16x8 x = PackSaturate(lanes::Int32x4::Load(counts), lanes::Int32x4::Load(counts + 4));
    // The 1 multiplies even lanes and the 8 odd ones: 1*1 + 2*8 = 17. Swapped weights would give
    // 10, so the order is pinned down.
    MulAddPairs(x, lanes::Int16x8::SetPairs(1, 8)).Store(out.data());
    EXPECT_EQ(out, (std::array<int32_t, 4>{17, 35, 53, 71}));
}

#if TEXCODEC_LANES_SSE2
TEST(Int16x8, Sse2AndPlainBackendsAgreeOnRandomLanes) {
    // The fixed seed repeats the same inputs on every run, so a reported trial number can be
    // reproduced.
    std::mt19937 random(16);
    // Mostly the ends of the range and values near them, where the
    // saturations, wraps and signed orders show.
    const int16_t ends[] = {-32768, -32767, -256, -255, -1, 0, 1, 127, 128, 255, 256, 32766, 32767};
    const int32_t wideEnds[] = {INT32_MIN, -65536, -32769, -32768, -1, 0, 255, 256, 32767, 32768, 65535, INT32_MAX};
    // Half the draws come from the listed values, the others are the low 16 bits of a random word.
    const auto pick16 = [&]() {
        return random() % 2 == 0 ? ends[random() % std::size(ends)] : static_cast<int16_t>(random());
    };
    for (int trial = 0; trial < 2000; ++trial) {
        Inputs in;
        for (int i = 0; i < 8; ++i) {
            in.wide[i] = random() % 2 == 0 ? wideEnds[random() % std::size(wideEnds)] : static_cast<int32_t>(random());
            in.a[i] = pick16();
            in.b[i] = pick16();
        }
        for (auto& byte : in.bytes) byte = static_cast<uint8_t>(random());
        for (auto& word : in.words) word = static_cast<uint32_t>(random());
        // Both backends get the same inputs, and the checks below stop at the first difference,
        // naming its trial.
        const Answers s = Compute<lanes::sse2::Int16x8>(in), p = Compute<lanes::plain::Int16x8>(in);
        ASSERT_EQ(s.pack, p.pack) << trial;
        ASSERT_EQ(s.sum, p.sum) << trial;
        ASSERT_EQ(s.difference, p.difference) << trial;
        ASSERT_EQ(s.product, p.product) << trial;
        ASSERT_EQ(s.less, p.less) << trial;
        ASSERT_EQ(s.greater, p.greater) << trial;
        ASSERT_EQ(s.equal, p.equal) << trial;
        ASSERT_EQ(s.low, p.low) << trial;
        ASSERT_EQ(s.high, p.high) << trial;
        ASSERT_EQ(s.andNot, p.andNot) << trial;
        ASSERT_EQ(s.mulAdd, p.mulAdd) << trial;
        ASSERT_EQ(s.squares, p.squares) << trial;
        ASSERT_EQ(s.laneSums, p.laneSums) << trial;
        ASSERT_EQ(s.packUnsigned, p.packUnsigned) << trial;
        ASSERT_EQ(s.widened, p.widened) << trial;
        ASSERT_EQ(s.smallest, p.smallest) << trial;
        ASSERT_EQ(s.largest, p.largest) << trial;
        ASSERT_EQ(s.topBits, p.topBits) << trial;
        ASSERT_EQ(s.endBits, p.endBits) << trial;
        ASSERT_EQ(s.innerLargest, p.innerLargest) << trial;
        // channels is a built-in array, which would compare by address, so its std::array elements
        // are compared one by one.
        for (int c = 0; c < 4; ++c) ASSERT_EQ(s.channels[c], p.channels[c]) << trial;
    }
}
#endif

}  // namespace
