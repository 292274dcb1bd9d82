// Blocks of the eight-mode 16-byte format (BC7): decoding, packing the fields
// the search chooses, and compressing one tile.
//
// Block bit n is bit n % 8 of byte n / 8; the mode is the number of zero bits
// below the lowest set bit of byte 0. A first byte of 0 is the reserved
// encoding: both decoders give every texel (0, 0, 0, 0), transparent black,
// which is what the common desktop hardware returns for it (the format also
// allows alpha 255 there, which some readers give).
//
// Texels are 4 bytes each, texel k (column k % 4 of row k / 4) at
// texels[4k..4k+3]: R, G, B, A, or with the Bgra forms B, G, R, A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bc7_search.h"

namespace texcodec {
namespace blocks {

constexpr int kBc7BlockBytes = 16;

// Read straight from the bit layout, field by field: the definition the fast
// decoder is held to.
void DecodeBc7BlockReference(const uint8_t* block, uint8_t* texels);

// The same texels, by mode-specific code over two 64-bit words.
void DecodeBc7Block(const uint8_t* block, uint8_t* texels);
void DecodeBc7BlockBgra(const uint8_t* block, uint8_t* texels);

// count tiles side by side (blocks at 16-byte steps) as B, G, R, A texels
// into 4 rows pitch bytes apart, tile t at rows + 16 t: the texels of
// DecodeBc7BlockBgra, stored straight to the image.
void DecodeBc7TileRowBgra(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);
// The same three with AVX2 (bc7_decode_avx2.cpp), run only where
// HasWideLanes() (tile_rows_avx2.h) says so; builds without eight lanes hold
// empty ones. DecodeBc7Block and DecodeBc7BlockBgra take theirs there.
void DecodeBc7BlockWide(const uint8_t* block, uint8_t* texels);
void DecodeBc7BlockBgraWide(const uint8_t* block, uint8_t* texels);
void DecodeBc7TileRowBgraWide(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count);

// Packs fields into 16 bytes. Stored values and indices are taken modulo
// their field widths; a subset whose anchor index has its top bit set has
// its endpoints (and per-endpoint p-bits) swapped and its indices flipped,
// which decodes to the same texels.
void PackBc7Block(const Bc7Fields& fields, uint8_t* block);

// One tile (texel k at rgba[4k..4k+3], R, G, B, A) to 16 bytes at level
// (kBc7FastestLevel..kBc7BestLevel; anything else is kBc7DefaultLevel). The
// block keeps the alpha rule of bc7_search.h: every decoded texel is checked
// (on an opaque tile, fields whose alpha endpoints all decode to 255 are
// checked as they stand) and SafeBc7 replaces a block that would break it.
void CompressBc7Block(const uint8_t* rgba, int level, uint8_t* block);

}  // namespace blocks
}  // namespace texcodec
