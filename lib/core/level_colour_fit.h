// Colour levels 1 and 2, and the start of level 3: whole groups of tiles
// through the lane fit (level_colour_fit-inl.h), at the widest lane width
// the processor runs.
#pragma once

#include <cstdint>

#include "core/level_colour.h"

namespace texcodec {

// A tile's level-2 fit before packing: the fields of both endpoints (blue,
// green, red, line order), the steps between them (3: four colours, 2:
// three), the exact error of the fields over the served texels by their
// nearest entries (the block's own codes), and the served set (bit k for
// texel k).
struct ColourLevelStart {
    int32_t field[2][3];
    int32_t steps;
    uint32_t error;
    uint32_t served;
};

// The blocks of the tiles at level 1 or 2, with the arguments of
// FindColourBlocksLevel; every tile's block depends on that tile alone.
void FitColourTilesFast(const uint32_t* pixels, int tiles, int level, bool threeColour, bool punchThrough,
                        ColourLevelBlock* out);

// Level 2's blocks of the tiles (as FitColourTilesFast) and each tile's fit
// behind its block (start, one a tile; nothing to read where served is 0).
void FitColourTilesStart(const uint32_t* pixels, int tiles, bool threeColour, bool punchThrough,
                         ColourLevelBlock* out, ColourLevelStart* start);

}  // namespace texcodec
