// The alpha search's lane kernels, written once (alpha_kernels-inl.h) and
// compiled as instances, four:: over Float4 (inline, here), eight:: over
// Float8 (AVX2 where the build has it) and sixteen:: over Float16 (AVX-512),
// both in alpha_kernels.cpp: the
// four-wide errors of candidates side by side, one per lane, and the offer
// of a run of candidates to the best.
#pragma once

#include <limits>

#include "core/float4.h"
#include "core/lane_choice.h"

namespace texcodec {

// The points of one fit as the lane kernels read them: every value and
// weight spread over a group of four (which every lane type loads into all
// its lanes at once), rows past the last point up to a whole group of four
// being filler (value 0, weight 0).
struct AlphaSpread {
    alignas(16) float values[16][4];
    alignas(16) float weights[16][4];
    int count;        // 0..16
    int groups;       // groups of four holding the points
    float divisions;  // levels - 1
};

// The best candidate of a search so far.
struct BestCandidate {
    float error;
    float a;
    float b;
    bool improved;
    // An error that some candidate still to be offered is known to reach, so
    // that the winner's error cannot exceed it (+infinity when none is known).
    float reached;
};

// kernels::Errors<W, mayStop>(points, a, b, bound): the errors of the
// candidates (a, b), one per lane of W: the level is (v - a) x inv rounded
// to the nearest integer with ties to even, times step from a, then raised
// to a and lowered to b; step = (b - a) / (levels - 1) and inv =
// (levels - 1) / (b - a), the reciprocal of the unrounded quotient rounded
// once. Point i adds to partial sum i mod 4 and the error is (sum 0 +
// sum 2) + (sum 1 + sum 3). mayStop (a search, whose candidates are
// finite): the filler is skipped, and once every lane's partial total
// exceeds bound (or is NaN) all come back +infinity; otherwise the filler
// is summed too.
//
// OfferAlpha(points, as, aStep, bs, count, best): the candidates
// (as[aStep x c], bs[c]), c < count, offered to best in that order, each
// compared strictly with the best of its moment; bs is filled to whole
// groups of four, and so is as when aStep is 1. Lanes::kLanes candidates at
// a time, the last four or fewer on four lanes.
namespace four {
using Lanes = lanes::Float4;
#include "core/alpha_kernels-inl.h"
}  // namespace four

// The eight- and sixteen-lane instances (alpha_kernels.cpp).
#if TEXCODEC_LANES_EIGHT
namespace eight {
void OfferAlpha(const AlphaSpread& points, const float* as, int aStep, const float* bs, int count,
                BestCandidate& best);
}  // namespace eight
#endif
#if TEXCODEC_LANES_SIXTEEN
namespace sixteen {
void OfferAlpha(const AlphaSpread& points, const float* as, int aStep, const float* bs, int count,
                BestCandidate& best);
}  // namespace sixteen
#endif

}  // namespace texcodec
