// Helpers for the 16-byte blocks (alpha block at bytes 0-7, colour block at
// 8-15): the alpha of a tile taken out before encoding and put back after
// decoding.
#pragma once

#include <cstdint>

namespace texcodec {
namespace blocks {

void ExtractAlphaFloat(const float* pixels, float* alpha);
void ExtractAlpha(const uint32_t* pixels, uint8_t* alpha);
void ReplaceAlphaFloat(float* pixels, const float* alpha);
void ReplaceAlpha(uint32_t* pixels, const uint8_t* alpha);

}  // namespace blocks
}  // namespace texcodec
