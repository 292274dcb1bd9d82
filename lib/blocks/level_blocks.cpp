// Packing of the level searches into colour and interpolated blocks, and the
// one-bit-alpha colour block.
#include "blocks/level_blocks.h"

#include <cstring>
#include <utility>

#include "blocks/alpha_block.h"
#include "blocks/block_bytes.h"
#include "blocks/colour_block.h"
#include "buffers/sample_conversion.h"
#include "core/colour_search.h"
#include "core/int16x8.h"
#include "core/level_alpha.h"
#include "core/level_colour.h"

namespace texcodec {
namespace blocks {
namespace {

// Tiles handed to the colour search at once.
constexpr int kBatch = 16;
// Tiles handed to the single-channel search at once (a codec's run).
constexpr int kAlphaBatch = 64;

// Stores the fields as the search left them. Unlike FinishWithColours it does not reorder the
// endpoints, so colour0 and colour1 must already stand in the order that gives the mode the
// indices were chosen for.
void PackColourBlock(const ColourLevelBlock& fields, uint8_t* block) {
    const uint64_t word = static_cast<uint64_t>(fields.colour0 | fields.colour1 << 16) |
                          static_cast<uint64_t>(fields.indices) << 32;
    StoreU64(block, word);
}

// Reorders R, G, B, A floats into a 0xAARRGGBB word, so that float tiles can go through the same
// level searches as byte tiles.
uint32_t FloatPixelWord(const float* p) {
    return static_cast<uint32_t>(LevelByte(p[3])) << 24 | static_cast<uint32_t>(LevelByte(p[0])) << 16 |
           static_cast<uint32_t>(LevelByte(p[1])) << 8 | LevelByte(p[2]);
}

// Takes values already on the 0..255 scale and truncates them, whereas LevelByte starts from 0..1.
// NaN fails the first test and gives 0.
uint32_t EndpointByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (!(v < 255.0f)) return 255;
    return static_cast<uint32_t>(v);
}

// The default search's endpoints (block bytes 0..3), as the colour encoder
// writes them.
void WriteEndpoints(const EndpointSet& e, uint8_t* block) {
    const uint32_t c0 = PackColour565(EndpointByte(e.values[0]), EndpointByte(e.values[2]), EndpointByte(e.values[4]));
    const uint32_t c1 = PackColour565(EndpointByte(e.values[1]), EndpointByte(e.values[3]), EndpointByte(e.values[5]));
    const uint64_t word = static_cast<uint64_t>(c0 | c1 << 16);
    // Stores all eight bytes, which clears the index word too, so this must run before the indices
    // are written.
    StoreU64(block, word);
}

// Transparent black over the whole tile.
void StoreTransparent(uint8_t* block) { StoreU64(block, uint64_t{0xFFFFFFFF} << 32); }

// The codes of the texels in left (bit k for texel k) set to 3.
void MarkTransparent(uint8_t* block, uint32_t left) {
    // Code 3 has both bits set, so OR replaces whatever code was there: texel 5 sets bits 10 and
    // 11, the mask 0xC00. The block must already be in three-colour order, because in a
    // four-colour block code 3 is an opaque colour.
    uint32_t indices = LoadU32(block + 4);
    for (int k = 0; k < 16; ++k)
        if (left >> k & 1) indices |= 3u << (2 * k);
    for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

}  // namespace

uint8_t LevelByte(float v) {
    // NaN fails v > 0 and becomes 0; infinities end at 0 or 1. The order of the comparisons
    // matters for this.
    const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return FloatToByte(static_cast<double>(clamped));
}

void CompressColourBlocksLevel(const uint32_t* pixels, int tiles, uint8_t* blocks, size_t stride, int level,
                               bool threeColour, bool punchThrough) {
    ColourLevelBlock fields[kBatch];
    // Works in runs that fit the fields array: 40 tiles go as 16, 16 and 8. A tile count of 0 or
    // less writes nothing.
    for (int t = 0; t < tiles; t += kBatch) {
        const int n = tiles - t < kBatch ? tiles - t : kBatch;
        FindColourBlocksLevel(pixels + 16 * t, n, level, threeColour, punchThrough, fields);
        // Only eight bytes are written at each stride step, so with a stride of 16 the other half
        // of each block is preserved.
        for (int i = 0; i < n; ++i) PackColourBlock(fields[i], blocks + (t + i) * stride);
    }
}

void CompressColourBlockLevel(const uint32_t* pixels16, uint8_t* block8, int level, bool threeColour) {
    CompressColourBlocksLevel(pixels16, 1, block8, 8, level, threeColour, false);
}

void CompressColourBlockLevelFloat(const float* pixels16, uint8_t* block8, int level, bool threeColour) {
    uint32_t words[16];
    for (int k = 0; k < 16; ++k) words[k] = FloatPixelWord(pixels16 + 4 * k);
    CompressColourBlockLevel(words, block8, level, threeColour);
}

void CompressPunchThroughBlock(const uint32_t* pixels16, uint8_t* block8, int level, SearchWidth form) {
    // Any level other than 0 goes to the level search, negative ones included. Three-colour mode
    // has to be allowed there, as it alone has a transparent entry.
    if (level != 0) {
        CompressColourBlocksLevel(pixels16, 1, block8, 8, level, true, true);
        return;
    }
    // kept is packed without gaps for the search, while left remembers the original positions of
    // the transparent texels, one bit each.
    uint32_t kept[16];
    uint32_t left = 0;
    int count = 0;
    for (int k = 0; k < 16; ++k) {
        // An alpha of 128 is kept and 127 is left out.
        if ((pixels16[k] >> 24) >= 128) kept[count++] = pixels16[k];
        else left |= 1u << k;
    }
    // Has to be caught before the search, which would otherwise get no texels. The stored block
    // has two zero endpoints, hence three-colour mode, and code 3 everywhere.
    if (count == 0) {
        StoreTransparent(block8);
        return;
    }
    // With nothing to mark, the tile is not forced into three colours and the encoder may choose
    // either mode.
    if (left == 0) {
        CompressColourBlock(pixels16, block8, 16, form, 1);
        return;
    }
    // Searching the kept texels alone stops the colours hidden under transparent ones from pulling
    // the endpoints.
    const ColourEndpoints fit = SearchColourEndpoints(kept, count, true, form);
    WriteEndpoints(fit.endpoints, block8);
    // Whatever mode the search chose, the block is finished in three colours
    // (its codes for the left texels are then replaced).
    FinishColourBlock(pixels16, block8, 3);
    // Must come last: FinishColourBlock rewrites the whole block and gives the left texels
    // ordinary codes. Its mode 3 also puts the endpoints in the order that makes code 3
    // transparent.
    MarkTransparent(block8, left);
}

void CompressPunchThroughBlockFloat(const float* pixels16, uint8_t* block8, int level, SearchWidth form) {
    if (level != 0) {
        uint32_t words[16];
        for (int k = 0; k < 16; ++k) words[k] = FloatPixelWord(pixels16 + 4 * k);
        CompressColourBlocksLevel(words, 1, block8, 8, level, true, true);
        return;
    }
    float kept[16][4];
    uint32_t left = 0;
    int count = 0;
    for (int k = 0; k < 16; ++k) {
        const float* p = pixels16 + 4 * k;
        // Tests the narrowed byte rather than the float, so the choice agrees with the byte
        // version: 0.5 narrows to 128 and is kept.
        if (LevelByte(p[3]) >= 128) {
            // Blue, green, red, alpha, as the float search takes them.
            kept[count][0] = p[2];
            kept[count][1] = p[1];
            kept[count][2] = p[0];
            kept[count][3] = p[3];
            ++count;
        } else {
            left |= 1u << k;
        }
    }
    if (count == 0) {
        StoreTransparent(block8);
        return;
    }
    if (left == 0) {
        // CompressColourBlockFloat exchanges red and blue in the buffer it is given, so it gets a
        // copy and the caller's pixels stay unchanged.
        float copy[64];
        std::memcpy(copy, pixels16, sizeof copy);
        CompressColourBlockFloat(copy, block8, 16, form, 1);
        return;
    }
    const ColourEndpoints fit = SearchColourEndpointsFloat(&kept[0][0], count, true, form);
    WriteEndpoints(fit.endpoints, block8);
    float scaled[16][4];
    // All sixteen texels are laid out again in their own positions, because index k must belong to
    // texel k and kept has closed its gaps. Red and blue are exchanged and the scale becomes
    // 0..255, as FinishColourBlockFloat expects.
    for (int k = 0; k < 16; ++k) {
        const float* p = pixels16 + 4 * k;
        scaled[k][0] = p[2] * 255.0f;
        scaled[k][1] = p[1] * 255.0f;
        scaled[k][2] = p[0] * 255.0f;
        scaled[k][3] = p[3];
    }
    FinishColourBlockFloat(&scaled[0][0], block8, 3);
    MarkTransparent(block8, left);
}

void CompressAlphaBlocksLevel(const uint8_t* values, int tiles, uint8_t* blocks, size_t stride, int level) {
    // The layout of PackInterpolatedAlpha: alpha0, alpha1, then the indices
    // from bit 16, texel k at 16 + 3k; the word is stored whole (the host is
    // little-endian, buffers/little_endian.h).
    uint64_t words[kAlphaBatch];
    for (int t = 0; t < tiles; t += kAlphaBatch) {
        const int n = tiles - t < kAlphaBatch ? tiles - t : kAlphaBatch;
        FindAlphaBlockWordsLevel(values + 16 * t, n, level, words);
        // memcpy lets a block start at any alignment, and bytes between blocks are not touched.
        for (int i = 0; i < n; ++i) std::memcpy(blocks + (t + i) * stride, &words[i], sizeof words[i]);
    }
}

void CompressChannelBlocksLevel(const uint32_t* pixels, int tiles, int shift, uint8_t* blocks, size_t stride,
                                int level) {
    // Room for one run of 64 tiles, 1024 bytes. Using the same run length as
    // CompressAlphaBlocksLevel means each call below makes a single pass through its loop.
    uint8_t values[16 * kAlphaBatch];
    for (int t = 0; t < tiles; t += kAlphaBatch) {
        const int n = tiles - t < kAlphaBatch ? tiles - t : kAlphaBatch;
        for (int i = 0; i < n; ++i) lanes::Bytes16::LoadChannel(pixels + 16 * (t + i), shift).Store(values + 16 * i);
        // Blocks are offset by the tiles already done, since the callee counts its own tiles from
        // 0.
        CompressAlphaBlocksLevel(values, n, blocks + t * stride, stride, level);
    }
}

void CompressAlphaBlockLevel(const uint8_t* values16, uint8_t* block8, int level) {
    CompressAlphaBlocksLevel(values16, 1, block8, 8, level);
}

void CompressAlphaBlockLevelFloat(const float* values16, uint8_t* block8, int level) {
    uint8_t bytes[16];
    // Narrowing first makes the result identical to encoding the same values as bytes.
    for (int k = 0; k < 16; ++k) bytes[k] = LevelByte(values16[k]);
    CompressAlphaBlockLevel(bytes, block8, level);
}

}  // namespace blocks
}  // namespace texcodec
