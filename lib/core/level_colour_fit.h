// Colour levels 1 and 2: whole groups of tiles through the lane fit
// (level_colour_fit-inl.h), at the widest lane width the processor runs.
#pragma once

#include <cstdint>

#include "core/level_colour.h"

namespace texcodec {

// The blocks of the tiles at level 1 or 2, with the arguments of
// FindColourBlocksLevel; every tile's block depends on that tile alone.
void FitColourTilesFast(const uint32_t* pixels, int tiles, int level, bool threeColour, bool punchThrough,
                        ColourLevelBlock* out);

}  // namespace texcodec
