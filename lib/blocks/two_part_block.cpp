/*
 * Moves the alpha of a 4x4 tile between its 16 pixels and a separate array, leaving colour
 * untouched.
 */
#include "blocks/two_part_block.h"

namespace texcodec::blocks {

void ExtractAlphaFloat(const float* pixels, float* alpha) {
    for (int k = 0; k < 16; ++k) alpha[k] = pixels[4 * k + 3];
}

void ExtractAlpha(const uint32_t* pixels, uint8_t* alpha) {
    for (int k = 0; k < 16; ++k) alpha[k] = static_cast<uint8_t>(pixels[k] >> 24);
}

void ReplaceAlphaFloat(float* pixels, const float* alpha) {
    for (int k = 0; k < 16; ++k) pixels[4 * k + 3] = alpha[k];
}

void ReplaceAlpha(uint32_t* pixels, const uint8_t* alpha) {
    // The mask clears the old alpha first: 0x80 into 0xFF112233 gives 0x80112233.
    for (int k = 0; k < 16; ++k) pixels[k] = static_cast<uint32_t>(alpha[k]) << 24 | (pixels[k] & 0x00FFFFFFu);
}

}  // namespace texcodec::blocks
