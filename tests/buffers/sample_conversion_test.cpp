/*
 * Pins down the arithmetic that turns 8-bit, 16-bit, float and double samples into one another,
 * along with the red and blue exchange and the truncation of doubles to 32-bit integers. Tables
 * give exact results for chosen values, and round trips then run through every 8-bit and 16-bit
 * value. Floating-point results are compared as stored bits, so a last-digit difference fails.
 * Outputs are usually preset to a value the conversion should not give, which exposes a call that
 * writes nothing.
 */
#include "test_helpers.h"
#include "buffers/sample_conversion.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace texcodec {
namespace {

// Copies the stored bits without any numeric conversion. The using-declaration that follows adds
// an overload, so the tests can call Bits on floats as well.
uint64_t Bits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

using texcodec_test::Bits;

// The widening results further down are products with these two constants, so a change in either
// one shifts them all.
TEST(SampleConversion, ConstantsHaveTheirStoredBits) {
    EXPECT_EQ(Bits(kInv255), 0x3B808081u);
    EXPECT_EQ(Bits(kInv65535), 0x37800080u);
}

// Products of the integer and the single-precision constant, not quotients by
// 255 or 65535: 255 widens to 1.0000000591389835 as a double.
struct WideningCase {
    const char* name;
    bool from16;
    uint16_t sample;
    uint64_t doubleBits;
    uint32_t floatBits;
};
// For 8-bit 255 the constant is 8421505 / 2^31, and the product is 1 + 127 / 2^31. That fits a
// double exactly, but it is less than half a float step above 1.0, so the float result is 1.0. For
// 65535 the product is 1 - 2^-32, which a float rounds up to 1.0.
const WideningCase kWideningCases[] = {
    {"8-bit 0", false, 0, 0x0000000000000000u, 0x00000000u},
    {"8-bit 128 is 0.501960813999176", false, 128, 0x3FE0101020000000u, 0x3F008081u},
    {"8-bit 255 is above 1.0 as a double, exactly 1.0 as a float", false, 255, 0x3FF000000FE00000u, 0x3F800000u},
    {"16-bit 65535 is 0.9999999997671694 as a double, 1.0 as a float", true, 65535, 0x3FEFFFFFFFE00000u,
     0x3F800000u},
    {"16-bit 32768 is 0.5000076293945312 in both", true, 32768, 0x3FE0001000000000u, 0x3F000080u},
};

TEST(SampleConversion, WideningMultipliesBySinglePrecisionConstant) {
    for (const WideningCase& c : kWideningCases) {
        SCOPED_TRACE(c.name);
        double d = -1.0;
        float f = -1.0f;
        if (c.from16) {
            Convert16ToD(&d, &c.sample, 1);
            Convert16ToF(&f, &c.sample, 1);
        } else {
            // The table keeps both sample widths in one 16-bit field, so 8-bit rows must hold
            // values up to 255.
            const uint8_t byte = static_cast<uint8_t>(c.sample);
            Convert8ToD(&d, &byte, 1);
            Convert8ToF(&f, &byte, 1);
        }
        EXPECT_EQ(Bits(d), c.doubleBits);
        EXPECT_EQ(Bits(f), c.floatBits);
    }
}

TEST(SampleConversion, FloatAndDoubleConvertByPlainRounding) {
    const float f = 0.1f;
    double d = 0.0;
    ConvertFToD(&d, &f, 1);
    // Widening is exact, so the double carries the rounding error of 0.1f and its low 29 bits are
    // zero. It is not the double nearest to 0.1.
    EXPECT_EQ(Bits(d), 0x3FB99999A0000000u);
    const double back = 0.1;
    float g = 0.0f;
    ConvertDToF(&g, &back, 1);
    EXPECT_EQ(Bits(g), 0x3DCCCCCDu);
}

// v x 255 + 0.5 (or x 65535) truncated, keeping the low bits: no clamping.
struct NarrowingCase {
    const char* name;
    double value;
    uint8_t byte;
    uint16_t word;
};
// 1.5 x 255 + 0.5 is 383, or 0x17F, whose low byte is 127. For -0.001 the 16-bit sum is -65.035,
// which truncates to -65 and wraps to 65471, where rounding down would give 65470.
const NarrowingCase kNarrowingCases[] = {
    {"1.0 is full scale", 1.0, 255, 65535},
    {"0.999 rounds up", 0.999, 255, 65469},
    {"0.998 rounds down", 0.998, 254, 65404},
    {"0.5 rounds half up", 0.5, 128, 32768},
    {"0.25", 0.25, 64, 16384},
    {"1.5 wraps: 383 and 98303 keep their low bits", 1.5, 127, 32767},
    {"-0.001 truncates toward zero", -0.001, 0, 65471},
    {"-0.1 wraps: -25 and -6553 keep their low bits", -0.1, 231, 58983},
    {"NaN gives the low bits of the top-bit integer", std::numeric_limits<double>::quiet_NaN(), 0, 0},
};

TEST(SampleConversion, NarrowingRoundsHalfUpAndWrapsUnclamped) {
    for (const NarrowingCase& c : kNarrowingCases) {
        SCOPED_TRACE(c.name);
        uint8_t byte = 0xEE;
        uint16_t word = 0xEEEE;
        ConvertDTo8(&byte, &c.value, 1);
        ConvertDTo16(&word, &c.value, 1);
        EXPECT_EQ(byte, c.byte);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(FloatToByte(c.value), c.byte);

        // The float path is held to the same results, so a new row must not use a value so close
        // to a rounding boundary that narrowing it to float changes the outcome.
        const float single = static_cast<float>(c.value);
        byte = 0xEE;
        word = 0xEEEE;
        ConvertFTo8(&byte, &single, 1);
        ConvertFTo16(&word, &single, 1);
        EXPECT_EQ(byte, c.byte);
        EXPECT_EQ(word, c.word);
    }
}

TEST(SampleConversion, SixteenToEightRoundsOnLowByteAndHoldsAt255) {
    struct Case {
        uint16_t in;
        uint8_t out;
    };
    // Adds 0x80 and keeps the high byte: 0x017F becomes 0x01FF and gives 1, 0x0180 becomes 0x0200
    // and gives 2. From 0xFF80 on the sum reaches 0x10000, and the result is held at 255.
    const Case cases[] = {{0x0000, 0},   {0x007F, 0},   {0x0080, 1},   {0x017F, 1},
                          {0x0180, 2},   {0xFF7F, 255}, {0xFF80, 255}, {0xFFFF, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        uint8_t out = 0xEE;
        Convert16To8(&out, &c.in, 1);
        EXPECT_EQ(out, c.out);
    }
}

TEST(SampleConversion, EightToSixteenRepeatsTheByte) {
    const uint8_t in = 0xAB;
    uint16_t out = 0;
    Convert8To16(&out, &in, 1);
    EXPECT_EQ(out, 0xABABu);
}

TEST(SampleConversion, EightThroughSixteenComesBackOneHigherFrom128To254) {
    for (uint32_t b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const uint8_t in = static_cast<uint8_t>(b);
        uint16_t wide = 0;
        uint8_t back = 0;
        Convert8To16(&wide, &in, 1);
        Convert16To8(&back, &wide, 1);
        // The trip is not lossless, and this is the expected result. 127 widens to 0x7F7F, whose
        // low byte does not round up, but 128 widens to 0x8080 and comes back as 129. 255 would
        // become 256 and is held.
        EXPECT_EQ(back, b >= 128 && b <= 254 ? b + 1 : b);
    }
}

TEST(SampleConversion, EightThroughFloatOrDoubleReturnsEveryByte) {
    uint8_t bytes[256];
    for (uint32_t b = 0; b < 256; ++b) bytes[b] = static_cast<uint8_t>(b);
    float f[256];
    double d[256];
    uint8_t viaF[256];
    uint8_t viaD[256];
    // Converts all 256 samples in one call, where the table tests pass a single sample at a time.
    Convert8ToF(f, bytes, 256);
    ConvertFTo8(viaF, f, 256);
    Convert8ToD(d, bytes, 256);
    ConvertDTo8(viaD, d, 256);
    for (uint32_t b = 0; b < 256; ++b) {
        EXPECT_EQ(viaF[b], b);
        EXPECT_EQ(viaD[b], b);
    }
}

TEST(SampleConversion, SixteenThroughFloatOrDoubleReturnsEveryValue) {
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint16_t in = static_cast<uint16_t>(v);
        float f = 0.0f;
        double d = 0.0;
        uint16_t viaF = 0;
        uint16_t viaD = 0;
        Convert16ToF(&f, &in, 1);
        ConvertFTo16(&viaF, &f, 1);
        Convert16ToD(&d, &in, 1);
        ConvertDTo16(&viaD, &d, 1);
        // Stops at the first mismatch, since a systematic error would otherwise report up to 65536
        // failures.
        if (viaF != v || viaD != v) {
            ADD_FAILURE() << "value " << v << " came back as " << viaF << " (float) and " << viaD << " (double)";
            return;
        }
    }
}

TEST(SampleConversion, NullArraysAndZeroCountTouchNothing) {
    const uint16_t in[2] = {0x1234, 0x5678};
    uint8_t out[2] = {0xEE, 0xEE};
    // Either pointer may be null whatever the count, and the preset output must survive.
    Convert16To8(out, nullptr, 2);
    Convert16To8(nullptr, in, 2);
    Convert16To8(out, in, 0);
    double d[2] = {-1.0, -1.0};
    Convert16ToD(d, nullptr, 2);
    ConvertFToD(d, nullptr, 2);
    // There is nothing to compare here; returning at all is the check.
    SwapRedBlueD(nullptr, 4);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[1], 0xEE);
    EXPECT_EQ(Bits(d[0]), Bits(-1.0));
    EXPECT_EQ(Bits(d[1]), Bits(-1.0));
}

