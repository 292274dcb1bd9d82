// The cluster fit of the top colour level: a tile's served texels ordered
// along their principal axis, every split of that order into consecutive
// code groups fitted by least squares in closed form, and the split of the
// lowest fitted error as the texels' steps.
#pragma once

#include <cstdint>

namespace texcodec {
namespace level {

// channel: blue, green, red of the sixteen texels (0..255); served: bit k
// for texel k taking part. The fit runs for four colours (steps 0..3, into
// fourSteps) where four is set and for three (steps 0..2, into threeSteps)
// where three is set, each served texel's step group by group along the
// order. Returns bit 0 where fourSteps was written, bit 1 for threeSteps;
// nothing is written where no split leaves two groups apart (fewer than two
// served texels, or all of them the same colour). The same steps on every
// build and lane width.
int FindClusterSteps(const int32_t (*channel)[16], uint32_t served, bool four, bool three,
                     uint8_t* fourSteps, uint8_t* threeSteps);

}  // namespace level
}  // namespace texcodec
