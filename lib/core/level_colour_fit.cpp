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
namespace {

// Each value's pair for the mode (0: four colours, 1: three) and field
// width (0: 5 bits, 1: 6 bits), at 512 mode + 256 width + value.
struct FlatColourTable {
    float pair[1024];
};

int Widen(int q, int width) { return width == 1 ? (q << 2 | q >> 4) : (q << 3 | q >> 2); }

FlatColourTable BuildFlatColourTable() {
    FlatColourTable table;
    for (int mode = 0; mode < 2; ++mode)
        for (int width = 0; width < 2; ++width) {
            const int top = width == 1 ? 63 : 31;
            // The pair of each entry the decoder can show at step 1: the
            // one of the closest fields, then of the lowest first field.
            int spread[256];
            float byEntry[256];
            for (int v = 0; v < 256; ++v) spread[v] = 1 << 30;
            for (int a = 0; a <= top; ++a)
                for (int b = 0; b <= top; ++b) {
                    const int ea = Widen(a, width), eb = Widen(b, width);
                    const int entry = mode == 0 ? (2 * ea + eb + 1) / 3 : (ea + eb) / 2;
                    const int d = a > b ? a - b : b - a;
                    if (d < spread[entry]) {
                        spread[entry] = d;
                        byEntry[entry] = static_cast<float>(a + 64 * b + 4096 * entry);
                    }
                }
            // Each value to the nearest entry shown, the lower on a tie.
            for (int v = 0; v < 256; ++v)
                for (int d = 0; d < 256; ++d) {
                    if (v - d >= 0 && spread[v - d] < (1 << 30)) {
                        table.pair[512 * mode + 256 * width + v] = byEntry[v - d];
                        break;
                    }
                    if (v + d < 256 && spread[v + d] < (1 << 30)) {
                        table.pair[512 * mode + 256 * width + v] = byEntry[v + d];
                        break;
                    }
                }
        }
    return table;
}

// The block of one colour of the fast levels: for each value 0..255 of a
// channel (0 blue, 1 green, 2 red), the fields of both endpoints whose
// palette entry at step 1 (a third of the way from endpoint 0 in four
// colours, halfway in three) lies nearest the value, the lower entry on a
// tie, and of those the pair of the closest fields, then the lowest first
// field; as field0 + 64 field1 + 4096 entry, a whole number held as a float
// for the lanes. The 1024 values run over four colours then three, each
// 5-bit fields (blue, red) then 6-bit (green), 256 values each.
const float* FlatColourPairs() {
    static const FlatColourTable table = BuildFlatColourTable();
    return table.pair;
}

}  // namespace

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
