#include "blocks/colour_block.h"

#include "blocks/block_bytes.h"
#include "buffers/sample_conversion.h"

namespace texcodec {
namespace blocks {
namespace {

constexpr float kInv3 = 0x1.555556p-2f;  // 0x3EAAAAAB, nearest float to 1/3

struct Rgb8 {
    uint32_t red, green, blue;
};

// Widening copies the top bits into the vacated low bits, as every decoder of
// the format does.
Rgb8 Expand565(uint32_t colour) {
    const uint32_t r5 = colour >> 11, g6 = (colour >> 5) & 63, b5 = colour & 31;
    return {(r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)};
}

uint32_t PackArgb(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return alpha << 24 | red << 16 | green << 8 | blue;
}

}  // namespace

void DecodeColourBlock(uint32_t* out, const uint8_t* block) {
    const uint32_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
    const uint32_t indices = LoadU32(block + 4);
    const Rgb8 e0 = Expand565(c0), e1 = Expand565(c1);
    uint32_t palette[4];
    palette[0] = PackArgb(255, e0.red, e0.green, e0.blue);
    palette[1] = PackArgb(255, e1.red, e1.green, e1.blue);
    if (c0 > c1) {
        palette[2] = PackArgb(255, (2 * e0.red + e1.red + 1) / 3, (2 * e0.green + e1.green + 1) / 3,
                              (2 * e0.blue + e1.blue + 1) / 3);
        palette[3] = PackArgb(255, (e0.red + 2 * e1.red + 1) / 3, (e0.green + 2 * e1.green + 1) / 3,
                              (e0.blue + 2 * e1.blue + 1) / 3);
    } else {
        // The midpoint carries no rounding term: 0 and 255 give 127.
        palette[2] = PackArgb(255, (e0.red + e1.red) / 2, (e0.green + e1.green) / 2, (e0.blue + e1.blue) / 2);
        palette[3] = 0;
    }
    for (int k = 0; k < 16; ++k) out[k] = palette[(indices >> (2 * k)) & 3];
}

void DecodeColourBlockFloat(float* out, const uint8_t* block) {
    const uint32_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
    const uint32_t indices = LoadU32(block + 4);
    const Rgb8 e0 = Expand565(c0), e1 = Expand565(c1);
    const float f0[3] = {static_cast<float>(e0.red) * kInv255, static_cast<float>(e0.green) * kInv255,
                         static_cast<float>(e0.blue) * kInv255};
    const float f1[3] = {static_cast<float>(e1.red) * kInv255, static_cast<float>(e1.green) * kInv255,
                         static_cast<float>(e1.blue) * kInv255};
    // The interpolated entries are computed on their own in double and then
    // rounded, not derived from the 8-bit palette.
    float palette[4][4];
    for (int c = 0; c < 3; ++c) {
        const double a = static_cast<double>(f0[c]), b = static_cast<double>(f1[c]);
        palette[0][c] = f0[c];
        palette[1][c] = f1[c];
        if (c0 > c1) {
            palette[2][c] = static_cast<float>((2.0 * a + b) * static_cast<double>(kInv3));
            palette[3][c] = static_cast<float>((a + 2.0 * b) * static_cast<double>(kInv3));
        } else {
            palette[2][c] = static_cast<float>((a + b) * 0.5);
            palette[3][c] = 0.0f;
        }
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 1.0f;
    palette[3][3] = c0 > c1 ? 1.0f : 0.0f;
    for (int k = 0; k < 16; ++k) {
        const float* entry = palette[(indices >> (2 * k)) & 3];
        for (int c = 0; c < 4; ++c) out[4 * k + c] = entry[c];
    }
}

}  // namespace blocks
}  // namespace texcodec
