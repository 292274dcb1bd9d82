// The fastest level of the eight-mode block search (BC7) on opaque tiles: a
// short fixed plan of its own (see bc7_fast.cpp) with the tile's 16 texels
// side by side in lanes, a whole channel in one register where the
// processor has sixteen lanes. The same fields on every build and lane
// path: every lane sum is of whole numbers below 2^24, every other sum runs
// in one fixed order.
#pragma once

#include <cstdint>

#include "core/bc7_search.h"

namespace texcodec {

// The fields for the tile (texel k at rgba[4k..4k+3], R, G, B, A) when every
// alpha is 255, with alpha 255 in every decoded texel, and true; false (and
// nothing written) for any other tile. *error receives the squared error of
// the choice over the four channels.
bool SearchBc7Fastest(const uint8_t* rgba, Bc7Fields* fields, uint32_t* error);

// The rotation (1 to 3) of a tile's colour covariance cov (R, G, B, at any
// fixed scale) that leaves the two other channels closest to a line: the
// smaller eigenvalue of their 2x2 covariance plus a sixty-fourth of the
// rotated channel's own variance; the first of equals wins.
int LikelyRotationOfCovariance(const float (*cov)[3]);

}  // namespace texcodec
