// The search levels at the block level: colour blocks (DXT1, and the colour
// half of DXT3 and DXT5), interpolated single-channel blocks (the DXT5 alpha
// half, the single-channel format, each half of the two-channel formats),
// and colour blocks with one-bit alpha, all packed from the searches in
// core/level_colour.h and core/level_alpha.h (which describe each level).
//
// Level numbering, one scale for every block kind (what each level does is
// written beside its search):
//   0  the default search (the existing encoders; here only for one-bit
//      alpha, which has no other home).
//   1  fastest: one least-squares fit on the principal axis for colour, the
//      range's ends for a single channel. Below the default in quality.
//   2  colour: refitted to the decoded palette, three-colour where it wins,
//      the tiles of larger error refined once;
//      single channel: the range's ends after one least-squares pass, the
//      six-value mode where 0 or 255 sit among other values (below the
//      default, many times faster).
//   3  colour: level 2 with neighbour refinement; single channel: candidates
//      of both modes, each refined (at or above the default's quality on the
//      shared images).
//   4  the top: the default search's result among the starts and the best
//      refined until nothing improves, never worse than level 0 on any tile
//      by the exact error.
// Levels outside 1..4 are clamped into the range by the routines below.
// Like the four-wide default search, the lane code rounds through the
// processor's conversion: callers run under round-to-nearest, which
// ConvertTexture sets on entry (and which is the default).
//
// Float sources hold values nominally 0..1: each is clamped to 0..1 (NaN to
// 0) and narrowed by the library's byte rule (x * 255 + 0.5 truncated), then
// encoded as the byte source would be. Float pixels are R, G, B, A, as the
// float colour encoder takes them; they are not changed.
//
// One-bit alpha: texels whose alpha is below 128 (the byte, or the float
// narrowed as above) take the transparent entry of a three-colour block and
// the colour search fits only the others; a tile with no such texel is a
// plain colour block of the level, a tile of nothing else is transparent
// black throughout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/search_width.h"

namespace texcodec {
namespace blocks {

constexpr int kBlockLevelFastest = 1;
constexpr int kBlockLevelTop = 4;

// pixels16: sixteen words 0xAARRGGBB, row order; all 8 bytes written.
// threeColour allows the three-colour mode where it is lower in error.
void CompressColourBlockLevel(const uint32_t* pixels16, uint8_t* block8, int level, bool threeColour);
// tiles x 16 words to tiles blocks, block t at blocks + t * stride (8 for
// DXT1, 16 with blocks pointing at byte 8 for the colour half of DXT3 and
// DXT5). Several tiles a call let the fast levels fill every lane.
void CompressColourBlocksLevel(const uint32_t* pixels, int tiles, uint8_t* blocks, size_t stride, int level,
                               bool threeColour, bool punchThrough);
// pixels16: sixteen groups of R, G, B, A floats.
void CompressColourBlockLevelFloat(const float* pixels16, uint8_t* block8, int level, bool threeColour);

// One-bit alpha. Level 0 runs the default search (of the given form) on the
// kept texels and finishes the block in the three-colour mode; levels 1..4
// are the level searches with the texels left out.
void CompressPunchThroughBlock(const uint32_t* pixels16, uint8_t* block8, int level,
                               SearchWidth form = SearchWidth::kFourWide);
void CompressPunchThroughBlockFloat(const float* pixels16, uint8_t* block8, int level,
                                    SearchWidth form = SearchWidth::kFourWide);

// values16: sixteen bytes (or floats), row order; all 8 bytes written.
void CompressAlphaBlockLevel(const uint8_t* values16, uint8_t* block8, int level);
void CompressAlphaBlocksLevel(const uint8_t* values, int tiles, uint8_t* blocks, size_t stride, int level);
void CompressAlphaBlockLevelFloat(const float* values16, uint8_t* block8, int level);
// One byte channel of pixel words (tiles x 16 words; shift 0, 8, 16 or 24
// picks blue, green, red or alpha) to interpolated blocks, as
// CompressAlphaBlocksLevel on that channel's bytes.
void CompressChannelBlocksLevel(const uint32_t* pixels, int tiles, int shift, uint8_t* blocks, size_t stride,
                                int level);

// The narrowing of float sources described above.
uint8_t LevelByte(float v);

}  // namespace blocks
}  // namespace texcodec
