// The block routines of the table's rows (format_row.h), in the signatures a
// row takes: the DXT1, DXT3 and DXT5 tiles over the block layer's colour and
// alpha halves, and the channel formats, which store red (and green) as
// interpolated alpha halves and rebuild blue on decoding as the third
// component of a unit vector whose x and y are red and green mapped to -1..1.
// Also the routines of the channel moves (format_row.h), and the channel
// formats' tile decoders for decoding straight into an image
// (direct_decode.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/alpha_block.h"
#include "blocks/bc7_block.h"
#include "blocks/block_bytes.h"
#include "blocks/colour_block.h"
#include "codecs/format_row.h"

namespace texcodec {

// DXT1: one colour block; a tile may take the palette whose fourth entry is
// transparent black.
void EncodeDxt1Tile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block);
void EncodeDxt1TileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block);

// DXT3 and DXT5: the alpha half (explicit 4-bit values, or interpolated) at
// bytes 0-7 over a four-colour colour half at bytes 8-15. Alpha is taken
// before the colour half is encoded: the float colour encoder exchanges red
// and blue of the tile in place.
void EncodeDxt3Tile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block);
void EncodeDxt3TileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block);
void EncodeDxt5Tile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block);
void EncodeDxt5TileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block);
void DecodeDxt3Tile(uint32_t* pixels, const uint8_t* block);
void DecodeDxt3TileFloat(float* pixels, const uint8_t* block);
void DecodeDxt5Tile(uint32_t* pixels, const uint8_t* block);
void DecodeDxt5TileFloat(float* pixels, const uint8_t* block);

// Single channel: red as one interpolated block; decodes the value into all
// four channels.
void EncodeSingleChannelTile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block);
void EncodeSingleChannelTileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block);
void DecodeSingleChannelTile(uint32_t* pixels, const uint8_t* block);
void DecodeSingleChannelTileFloat(float* pixels, const uint8_t* block);

// Two channels: red and green as two interpolated halves, red at byte
// kRedOffset (0 or 8) and green at the other; decoded blue rebuilt, alpha 0.
template <uint32_t kRedOffset>
void EncodeTwoChannelTile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block);
template <uint32_t kRedOffset>
void EncodeTwoChannelTileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block);
template <uint32_t kRedOffset>
void DecodeTwoChannelTile(uint32_t* pixels, const uint8_t* block);
template <uint32_t kRedOffset>
void DecodeTwoChannelTileFloat(float* pixels, const uint8_t* block);

// Runs of tiles (EncodeRun8) at levels 1 to 4: the colour and interpolated
// halves of every tile of the run through the level searches' several-tile
// entry points; DXT1 with one-bit alpha and DXT3's explicit alpha tile by
// tile.
void EncodeDxt1Run(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks);
void EncodeDxt3Run(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks);
void EncodeDxt5Run(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks);
void EncodeSingleChannelRun(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks);
template <uint32_t kRedOffset>
void EncodeTwoChannelRun(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks);
// BC7 tile after tile, as its tile encoder (float tiles keep the tile path).
void EncodeBc7Run(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks);

// The float runs (at most kRunTiles tiles, as BlockCodec hands them): every
// sample narrowed by blocks::LevelByte, as the level searches narrow float
// tiles, then the 8-bit run. DXT3 takes its explicit alpha from the floats by
// its own rule, as its float tile encoder does.
void NarrowToWords(const float* tiles, int count, uint32_t* words);
template <EncodeRun8 kRun>
void NarrowedRun(const EncodeSettings& settings, float* tiles, int count, uint8_t* blocks) {
    uint32_t words[16 * kRunTiles];
    NarrowToWords(tiles, count, words);
    kRun(settings, words, count, blocks);
}
void EncodeDxt3RunFloat(const EncodeSettings& settings, float* tiles, int count, uint8_t* blocks);

