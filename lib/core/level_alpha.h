// The single-channel searches of the levels: sixteen 8-bit values to the
// fields of one interpolated block (two endpoints in block order, sixteen
// 3-bit indices), beside the default search (FindAlphaBlock), which stays as
// it is. All integer code: every level gives the same fields on every build
// and processor.
//
// Levels, from fastest upward (the default search is level 0):
//   1  the lowest and highest value as the ends of the eight-value mode,
//      each value the level its position rounds to (threshold counts, no
//      division).
//   2  level 1, then one least-squares pass for those levels (each value's
//      level is its weight toward the high end) and the levels again for
//      the solved pair, where it is a pair of the eight-value mode; on a
//      tile with 0 or 255 and other values, the six-value mode over the
//      others (each value on its nearest entry) where it is lower in error.
//   3  candidates: level 1's ends with every value on its nearest decoded
//      entry, the same ends after one least-squares pass, and the six-value
//      mode over the values other than 0 and 255 (which that mode shows
//      exactly); the best of each mode refined on its own (moves of one to
//      four steps on one end, or one step on both, the best strict
//      improvement of the exact error taken, at most 32 rounds), the lower
//      of the two kept.
//   4  as 3 with the default search's block among the candidates, so the
//      result is never worse than the default's, tile for tile.
// Levels 1 and 2 run on integer lanes: two tiles a register (bytes32.h:
// AVX2, or plain arrays on the portable build) where the eight-lane
// instances run, else a tile at a time on int16x8.h (SSE2 registers or plain
// arrays); the same whole numbers and the same blocks either way. Levels 3
// and 4 measure their refinement moves two a register on the two-tile lanes
// where those run, else one at a time on int16x8.h: the same errors.
// Error is the squared difference between a value and what a decoder shows
// for it (an equal pair of ends shows that value whatever the indices say),
// summed over the tile.
#pragma once

#include <cstdint>

namespace texcodec {

constexpr int kAlphaLevelFastest = 1;
constexpr int kAlphaLevelTop = 4;

// An interpolated block's fields: the endpoints in block order (alpha0 >
// alpha1 for eight values) and the sixteen 3-bit indices, texel k's at bits
// 3k..3k+2 of indices.
struct AlphaLevelBlock {
    uint8_t endpoints[2];
    uint64_t indices;
};

// values: tiles x 16 bytes, a tile's values in row order; level
// 1..kAlphaLevelTop (others are clamped into the range). out: each tile's
// block.
void FindAlphaBlocksLevel(const uint8_t* values, int tiles, int level, AlphaLevelBlock* out);

// The same blocks as 64-bit words, the interpolated block's layout: alpha0
// in bits 0-7, alpha1 in bits 8-15, texel k's index at bits 16 + 3k.
void FindAlphaBlockWordsLevel(const uint8_t* values, int tiles, int level, uint64_t* words);

// The exact error of a block for the sixteen values.
uint32_t AlphaLevelBlockError(const uint8_t* values16, const AlphaLevelBlock& block);

}  // namespace texcodec
