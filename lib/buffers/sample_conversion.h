// Conversions between the four sample types D (double), F (float), 16 and 8,
// fixed bit for bit. Narrowing is v x scale + 0.5 truncated, keeping only the
// low bits: deliberately unclamped, so out-of-range samples wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/unit_scale.h"

namespace texcodec {

constexpr float kInv65535 = 0x1.000100p-16f;  // 0x37800080, nearest float to 1/65535

// Double to signed 32-bit, truncated toward zero whatever the caller's rounding
// mode; NaN, infinities and values beyond the signed 64-bit range give the
// low 32 bits of INT64_MIN (0), others the low 32 bits of the 64-bit result.
int32_t TruncateToInt(double value);

// Array routines: do nothing when either array is null or count is 0.
void ConvertFToD(double* out, const float* in, size_t count);
void Convert16ToD(double* out, const uint16_t* in, size_t count);
void Convert8ToD(double* out, const uint8_t* in, size_t count);
void ConvertDToF(float* out, const double* in, size_t count);
void Convert16ToF(float* out, const uint16_t* in, size_t count);
void Convert8ToF(float* out, const uint8_t* in, size_t count);
void Convert16To8(uint8_t* out, const uint16_t* in, size_t count);
void ConvertDTo16(uint16_t* out, const double* in, size_t count);
void ConvertFTo16(uint16_t* out, const float* in, size_t count);
void ConvertDTo8(uint8_t* out, const double* in, size_t count);
void ConvertFTo8(uint8_t* out, const float* in, size_t count);
void Convert8To16(uint16_t* out, const uint8_t* in, size_t count);

// Exchange samples 0 and 2 of every four-sample pixel in place.
void SwapRedBlueD(double* pixels, size_t pixelCount);
void SwapRedBlueF(float* pixels, size_t pixelCount);
void SwapRedBlue16(uint16_t* pixels, size_t pixelCount);

// The same routines as one overload set, so that code generic over the sample
// types (the CodecBuffer defaults) picks the rule from the two types.
inline void ConvertSamples(double* out, const float* in, size_t count) { ConvertFToD(out, in, count); }
inline void ConvertSamples(double* out, const uint16_t* in, size_t count) { Convert16ToD(out, in, count); }
inline void ConvertSamples(double* out, const uint8_t* in, size_t count) { Convert8ToD(out, in, count); }
inline void ConvertSamples(float* out, const double* in, size_t count) { ConvertDToF(out, in, count); }
inline void ConvertSamples(float* out, const uint16_t* in, size_t count) { Convert16ToF(out, in, count); }
inline void ConvertSamples(float* out, const uint8_t* in, size_t count) { Convert8ToF(out, in, count); }
inline void ConvertSamples(uint16_t* out, const double* in, size_t count) { ConvertDTo16(out, in, count); }
inline void ConvertSamples(uint16_t* out, const float* in, size_t count) { ConvertFTo16(out, in, count); }
inline void ConvertSamples(uint16_t* out, const uint8_t* in, size_t count) { Convert8To16(out, in, count); }
inline void ConvertSamples(uint8_t* out, const double* in, size_t count) { ConvertDTo8(out, in, count); }
inline void ConvertSamples(uint8_t* out, const float* in, size_t count) { ConvertFTo8(out, in, count); }
inline void ConvertSamples(uint8_t* out, const uint16_t* in, size_t count) { Convert16To8(out, in, count); }

inline void SwapRedBlue(double* pixels, size_t pixelCount) { SwapRedBlueD(pixels, pixelCount); }
inline void SwapRedBlue(float* pixels, size_t pixelCount) { SwapRedBlueF(pixels, pixelCount); }
inline void SwapRedBlue(uint16_t* pixels, size_t pixelCount) { SwapRedBlue16(pixels, pixelCount); }

// The one float-to-byte rule (x * 255 + 0.5 truncated, low eight bits kept,
// no clamping), for every narrowing to 8 bits.
inline uint8_t FloatToByte(double v) { return static_cast<uint8_t>(TruncateToInt(v * 255.0 + 0.5)); }

}  // namespace texcodec
