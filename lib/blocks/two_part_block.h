// Helpers for the 16-byte blocks (alpha block at bytes 0-7, colour block at
// 8-15): the alpha of a tile taken out before encoding and put back after
// decoding.
#pragma once

#include <cstddef>
#include <cstddef>
#include <cstdint>

#include "blocks/alpha_block.h"
#include "blocks/block_bytes.h"
#include "blocks/colour_block.h"

namespace texcodec::blocks {

void ExtractAlphaFloat(const float* pixels, float* alpha);
void ExtractAlpha(const uint32_t* pixels, uint8_t* alpha);
void ReplaceAlphaFloat(float* pixels, const float* alpha);
void ReplaceAlpha(uint32_t* pixels, const uint8_t* alpha);

// The 8-bit decodes of whole DXT3 and DXT5 blocks (alpha half over colour
// half, as the codecs' DecodeDxt3Block and DecodeDxt5Block give them) written
// straight into an image: tile row r goes to the four words at rows + r *
// pitch (any alignment).
// The colour half's words with their alpha byte replaced by alphaWord(k),
// the alpha half's value for pixel k already in bits 24-31.
template <class AlphaWord>
TEXCODEC_ALWAYS_INLINE void StoreTwoPartTile(uint8_t* rows, size_t pitch, const uint8_t* block, AlphaWord alphaWord) {
    uint32_t colours[4];
    BuildColourPalette(colours, block + 8);
    const uint32_t indices = LoadU32(block + 12);
    TEXCODEC_UNROLL
    for (int r = 0; r < 4; ++r)
        TEXCODEC_UNROLL
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * r + c;
            StoreWord(rows + r * pitch + 4 * c, (colours[(indices >> (2 * k)) & 3] & 0x00FFFFFFu) | alphaWord(k));
        }
}

TEXCODEC_ALWAYS_INLINE void DecodeDxt3BlockInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    const uint64_t alpha = LoadU64(block);
    StoreTwoPartTile(rows, pitch, block,
                     [alpha](int k) { return static_cast<uint32_t>((alpha >> (4 * k)) & 15) * 17 << 24; });
}

TEXCODEC_ALWAYS_INLINE void DecodeDxt5BlockInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    uint32_t alphas[8];
    BuildAlphaPaletteWords(alphas, block, 24);
    const uint64_t alpha = InterpolatedAlphaIndices(block);
    StoreTwoPartTile(rows, pitch, block, [&alphas, alpha](int k) { return alphas[(alpha >> (3 * k)) & 7]; });
}

}  // namespace texcodec::blocks
