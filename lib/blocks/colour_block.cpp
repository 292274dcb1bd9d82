/*
 * Converts between sixteen-pixel tiles and 8-byte two-endpoint colour blocks, in byte and float
 * forms. Encoding has two stages: a search from core/colour_search.h picks endpoints and a mode,
 * and WriteEndpoints puts them in the block's first four bytes. A finishing routine then reads
 * those bytes back, so the endpoints must be stored before it runs. Both pixel forms meet in
 * FinishWithColours, which settles endpoint order, picks the indices and rewrites the whole block.
 * The decoders build a four-entry palette whose mode follows from endpoint order alone.
 */
#include "blocks/colour_block.h"

#include <cstring>
#include <utility>

#include "blocks/block_bytes.h"
#include "core/colour_search.h"
#include "core/unit_scale.h"

namespace texcodec::blocks {
namespace {

constexpr float kInv3 = 0x1.555556p-2f;  // 0x3EAAAAAB, nearest float to 1/3

// Channels widened to 0..255 but held in 32 bits, so palette sums such as 2 * 255 + 255 + 1 cannot
// wrap.
struct Rgb8 {
    uint32_t red, green, blue;
};

// Widening copies the top bits into the vacated low bits, so 0 stays 0 and
// the largest field becomes 255.
Rgb8 Expand565(uint32_t colour) {
    const Colour565 f = UnpackColour565(colour);
    // A red field of 16 gives 128 | 4 = 132, and a green field of 32 gives 128 | 2 = 130.
    return {(f.red5 << 3) | (f.red5 >> 2), (f.green6 << 2) | (f.green6 >> 4), (f.blue5 << 3) | (f.blue5 >> 2)};
}

// Nothing is masked: an argument above 255 would spill into the channel above it.
uint32_t PackArgb(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// The values are whole numbers 0..255 by construction; the guard keeps a
// stray NaN from reaching an undefined conversion.
uint32_t EndpointByte(float v) {
    // Both tests are negated so that NaN, which fails every comparison, leaves here as 0. The cast
    // at the end truncates, so 254.9 gives 254.
    if (!(v > 0.0f)) return 0;
    if (!(v < 255.0f)) return 255;
    return static_cast<uint32_t>(v);
}

// Even slots of values hold the first endpoint and odd slots the second, in the order blue, green,
// red. The order of the two need not suit the mode yet, since FinishWithColours swaps them if
// necessary. Bytes 4..7 are left alone.
void WriteEndpoints(const EndpointSet& e, uint8_t* block) {
    const uint32_t c0 =
        PackColour565(EndpointByte(e.values[0]), EndpointByte(e.values[2]), EndpointByte(e.values[4]));
    const uint32_t c1 =
        PackColour565(EndpointByte(e.values[1]), EndpointByte(e.values[3]), EndpointByte(e.values[5]));
    block[0] = static_cast<uint8_t>(c0);
    block[1] = static_cast<uint8_t>(c0 >> 8);
    block[2] = static_cast<uint8_t>(c1);
    block[3] = static_cast<uint8_t>(c1 >> 8);
}

int ClampPixelCount(int pixelCount) { return pixelCount < 0 ? 0 : (pixelCount > 16 ? 16 : pixelCount); }

// points: sixteen colours, blue, green, red on the 0..255 scale.
float FinishWithColours(const float (*points)[3], uint8_t* block, int mode) {
    uint32_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
    // Equal fields stay as they are in either mode: every index is then 0, so
    // both readings of the block show the same colour.
    if (c0 != c1 && IsFourColourBlock(c0, c1) != (mode == 4)) std::swap(c0, c1);
    // Same slot order as WriteEndpoints reads. The low bits stay zero here: a red field of 31
    // enters as 248, not as the 255 that Expand565 gives.
    EndpointSet quantised;
    const uint32_t colours[2] = {c0, c1};
    for (int e = 0; e < 2; ++e) {
        const Colour565 f = UnpackColour565(colours[e]);
        quantised.values[0 + e] = static_cast<float>(f.blue5 * 8);
        quantised.values[2 + e] = static_cast<float>(f.green6 * 4);
        quantised.values[4 + e] = static_cast<float>(f.red5 * 8);
    }
    uint8_t codes[16];
    // The codes refer to the endpoints in their final order, so this must follow the swap. Any
    // mode other than 4 is matched with three colours.
    const float error = MatchQuantisedEndpoints(points, 16, quantised, mode == 4 ? 4 : 3, codes);
    // The endpoints are stored again with the indices because the swap may have changed their
    // order in the block.
    const uint64_t word = static_cast<uint64_t>(c0 | c1 << 16) | static_cast<uint64_t>(PackColourIndices(codes)) << 32;
    StoreU64(block, word);
    return error;
}

}  // namespace

void DecodeColourBlock(uint32_t* out, const uint8_t* block) {
    const uint32_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
    const uint32_t indices = LoadU32(block + 4);
    const Rgb8 e0 = Expand565(c0), e1 = Expand565(c1);
    uint32_t palette[4];
    palette[0] = PackArgb(255, e0.red, e0.green, e0.blue);
    palette[1] = PackArgb(255, e1.red, e1.green, e1.blue);
    if (IsFourColourBlock(c0, c1)) {
        // Adding 1 before dividing rounds to the nearest whole number: endpoints 255 and 0 give
        // 511 / 3 = 170 here and 256 / 3 = 85 for the next entry.
        palette[2] = PackArgb(255, (2 * e0.red + e1.red + 1) / 3, (2 * e0.green + e1.green + 1) / 3,
                              (2 * e0.blue + e1.blue + 1) / 3);
        palette[3] = PackArgb(255, (e0.red + 2 * e1.red + 1) / 3, (e0.green + 2 * e1.green + 1) / 3,
                              (e0.blue + 2 * e1.blue + 1) / 3);
    } else {
        // The midpoint carries no rounding term: 0 and 255 give 127.
        palette[2] = PackArgb(255, (e0.red + e1.red) / 2, (e0.green + e1.green) / 2, (e0.blue + e1.blue) / 2);
        // The alpha byte is 0 as well, so index 3 is transparent. Equal endpoints also come this
        // way, since four colours need colour0 strictly greater.
        palette[3] = 0;
    }
    for (int k = 0; k < 16; ++k) out[k] = palette[ColourIndex(indices, k)];
}

void DecodeColourBlockFloat(float* out, const uint8_t* block) {
    const uint32_t c0 = LoadU16(block), c1 = LoadU16(block + 2);
    const uint32_t indices = LoadU32(block + 4);
    const Rgb8 e0 = Expand565(c0), e1 = Expand565(c1);
    const bool fourColour = IsFourColourBlock(c0, c1);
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
        if (fourColour) {
            // kInv3 lies slightly above 1/3, but the product is rounded to float only once: with a
            // and b both 1 it is about 1.00000003 and becomes exactly 1. Working in float
            // throughout could change the last bits.
            palette[2][c] = static_cast<float>((2.0 * a + b) * static_cast<double>(kInv3));
            palette[3][c] = static_cast<float>((a + 2.0 * b) * static_cast<double>(kInv3));
        } else {
            palette[2][c] = static_cast<float>((a + b) * 0.5);
            palette[3][c] = 0.0f;
        }
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 1.0f;
    // Only index 3 changes its alpha with the mode; the other three entries are opaque in both.
    palette[3][3] = fourColour ? 1.0f : 0.0f;
    for (int k = 0; k < 16; ++k) {
        const float* entry = palette[ColourIndex(indices, k)];
        for (int c = 0; c < 4; ++c) out[4 * k + c] = entry[c];
    }
}

void CompressColourBlock(const uint32_t* pixels, uint8_t* block, int pixelCount, SearchWidth form,
                         uint8_t allowThreeColour) {
    const int count = ClampPixelCount(pixelCount);
    // Must come before the padding below, which reads pixels[0]. The zero block has equal
    // endpoints and index 0 throughout, so it decodes to opaque black.
    if (count == 0) {
        std::memset(block, 0, 8);
        return;
    }
    // The search sees only the real pixels. The padding added afterwards gets indices but has no
    // influence on the endpoints.
    const ColourEndpoints fit =
        SearchColourEndpoints(pixels, count, allowThreeColour != 0, form);
    WriteEndpoints(fit.endpoints, block);
    // A short tile repeats its first pixel, so every index is still defined.
    uint32_t tile[16];
    for (int k = 0; k < 16; ++k) tile[k] = pixels[k < count ? k : 0];
    FinishColourBlock(tile, block, fit.mode);
}

void CompressColourBlockFloat(float* pixels, uint8_t* block, int pixelCount, SearchWidth form,
                              uint8_t allowThreeColour) {
    const int count = ClampPixelCount(pixelCount);
    // Turns R, G, B, A into the blue-first order the search and the finishing step take. Encoding
    // the same buffer a second time would exchange the values back and so mix up red and blue.
    for (int k = 0; k < count; ++k) std::swap(pixels[4 * k], pixels[4 * k + 2]);
    if (count == 0) {
        std::memset(block, 0, 8);
        return;
    }
    const ColourEndpoints fit =
        SearchColourEndpointsFloat(pixels, count, allowThreeColour != 0, form);
    WriteEndpoints(fit.endpoints, block);
    // The scaled copy is local: the caller's pixels keep only the exchange.
    float tile[16][4];
    for (int k = 0; k < 16; ++k) {
        const float* p = pixels + 4 * (k < count ? k : 0);
        // The search took the pixels unscaled, while FinishColourBlockFloat compares them with
        // endpoints on the 0..255 scale.
        for (int c = 0; c < 3; ++c) tile[k][c] = p[c] * 255.0f;
        tile[k][3] = p[3];
    }
    FinishColourBlockFloat(&tile[0][0], block, fit.mode);
}

// Drops the fourth value of each pixel, so alpha has no part in the choice of indices or in the
// returned error.
float FinishColourBlockFloat(const float* pixels, uint8_t* block, int mode) {
    float points[16][3];
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) points[k][c] = pixels[4 * k + c];
    return FinishWithColours(points, block, mode);
}

float FinishColourBlock(const uint32_t* pixels, uint8_t* block, int mode) {
    float points[16][3];
    // Shifts of 0, 8 and 16 yield blue, green, red: 0xFF102030 becomes 48, 32, 16. Alpha is
    // dropped.
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) points[k][c] = static_cast<float>((pixels[k] >> (8 * c)) & 0xFF);
    return FinishWithColours(points, block, mode);
}

}  // namespace texcodec::blocks
