// The colour searches of the levels: whole tiles to the fields of colour
// blocks (two 5:6:5 endpoints, a palette mode, sixteen codes), beside the
// default search (SearchColourEndpoints), which stays as it is. The block
// layer packs what these find (blocks/level_blocks.h).
//
// Levels, from fastest upward (the default search is level 0 and lives
// elsewhere):
//   1  principal axis (three power steps), the extreme texels as ends, one
//      least-squares pass, codes by projection on the decoded ends.
//   2  as 1 with two least-squares passes and each code the nearest decoded
//      palette entry; the three-colour mode tried where allowed, kept where
//      its error is lower.
//   3  as 2, then up to four rounds of neighbour refinement on the 5:6:5
//      fields (each of the six fields one step up or down, the best strict
//      improvement of the exact error taken).
//   4  as 3, then the default search's endpoints as a further candidate in
//      both modes, the best of all refined until no move of one or two steps
//      on one field, or of one step on a pair of fields, improves it.
// Level 1 and 2 run in lanes, tiles side by side (level_colour_lanes.h);
// refinement and the exact error are integer code. Every level gives the
// same fields on every build and processor.
//
// Error everywhere is the squared difference of blue, green and red between
// a texel and what a decoder shows for it, summed over the texels the block
// serves.
#pragma once

#include <cstdint>

namespace texcodec {

constexpr int kColourLevelFastest = 1;
constexpr int kColourLevelTop = 4;

// A colour block's fields in block order: colour0 > colour1 for four
// colours, colour0 <= colour1 for three (code 3 then transparent black).
struct ColourLevelBlock {
    uint32_t colour0, colour1;  // 5:6:5 words
    uint8_t codes[16];          // 0..3, the decoder's palette index
};

// pixels: tiles x 16 words 0xAARRGGBB, a tile's texels in row order; level
// 1..kColourLevelTop (others are clamped into the range). threeColour allows
// the three-colour mode where it is lower in error (from level 2 up).
// punchThrough: texels with alpha below 128 take code 3 of a three-colour
// block and the fit serves only the others; a tile without one is fitted as
// without the flag.
void FindColourBlocksLevel(const uint32_t* pixels, int tiles, int level, bool threeColour, bool punchThrough,
                           ColourLevelBlock* out);

// The exact error of a block's fields for the texels in served (bit k for
// texel k) of one tile; codes of the texels outside served are not counted.
uint32_t ColourLevelBlockError(const uint32_t* pixels16, uint32_t served, const ColourLevelBlock& block);

}  // namespace texcodec
