// Runs of whole tiles decoded into 8-bit images eight pixels at
// a time (AVX2), for processors that have it: the same words as the
// byte-shuffle rows of tile_rows_ssse3.h, which serve the others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace texcodec::blocks {

// True when the processor runs the routines below.
bool HasWideLanes();

// As DecodeTwoChannelTileRow and DecodeDxt5TwoChannelTileRow.
void DecodeTwoChannelTileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count,
                                 uint32_t redOffset);
void DecodeDxt5TwoChannelTileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);
// As DecodeColourTileRow, DecodeDxt3TileRow and DecodeDxt5TileRow.
void DecodeColourTileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);
void DecodeDxt3TileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);
void DecodeDxt5TileRowWide(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);

}  // namespace texcodec::blocks
