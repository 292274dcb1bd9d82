// The encoder search of the eight-mode block format (BC7): from the 16 texels
// of one tile to the fields of one block (mode, shape, rotation, endpoints,
// p-bits, indices), which the block layer packs. Every error the search
// compares is a whole number computed exactly (a sum of squared 8-bit
// differences), and every fit is a fixed sequence of single-precision
// operations, so one tile gives the same fields on every build and lane path.
//
// Levels run from kBc7FastestLevel (fastest) to kBc7BestLevel (best);
// kBc7DefaultLevel is the default.
//   1  opaque tiles (a search of its own, core/bc7_fast.h): mode 6; where
//      that leaves more than 16 (1 a texel), mode 5 with the rotation that
//      leaves the other two colour channels closest to a line; where the
//      better still leaves more than 96, mode 1 on the two-subset shape that
//      best matches a split of the tile in two along its principal axis.
//      Tiles with alpha: modes 5 and 6, mode 7 on the best two-subset shape
//      of a two-way clustering of the tile along its principal axis.
// Levels 2 to 4 rank the shapes of opaque tiles by their lines instead:
// every shape's residual (the squared distance its subsets' texels leave
// from their principal lines, a near bound on what a fit can reach) plus a
// fiftieth of the spread along those lines (what the indices' steps cost),
// all 64 shapes at once. A shape is fitted only while its residual is below
// the best error so far; where the best two-subset residual is near zero (a
// tile close to a line) modes 1 and 3 try the best four shapes.
//   2  (default) opaque tiles: mode 6, mode 5 with the likely rotation as
//      in level 1; where the error is still above 100, modes 1 and 3 on the
//      best-ranked two-subset shape; above 600, modes 0 (when the shape is
//      one of its 16) and 2 on the best three-subset shape. Tiles with
//      alpha: modes 5 and 6, mode 4 (both index selections), every rotation
//      of modes 4 and 5, mode 7 on the best shape of the clustering.
//   3  as 2 with mode 1 on the best two shapes, the gates at 20 and 200;
//      tiles with alpha: as 2 with mode 7 on the best two shapes.
//   4  (best) as 3, then a search one step up and down of each stored
//      endpoint value of the winner (modes 0-3, 6, 7).
// A tile of one colour is mode 5 at every level, exact.
// Every level fits each candidate along its subsets' principal axes, takes
// first indices from the texels' projections onto those lines and fits
// least squares to them once; the joint-index modes then take each index from
// the two entries beside the texel's projection onto the quantised line, with
// each p-bit (or shared p-bit) chosen from the rounded endpoints; the separate
// index sets of modes 4 and 5 and the endpoint search of level 4 try every
// entry.
//
// Alpha: a tile whose 16 alphas are all 255 is encoded with alpha 255 in
// every decoded texel; in any tile, a texel of alpha 0 decodes with alpha 0
// and a texel of alpha 255 with alpha 255.
#pragma once

#include <cstdint>

namespace texcodec {

constexpr int kBc7FastestLevel = 1;
constexpr int kBc7DefaultLevel = 2;
constexpr int kBc7BestLevel = 4;

// The fields of one block. Endpoints are in endpoint order (subset s has
// endpoints 2s and 2s + 1), channels R, G, B, A, each the stored value
// without its p-bit; alpha is ignored in modes without alpha. pBits holds
// the per-endpoint p-bits, or in mode 1 the per-subset p-bit at pBits[s].
// Indices may have the top bit set at an anchor texel: the packer swaps that
// subset's endpoints and flips its indices, which decodes to the same texels.
struct Bc7Fields {
    int mode;
    int shape;
    int rotation;
    int selection;
    uint8_t endpoints[6][4];
    uint8_t pBits[6];
    uint8_t indices[16];   // primary set
    uint8_t indices2[16];  // secondary set (modes 4 and 5)
};

// The fields the search chooses for a tile of 16 texels, texel k at
// rgba[4k..4k+3] (R, G, B, A). level outside kBc7FastestLevel..kBc7BestLevel
// is taken as kBc7DefaultLevel. *error (when not null) receives the squared
// error of the choice over the four channels.
Bc7Fields SearchBc7(const uint8_t* rgba, int level, uint32_t* error = nullptr);

// A block that keeps the alpha rule above by construction, for any tile:
// mode 5 without rotation, its alpha endpoints the tile's smallest and
// largest alpha. The block layer falls back on it if a search result ever
// breaks the rule.
Bc7Fields SafeBc7(const uint8_t* rgba);

}  // namespace texcodec
