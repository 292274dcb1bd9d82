// Runs of whole tiles decoded into 8-bit images with byte shuffles (SSSE3),
// for processors that have them: the same words as the tile decoders of
// colour_block.h, two_part_block.h and the channel codecs, with the palette
// lookups done four pixels at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace texcodec::blocks {

// True when the processor runs the routines below.
bool HasByteShuffles();

// count tiles side by side: tile i's block at blocks + i * block size, its
// pixels at rows + 16 * i, rows pitch bytes apart; every tile lies wholly
// inside the image.
using DecodeTileRow = void (*)(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);

// A two-channel row decoder (red at redOffset) as a DecodeTileRow for one
// layout.
using DecodeTwoChannelTileRows = void (*)(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count,
                                          uint32_t redOffset);
template <DecodeTwoChannelTileRows kDecode, uint32_t kRedOffset>
void RedAt(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count) {
    kDecode(rows, pitch, blocks, count, kRedOffset);
}

void DecodeColourTileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);
void DecodeDxt3TileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);
void DecodeDxt5TileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);
// Two interpolated halves (red at redOffset, green at the other 8 bytes),
// blue rebuilt from the two bytes as the channel codecs rebuild it, alpha 0.
void DecodeTwoChannelTileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count,
                             uint32_t redOffset);
// Red from the alpha half, green from the colour half, blue rebuilt, opaque.
void DecodeDxt5TwoChannelTileRow(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);

}  // namespace texcodec::blocks
