// Colour blocks (8 bytes): two RGB 5:6:5 endpoints, then sixteen 2-bit
// indices, pixel k in bits 2k..2k+1 of the little-endian word at byte 4.
#pragma once

#include <cstdint>

namespace texcodec {
namespace blocks {

// out: 16 float pixels (R, G, B, A), all written.
void DecodeColourBlockFloat(float* out, const uint8_t* block);
// out: 16 words 0xAARRGGBB, all written.
void DecodeColourBlock(uint32_t* out, const uint8_t* block);

}  // namespace blocks
}  // namespace texcodec
