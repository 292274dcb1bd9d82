// The colour search's lane kernels, each written once (colour_kernels-inl.h)
// and compiled as instances: four:: over Float4, eight:: over Float8 (AVX2
// where the build has it) and sixteen:: over Float16 (AVX-512). The four-wide form (colour_forms.h) takes
// one of the two for a whole search; both give the same bits.
//
//   LineErrorRows          the four-wide errors of the line candidates
//                          (a[i], b[j]), i < rows, j < candidates, row after
//                          row into errors (rows x candidates).
//   RefineCandidateErrors  the four-wide errors of refinement candidates over
//                          channel c (see colour_forms.h).
//   ExactCandidateErrors   candidates 1..8 of a refinement pass whose errors
//                          are exact (see colour_kernels-inl.h).
//   NearestEntries         the nearest tried palette entry of the first
//                          points, Doubles::kLanes at a time, in double
//                          lanes; returns how many points it did.
#pragma once

#include "core/colour_palette.h"
#include "core/colour_refine.h"
#include "core/lane_choice.h"

namespace texcodec {

namespace four {
void LineErrorRows(const float* u, const float* r, const float* w, int count, const float* a, int rows,
                   const float* b, int candidates, int levels, float* errors);
void RefineCandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries,
                           const float (*partial)[16], float* errors, int candidates);
void ExactCandidateErrors(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                          const float (*partial)[16], int n, const float* ends0, const float* ends1, float* errors);
int NearestEntries(const float (*points)[3], int count, const ColourPalette& palette, int tried, float* best,
                   int* index);
}  // namespace four

#if TEXCODEC_LANES_EIGHT
namespace eight {
void LineErrorRows(const float* u, const float* r, const float* w, int count, const float* a, int rows,
                   const float* b, int candidates, int levels, float* errors);
void RefineCandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries,
                           const float (*partial)[16], float* errors, int candidates);
void ExactCandidateErrors(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                          const float (*partial)[16], int n, const float* ends0, const float* ends1, float* errors);
int NearestEntries(const float (*points)[3], int count, const ColourPalette& palette, int tried, float* best,
                   int* index);
}  // namespace eight
#endif

#if TEXCODEC_LANES_SIXTEEN
namespace sixteen {
void LineErrorRows(const float* u, const float* r, const float* w, int count, const float* a, int rows,
                   const float* b, int candidates, int levels, float* errors);
void RefineCandidateErrors(const ColourPoints& points, int c, const ChannelPalette* entries,
                           const float (*partial)[16], float* errors, int candidates);
void ExactCandidateErrors(const ColourPoints& points, int c, const float* middle1, const float* middle2,
                          const float (*partial)[16], int n, const float* ends0, const float* ends1, float* errors);
int NearestEntries(const float (*points)[3], int count, const ColourPalette& palette, int tried, float* best,
                   int* index);
}  // namespace sixteen
#endif

}  // namespace texcodec
