// Neighbour refinement of a quantised colour endpoint set: one channel at a
// time (red, green, blue), nine candidates each, judged by the palette a
// decoder would show.
#pragma once

#include "core/colour_palette.h"
#include "core/search_width.h"

namespace texcodec {

// The distinct colours of a tile channel by channel, with their weights,
// filled up to a whole group of four with filler entries of 0.
struct ColourPoints {
    alignas(16) float channel[3][16];
    alignas(16) float weight[16];
    int count;   // 0..16
    int groups;  // groups of four that hold the count points
    // Every channel value a whole number 0..255, every weight a whole number
    // and their sum at most 64 (true of every tile of 8-bit pixels). With
    // whole palette entries every distance, weighted term and sum of the
    // refinement is then a whole number below 2^24, so each error is exact
    // whatever the order of its sum.
    bool exactErrors;
};

ColourPoints MakeColourPoints(const float (*colours)[3], const float* weights, int count);

struct RefinedEndpoints {
    EndpointSet endpoints;
    float error;
};

// n: mode, 3 or 4. points and weights: the same colours as colourPoints, in
// the same order.
RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       const ColourPoints& colourPoints, int n, SearchWidth form);
RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       int count, int n, SearchWidth form = SearchWidth::kOneAtATime);

// The four-wide errors of the nine candidates of one pass over channel c
// (entries: their channel palettes; partial: the distances over the other
// two channels per entry and point), on four lanes, or two candidates per
// eight-lane instruction, exposed so that tests can hold them to the same
// bits. The eight-lane form returns false (errors untouched) on processors
// or builds without it.
void RefineCandidateErrorsFourLanes(const ColourPoints& points, int c, const ChannelPalette* entries,
                                    const float (*partial)[16], float* errors, int candidates = 9);
bool RefineCandidateErrorsEightLanes(const ColourPoints& points, int c, const ChannelPalette* entries,
                                     const float (*partial)[16], float* errors, int candidates = 9);

}  // namespace texcodec
