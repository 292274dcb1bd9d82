// The sRGB transfer functions, evaluated in double with nothing but IEEE
// operations (square roots and Newton steps, no pow from the C library), so
// that every build and processor gets the same bits; and the tables made
// from them for 8-bit and 16-bit samples.
#pragma once

#include <cstdint>

namespace texcodec::assets {

// Encoded sRGB value in [0, 1] to linear light, and back. Values outside
// [0, 1] are clamped first.
double SrgbToLinear(double encoded);
double LinearToSrgb(double linear);

// Linear light of every 8-bit (256) and 16-bit (65536) code, rounded once to
// single precision.
const float* SrgbDecodeTable8();
const float* SrgbDecodeTable16();

// The code whose interval holds linear: code k covers linear values from
// SrgbToLinear((k - 0.5) / max) up to SrgbToLinear((k + 0.5) / max), a value
// on a boundary belonging to the upper code. That is rounding to the nearest
// code in the encoded scale, halves up. Values below 0 give 0, above 1 max.
uint8_t EncodeSrgb8(float linear);
uint16_t EncodeSrgb16(float linear);

}  // namespace texcodec::assets