TEST(SampleConversion, SwapRedBlueExchangesSamplesZeroAndTwoOfEveryPixel) {
    double d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint16_t s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in pixels, so 2 covers all eight samples. Green and alpha stay where they are.
    SwapRedBlueD(d, 2);
    SwapRedBlueF(f, 2);
    SwapRedBlue16(s, 2);
    const int expected[8] = {3, 2, 1, 4, 7, 6, 5, 8};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(d[i]), Bits(static_cast<double>(expected[i])));
        EXPECT_EQ(Bits(f[i]), Bits(static_cast<float>(expected[i])));
        EXPECT_EQ(s[i], expected[i]);
    }
}

struct TruncateCase {
    const char* name;
    double value;
    int32_t result;
};
// The value is truncated to a 64-bit integer first and the low 32 bits are kept: 2^63 - 1024 ends
// in 0xFFFFFC00, which reads as -1024. What does not fit 64 bits, NaN and the infinities included,
// gives 0.
const TruncateCase kTruncateCases[] = {
    {"2.9 truncates down", 2.9, 2},
    {"-2.9 truncates toward zero", -2.9, -2},
    {"255.5 drops the half", 255.5, 255},
    {"-0.5 gives zero", -0.5, 0},
    {"2^32 + 5 keeps the low 32 bits", 4294967301.0, 5},
    {"2^31 wraps to INT32_MIN", 2147483648.0, INT32_MIN},
    {"2^63 - 1024 keeps the low 32 bits", 9223372036854774784.0, -1024},
    {"-2^63 is INT64_MIN, low bits 0", -9223372036854775808.0, 0},
    {"2^63 is out of range", 9223372036854775808.0, 0},
    {"-2^64 is out of range", -18446744073709551616.0, 0},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
    {"+infinity", std::numeric_limits<double>::infinity(), 0},
    {"-infinity", -std::numeric_limits<double>::infinity(), 0},
};

TEST(TruncateToInt, TruncatesTowardZeroAndKeepsLow32Bits) {
    for (const TruncateCase& c : kTruncateCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TruncateToInt(c.value), c.result);
    }
}

TEST(TruncateToInt, TruncatesInEveryRoundingModeAndLeavesTheModeSet) {
    const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST};
    // Volatile keeps the compiler from working out the results at build time, where the rounding
    // mode set below would have no effect.
    volatile double positive = 2.9;
    volatile double negative = -2.9;
    volatile double half = 2.5;
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        const int32_t up = TruncateToInt(positive);
        const int32_t down = TruncateToInt(negative);
        // 2.5 tells truncation from rounding up, which would give 3, while 2.9 does the same for
        // rounding to nearest.
        const int32_t even = TruncateToInt(half);
        // The mode is read before it is put back, and it is put back before the checks, so a
        // failing one cannot leave a changed mode to later tests.
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(up, 2);
        EXPECT_EQ(down, -2);
        EXPECT_EQ(even, 2);
        EXPECT_EQ(after, mode);
    }
}

}  // namespace
}  // namespace texcodec