// BC7: the tile's bytes, R, G, B, A, to the eight-mode encoder at the
// settings' level (level 0 is the encoder's default level). Float and 16-bit
// sources (which reach the encoder as float tiles) are narrowed by the
// library's byte rule with clamping, blocks::LevelByte: each sample clamped to
// 0..1 (NaN to 0), then x * 255 + 0.5 truncated. Decoding gives the block's
// bytes as words, and in float each byte x kInv255.
void EncodeBc7Tile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block);
void EncodeBc7TileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block);
void DecodeBc7Tile(uint32_t* pixels, const uint8_t* block);
void DecodeBc7TileFloat(float* pixels, const uint8_t* block);

// The 8-bit decoder straight into four image rows of words 0xAARRGGBB.
TEXCODEC_ALWAYS_INLINE void DecodeBc7Into(uint8_t* rows, size_t pitch, const uint8_t* block) {
    uint8_t bgra[64];
    blocks::DecodeBc7BlockBgra(block, bgra);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) blocks::StoreWord(rows + r * pitch + 4 * c, blocks::LoadU32(bgra + 16 * r + 4 * c));
}

// The rebuilt blue of stored red and green: 128 + 127 sqrt(1 - x^2 - y^2)
// truncated (x^2 + y^2 taken as at most 1), and in float (sqrt(1 - d) + 1) / 2
// with d = x^2 + y^2 not less than 1 (NaN included) taken as 1.
uint8_t RebuiltBlue(uint8_t red, uint8_t green);
float RebuiltBlueFloat(float red, float green);
// RebuiltBlue of every pair, indexed red << 8 | green, made once in the
// library's own floating-point environment whatever the first caller's.
const uint8_t* RebuiltBlueTable();

// Bit offset of channel R, G, B, A in a word 0xAARRGGBB.
inline constexpr uint32_t kChannelShift[4] = {16, 8, 0, 24};

// Byte kFrom of a word (R 0 .. A 3) moved to bit kTo; 0 for an emptied channel.
template <int kFrom, uint32_t kTo>
TEXCODEC_ALWAYS_INLINE uint32_t MovedByte(uint32_t word) {
    if constexpr (kFrom < 0) {
        static_cast<void>(word);
        return 0;
    } else {
        return (word >> kChannelShift[kFrom] & 0xFF) << kTo;
    }
}

template <int kFrom>
TEXCODEC_ALWAYS_INLINE float MovedSample(const float* pixel) {
    if constexpr (kFrom < 0) {
        static_cast<void>(pixel);
        return 0.0f;
    } else {
        return pixel[kFrom];
    }
}

template <const ChannelMoves& kMoves>
void MoveChannelsIn(uint32_t* pixels) {
    for (int k = 0; k < 16; ++k) {
        const uint32_t word = pixels[k];
        pixels[k] = MovedByte<kMoves.encoded[0], 16>(word) | MovedByte<kMoves.encoded[1], 8>(word) |
                    MovedByte<kMoves.encoded[2], 0>(word) | MovedByte<kMoves.encoded[3], 24>(word);
    }
}

template <const ChannelMoves& kMoves>
void MoveChannelsInFloat(float* pixels) {
    for (int k = 0; k < 16; ++k) {
        float* pixel = pixels + 4 * k;
        const float source[4] = {pixel[0], pixel[1], pixel[2], pixel[3]};
        pixel[0] = MovedSample<kMoves.encoded[0]>(source);
        pixel[1] = MovedSample<kMoves.encoded[1]>(source);
        pixel[2] = MovedSample<kMoves.encoded[2]>(source);
        pixel[3] = MovedSample<kMoves.encoded[3]>(source);
    }
}

template <const ChannelMoves& kMoves>
void MoveChannelsOut(uint32_t* pixels) {
    constexpr bool kRebuilt = kMoves.decoded[2] == kRebuiltBlue;
    const uint8_t* blue = kRebuilt ? RebuiltBlueTable() : nullptr;
    for (int k = 0; k < 16; ++k) {
        const uint32_t word = pixels[k];
        uint32_t moved = 0xFF000000u | MovedByte<kMoves.decoded[0], 16>(word) | MovedByte<kMoves.decoded[1], 8>(word) |
                         MovedByte<kMoves.decoded[2], 0>(word);
        if constexpr (kRebuilt) moved |= blue[moved >> 8 & 0xFFFF];
        pixels[k] = moved;
    }
}

