// Alpha endpoint search: sixteen values of one channel to one 8-byte
// interpolated block (two 8-bit endpoints, sixteen 3-bit indices).
#pragma once

#include <cstdint>

namespace texcodec {

// values: count bytes. Writes all 8 bytes of block. Every caller passes
// count 16, precisionBits 8, extraBits 0, usePrecision 1.
void CompressAlphaBlock(const uint8_t* values, uint8_t* block, int count, int precisionBits, int extraBits,
                        int usePrecision, uint8_t useSSE2);

// values: count floats, nominally 0..1; not modified.
void CompressAlphaBlockFloat(const float* values, uint8_t* block, int count, int precisionBits, int extraBits,
                             int usePrecision, uint8_t useSSE2);

}  // namespace texcodec
