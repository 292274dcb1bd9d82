// The instances of the lane fit of colour levels 1 and 2 (and level 3's
// start): the text of level_colour_fit-inl.h over four lanes, and over eight
// and sixteen inside the regions compiled for them; each call runs the
// widest the processor has (every width gives the same bits).
#include "core/level_colour_fit.h"

#include <algorithm>

#include "core/float16.h"
#include "core/float4.h"
#include "core/float8.h"
#include "core/processor.h"

namespace texcodec {

#define TEXCODEC_LANE_KERNEL "core/level_colour_fit-inl.h"
#include "core/lane_instances-inl.h"

void FitColourTilesFast(const uint32_t* pixels, int tiles, int level, bool threeColour, bool punchThrough,
                        ColourLevelBlock* out) {
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) {
        for (int t = 0; t < tiles; t += 16)
            sixteen::fit::FitTiles(pixels + 16 * t, std::min(16, tiles - t), level, threeColour, punchThrough, out + t);
        return;
    }
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) {
        for (int t = 0; t < tiles; t += 8)
            eight::fit::FitTiles(pixels + 16 * t, std::min(8, tiles - t), level, threeColour, punchThrough, out + t);
        return;
    }
#endif
    for (int t = 0; t < tiles; t += 4)
        four::fit::FitTiles(pixels + 16 * t, std::min(4, tiles - t), level, threeColour, punchThrough, out + t);
}

void FitColourTilesStart(const uint32_t* pixels, int tiles, bool threeColour, bool punchThrough,
                         ColourLevelBlock* out, ColourLevelStart* start) {
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) {
        for (int t = 0; t < tiles; t += 16)
            sixteen::fit::FitTiles(pixels + 16 * t, std::min(16, tiles - t), 2, threeColour, punchThrough, out + t,
                                   start + t);
        return;
    }
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) {
        for (int t = 0; t < tiles; t += 8)
            eight::fit::FitTiles(pixels + 16 * t, std::min(8, tiles - t), 2, threeColour, punchThrough, out + t,
                                 start + t);
        return;
    }
#endif
    for (int t = 0; t < tiles; t += 4)
        four::fit::FitTiles(pixels + 16 * t, std::min(4, tiles - t), 2, threeColour, punchThrough, out + t,
                            start + t);
}

}  // namespace texcodec