template <const ChannelMoves& kMoves>
void MoveChannelsOutFloat(float* pixels) {
    for (int k = 0; k < 16; ++k) {
        float* pixel = pixels + 4 * k;
        const float source[4] = {pixel[0], pixel[1], pixel[2], pixel[3]};
        pixel[0] = MovedSample<kMoves.decoded[0]>(source);
        pixel[1] = MovedSample<kMoves.decoded[1]>(source);
        pixel[2] = MovedSample<kMoves.decoded[2]>(source);
        if constexpr (kMoves.decoded[2] == kRebuiltBlue) pixel[2] = RebuiltBlueFloat(pixel[0], pixel[1]);
        pixel[3] = 1.0f;
    }
}

// The routines of one entry of a swizzle table.
template <const ChannelMoves& kMoves>
constexpr ChannelMoveRoutines MovesOf() {
    return {MoveChannelsIn<kMoves>, MoveChannelsInFloat<kMoves>, MoveChannelsOut<kMoves>,
            MoveChannelsOutFloat<kMoves>};
}

TEXCODEC_ALWAYS_INLINE void DecodeSingleChannelInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    uint32_t words[8];
    blocks::BuildAlphaPaletteWords(words, block, 0, true);
    const uint64_t indices = blocks::InterpolatedAlphaIndices(block);
    TEXCODEC_UNROLL
    for (int r = 0; r < 4; ++r)
        TEXCODEC_UNROLL
        for (int c = 0; c < 4; ++c)
            blocks::StoreWord(rows + r * pitch + 4 * c, words[(indices >> (3 * (4 * r + c))) & 7]);
}

template <uint32_t kRedOffset>
TEXCODEC_ALWAYS_INLINE void DecodeTwoChannelInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    const uint8_t* redHalf = block + kRedOffset;
    const uint8_t* greenHalf = block + (8 - kRedOffset);
    const uint8_t* blue = RebuiltBlueTable();
    uint32_t reds[8], greens[8];
    blocks::BuildAlphaPaletteWords(reds, redHalf, 16);
    blocks::BuildAlphaPaletteWords(greens, greenHalf, 8);
    const uint64_t redIndices = blocks::InterpolatedAlphaIndices(redHalf);
    const uint64_t greenIndices = blocks::InterpolatedAlphaIndices(greenHalf);
    TEXCODEC_UNROLL
    for (int r = 0; r < 4; ++r)
        TEXCODEC_UNROLL
        for (int c = 0; c < 4; ++c) {
            const int shift = 3 * (4 * r + c);
            const uint32_t pair = reds[(redIndices >> shift) & 7] | greens[(greenIndices >> shift) & 7];
            blocks::StoreWord(rows + r * pitch + 4 * c, pair | blue[pair >> 8]);
        }
}

// The DXT5 block of the two-channel DXT5 format: red from the alpha half,
// green from the colour half, blue rebuilt, opaque.
TEXCODEC_ALWAYS_INLINE void DecodeDxt5TwoChannelInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    const uint8_t* blue = RebuiltBlueTable();
    uint32_t reds[8], colours[4];
    blocks::BuildAlphaPaletteWords(reds, block, 16);
    blocks::BuildColourPalette(colours, block + 8);
    for (uint32_t& colour : colours) colour &= 0x0000FF00u;
    const uint64_t redIndices = blocks::InterpolatedAlphaIndices(block);
    const uint32_t colourIndices = blocks::LoadU32(block + 12);
    TEXCODEC_UNROLL
    for (int r = 0; r < 4; ++r)
        TEXCODEC_UNROLL
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * r + c;
            const uint32_t pair = reds[(redIndices >> (3 * k)) & 7] | colours[(colourIndices >> (2 * k)) & 3];
            blocks::StoreWord(rows + r * pitch + 4 * c, 0xFF000000u | pair | blue[pair >> 8]);
        }
}

}  // namespace texcodec
