// The cluster fit of the top colour level: a tile's served texels ordered
// along their principal axis, every split of that order into consecutive
// code groups fitted by least squares in closed form, and the split of the
// lowest fitted error as the texels' steps.
#pragma once

#include <cstdint>

namespace texcodec {
namespace level {

// How many of the best splits the fit gives: four colours, three.
constexpr int kClusterKeep = 6;
constexpr int kClusterKeepThree = 1;

// channel: blue, green, red of the sixteen texels (0..255); served: bit k
// for texel k taking part. The fit runs for four colours (steps 0..3) where
// four is set and for three (steps 0..2) where three is set; for each, the
// splits of the highest fitted gain (up to kClusterKeep, kClusterKeepThree),
// best first, give each served texel its step group by group along the
// order in fourSteps[z], threeSteps[z], their counts in counts[0] and
// counts[1]. None where no split leaves two groups apart (fewer than two
// served texels, or all of them the same colour). Returns the total count.
// The same steps on every build and lane width.
int FindClusterSteps(const int32_t (*channel)[16], uint32_t served, bool four, bool three,
                     uint8_t (*fourSteps)[16], uint8_t (*threeSteps)[16], int* counts);

// The same splits as the top level solves from them (FindClusterSteps gives
// their steps, for tests): per step s (0..3; step 3
// empty for three colours) the served texels at it and their sums of blue,
// green and red (whole numbers), and the split's fitted gain (a number only
// to compare with the others of the same tile and mode).
struct ClusterStart {
    int32_t count[4];
    int32_t sum[3][4];
    float gain;
};
int FindClusterStarts(const int32_t (*channel)[16], uint32_t served, bool four, bool three, ClusterStart* fourStarts,
                      ClusterStart* threeStarts, int* counts);

// The same starts side by side for solves in lanes: start z (the
// four-colour ones first, best first) in place z of each row, as floats:
// its texels and sums of blue, green, red at each step, and its steps (3:
// four colours, 2: three); the places past the starts have no texels and
// steps 3. Returns the count of starts.
constexpr int kClusterLanes = 16;
int FindClusterStartLanes(const int32_t (*channel)[16], uint32_t served, bool four, bool three,
                          float (*count)[kClusterLanes], float (*sum)[4][kClusterLanes], float* steps);

}  // namespace level
}  // namespace texcodec
