// The colour searches of the levels: whole tiles to the fields of colour
// blocks (two 5:6:5 endpoints, a palette mode, sixteen codes), beside the
// default search (SearchColourEndpoints), which stays as it is. The block
// layer packs what these find (blocks/level_blocks.h).
//
// Levels, from fastest upward (the default search is level 0 and lives
// elsewhere):
//   1  the principal axis from raw moments (three power steps from the
//      covariance column of the largest variance), shared by both modes;
//      each texel's step from where its projection falls between the lowest
//      and the highest, the ends solved by least squares for those steps
//      (the line of a mode), in four colours then once more for the steps of
//      the texels' projections on that line; each channel's two fields
//      rounded down or up, whichever of the four serves those steps best
//      (the error splits by channel once the steps are fixed). Where the
//      three-colour mode is allowed, the mode whose rounding serves its own
//      steps with the lower error is kept (that error, less the texels'
//      squares, is the rounding's cost over steps^2). Then the ends solved
//      again for the steps by projection on the decoded ends and rounded
//      alike, and the codes by projection on the result. Where the texels'
//      scatter about their mean is below 1024, the block of one colour
//      (each channel's pair of fields whose entry a third of the way, or
//      halfway where three colours are a must, lies nearest the channel's
//      mean; every texel at that entry) replaces the fit where its error
//      is below the fit's for the fit's steps.
//   2  the lane fit: each mode's line, solved once more for the steps of the
//      texels' projections on it, and rounded as in 1; then twice: the ends
//      solved for the nearest-entry codes of the fields and rounded alike,
//      the result kept where its exact error is lower; the mode of lower
//      exact error where three colours are allowed; the block of one colour
//      of level 1 where its exact error (by its nearest codes) is lower
//      still. Then, on the tiles whose
//      exact error is 400 or more, one sweep of the neighbour refinement of
//      level 3.
//   3  the lane fit's fields, mode and exact error (those behind its block),
//      then neighbour refinement on the 5:6:5 fields: up to two sweeps over
//      the moves (each of the six fields one step up or down), every strict
//      improvement of the exact error taken at once; where no move is taken,
//      the lane fit's block itself. Up to sixteen tiles take turns field by
//      field, each on its own path, and a field tried since the last move
//      taken is not tried again (it would be refused). A tile still at an
//      exact error of 5000 or more then takes the cluster fits of level 4 as
//      further starts beside its refined fields, and the best of them is
//      refined and re-rounded as the top level's start is (never worse than
//      the refined fields).
//   4  the top, tile by tile: as starts, the default search's endpoints
//      (run once, read in either mode allowed) and the cluster fit
//      (level_cluster.h): the served texels ordered along their principal
//      axis, every split of that order into consecutive code groups fitted
//      by least squares in closed form, the six splits of the lowest fitted
//      error for four colours and the best one for three each solved for its
//      steps and rounded (each channel's pair of fields chosen for them;
//      fields met before not measured again);
//      the best start refined by narrow sweeps until a sweep changes nothing
//      (at most 64), then all 64 roundings of the least-squares ends for its
//      codes tried, a success refined again. Never worse than the default
//      search, tile for tile.
// Levels 1 and 2, and level 3's start, run in lanes, tiles side by side,
// four, eight or sixteen as the processor allows (level_colour_fit-inl.h).
// Refinement, the cluster search
// and the exact error run with texels or splits in lanes at the widest width
// the processor has (four, eight on AVX2, sixteen on AVX-512): whole numbers
// below 2^24 in floats wherever an exact value is needed, fixed-order
// single-precision operations per lane elsewhere, so every width gives the
// same numbers. Every level gives the same fields on every build and
// processor.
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
    uint32_t indices;           // texel k's palette index (0..3) at bits 2k..2k+1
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
// texel k) of one tile, by the block's own indices; the texels outside
// served are not counted.
uint32_t ColourLevelBlockError(const uint32_t* pixels16, uint32_t served, const ColourLevelBlock& block);

}  // namespace texcodec
