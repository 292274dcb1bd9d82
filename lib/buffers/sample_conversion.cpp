#include "buffers/sample_conversion.h"

#include <cstdint>

namespace texcodec {

int32_t TruncateToInt(double value) {
    // A cast to an integer truncates toward zero in every rounding mode, so the
    // caller's mode never has to be switched. Casting a NaN, an infinity or a
    // value outside the 64-bit range is undefined, so those take the result the
    // processor's own conversion gives them: only the top bit set.
    constexpr double kTwoTo63 = 0x1p63;
    int64_t wide = INT64_MIN;
    if (value >= -kTwoTo63 && value < kTwoTo63) wide = static_cast<int64_t>(value);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

// Widening multiplies by the single-precision constant in double precision, so
// 255 becomes 1.0000000591389835 as a double but exactly 1.0 as a float.
void ConvertFToD(double* out, const float* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<double>(in[i]);
}

void Convert16ToD(double* out, const uint16_t* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<double>(in[i]) * static_cast<double>(kInv65535);
}

void Convert8ToD(double* out, const uint8_t* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<double>(in[i]) * static_cast<double>(kInv255);
}

void ConvertDToF(float* out, const double* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

void Convert16ToF(float* out, const uint16_t* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<double>(in[i]) * static_cast<double>(kInv65535));
}

void Convert8ToF(float* out, const uint8_t* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<double>(in[i]) * static_cast<double>(kInv255));
}

void Convert16To8(uint8_t* out, const uint16_t* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = in[i];
        uint32_t byte = (v >> 8) + ((v & 0xFFu) >= 128u ? 1u : 0u);
        if (byte == 256u) byte = 255u;
        out[i] = static_cast<uint8_t>(byte);
    }
}

// Deliberately unclamped: out-of-range samples keep only their low 16 or 8
// bits, so 1.5 becomes 32767 or 127.
void ConvertDTo16(uint16_t* out, const double* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(TruncateToInt(in[i] * 65535.0 + 0.5));
}

void ConvertFTo16(uint16_t* out, const float* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint16_t>(TruncateToInt(static_cast<double>(in[i]) * 65535.0 + 0.5));
}

void ConvertDTo8(uint8_t* out, const double* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) out[i] = FloatToByte(in[i]);
}

void ConvertFTo8(uint8_t* out, const float* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) out[i] = FloatToByte(static_cast<double>(in[i]));
}

void Convert8To16(uint16_t* out, const uint8_t* in, size_t count) {
    if (out == nullptr || in == nullptr) return;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(in[i] * 257u);
}

namespace {

template <class Sample>
void SwapSamples0And2(Sample* pixels, size_t pixelCount) {
    if (pixels == nullptr) return;
    for (size_t i = 0; i < pixelCount; ++i) {
        const Sample red = pixels[4 * i];
        pixels[4 * i] = pixels[4 * i + 2];
        pixels[4 * i + 2] = red;
    }
}

}  // namespace

void SwapRedBlueD(double* pixels, size_t pixelCount) { SwapSamples0And2(pixels, pixelCount); }
void SwapRedBlueF(float* pixels, size_t pixelCount) { SwapSamples0And2(pixels, pixelCount); }
void SwapRedBlue16(uint16_t* pixels, size_t pixelCount) { SwapSamples0And2(pixels, pixelCount); }

}  // namespace texcodec
