// Mipmap chains: the integer box of 8-bit data (today's chain, bit for bit)
// and the float chain behind every other choice of MipOptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "texcodec_assets.h"

namespace texcodec::assets {

// MipOptions with defaults filled in and checked: alpha never
// MipAlphaDefault, levelCount never 0.
struct MipPlan {
    int32_t filter = MipFilterBox;
    bool srgb = false;
    int32_t alpha = MipAlphaSeparate;
    bool normalMap = false;
    float alphaCutoff = 0.0f;
    int32_t edge = MipEdgeClamp;
    uint32_t levelCount = 0;
};

// The next level of 8-bit ARGB pixels (width x height words, rows pitch
// bytes apart) into out (packed): max(1, w / 2) x max(1, h / 2). Destination pixel (x, y) covers source
// columns 2x and 2x + 1 and rows 2y and 2y + 1; an odd last column (row)
// joins the last destination column (row), which then averages three; a size
// of 1 stays 1. Each channel is (sum + n / 2) / n over the n covered pixels.
// Shared with the tools' streaming chain (tools/common/mipmaps.cpp).
void DownsampleBox8(const uint8_t* source, size_t pitch, uint32_t width, uint32_t height, uint32_t* out);

// True when the plan is the integer box chain for this sample format.
bool IsIntegerBoxChain(const MipPlan& plan, int32_t format);

// Fills levels (already checked against the source and the plan). Returns an
// AssetsResult: AssetsOk, AssetsOutOfMemory, or AssetsBadSource for a float
// source holding a NaN or an infinity.
int32_t BuildChain(const Texture& source, const MipPlan& plan, Texture* levels);

}  // namespace texcodec::assets
