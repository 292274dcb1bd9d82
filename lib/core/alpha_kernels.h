// The alpha search's lane kernel, written once (alpha_kernels-inl.h) and
// compiled as two instances, four:: over Float4 and eight:: over Float8
// (AVX2 where the build has it): the four-wide errors of Lanes::kLanes
// candidates, one per lane.
#pragma once

#include "core/lane_choice.h"

namespace texcodec {

// The points of one fit as the lane kernels read them: every value and
// weight spread over a row of kSpreadLanes (the widest lane type), rows past
// the last point up to a whole group of four being filler (value 0, weight
// 0).
struct AlphaSpread {
    static constexpr int kSpreadLanes = 8;
    alignas(32) float values[16][kSpreadLanes];
    alignas(32) float weights[16][kSpreadLanes];
    int count;         // 0..16
    int groups;        // groups of four holding the points
    float divisions;   // levels - 1
};

// The errors of the candidates (as[l], bs[l]) (as[0] for every lane when
// oneA) into errors[0..kLanes-1]: the level is (v - a) x inv rounded to the
// nearest integer with ties to even, times step from a, then raised to a and
// lowered to b; step = (b - a) / (levels - 1) and inv = (levels - 1) /
// (b - a), the reciprocal of the unrounded quotient rounded once. Point i
// adds to partial sum i mod 4 and the error is (sum 0 + sum 2) +
// (sum 1 + sum 3). mayStop (a search, whose candidates are finite): the
// filler is skipped, and once every lane's partial total exceeds bound (or
// is NaN) all come back +infinity; otherwise the filler is summed too.
namespace four {
constexpr int kAlphaLanes = 4;
void AlphaErrors(const AlphaSpread& points, const float* as, bool oneA, const float* bs, bool mayStop, float bound,
                 float* errors);
}  // namespace four

#if TEXCODEC_LANES_EIGHT
namespace eight {
constexpr int kAlphaLanes = 8;
void AlphaErrors(const AlphaSpread& points, const float* as, bool oneA, const float* bs, bool mayStop, float bound,
                 float* errors);
}  // namespace eight
#endif

}  // namespace texcodec
