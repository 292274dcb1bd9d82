// Colour endpoint search: the distinct colours of a tile to two endpoints on
// the 5:6:5 grid and a palette mode, by a line fit, quantisation and the
// neighbour refinement.
#pragma once

#include <cstdint>

#include "core/colour_palette.h"
#include "core/colour_refine.h"
#include "core/search_width.h"

namespace texcodec {

// The routines below are the steps of the search, exposed for tests. Colours
// are blue, green, red; count is 1..16 throughout.

struct ColourAxis {
    float mean[3];
    float centred[16][3];
    float direction[3];  // unit length, or zero when allAlike
    bool allAlike;
};

// points: normalised colours (0..1 scale).
ColourAxis EstimateColourAxis(const float (*points)[3], const float* weights, int count);

// Error of one grid candidate (a, b) on the normalised line; returns best
// unchanged as soon as the running sum passes it.
float LineQuantisationError(const float* u, const float* r, const float* w, int count, float a, float b, int levels,
                            float best);

// The same four points at a time: u, r and w are filled with filler entries
// of 0 up to a whole group of four; halfway positions go to the even level,
// lane k sums the points k mod 4, and the whole sum is returned.
float LineQuantisationErrorFourWide(const float* u, const float* r, const float* w, int count, float a, float b,
                                    int levels);
// The four-wide errors of the candidates (a[i], b[j]), i < rows and
// j < candidates, row after row into errors (rows x candidates): from
// the widest lane instances the processor runs (sixteen, eight, else four).
// Nothing depends on an earlier candidate's error, so a whole grid in one
// call keeps the processor busy with independent work.
void LineQuantisationErrorsFourWide(const float* u, const float* r, const float* w, int count, const float* a,
                                    int rows, const float* b, int candidates, int levels, float* errors);
// The two ways, exposed so that tests can hold them to the same bits. The
// eight-lane form returns false (errors untouched) on processors or builds
// without it.
void LineQuantisationErrorsFourLanes(const float* u, const float* r, const float* w, int count, const float* a,
                                     int rows, const float* b, int candidates, int levels, float* errors);
bool LineQuantisationErrorsEightLanes(const float* u, const float* r, const float* w, int count, const float* a,
                                      int rows, const float* b, int candidates, int levels, float* errors);

// Iterative four-level line fit through the centred points of axis. Writes
// the raw endpoint set (0..255 scale) and returns true, or returns false when
// the points give the seed direction no extent (every projection equal, or
// not finite), leaving raw untouched.
bool FitColourLine(const ColourAxis& axis, const float* weights, int count, EndpointSet* raw,
                   SearchWidth form = SearchWidth::kOneAtATime);

// Steps 1 to 4 of the search: the endpoint set before quantisation, from the
// first and last colour (count 1 or 2, or all colours alike, or no extent
// along the seed) or from the line fit.
EndpointSet FindRawColourEndpoints(const float (*colours)[3], const float* weights, int count,
                                   SearchWidth form = SearchWidth::kOneAtATime);

struct ColourEndpoints {
    EndpointSet endpoints;  // whole numbers 0..255
    int mode;               // 3 or 4
};

// colours: the distinct colours of a tile (0..255 scale) with their pixel
// counts. allowThreeColour zero restricts the search to mode 4.
ColourEndpoints FindColourEndpoints(const float (*colours)[3], const float* weights, int count,
                                    bool allowThreeColour, SearchWidth form = SearchWidth::kOneAtATime);

// The distinct colours of count (1..16) pixels, in sorted order, with their
// pixel counts as weights; returns how many there are. The 8-bit form sorts
// the words as signed integers, the float form the 16-byte memory images as
// unsigned bytes (its pixels already blue, green, red, alpha on 0..1, scaled
// to 0..255 here). Equal colours with different alpha stay separate.
int GatherDistinctColours(const uint32_t* pixels, int count, float (*colours)[3], float* weights);
int GatherDistinctColoursFloat(const float* pixels, int count, float (*colours)[3], float* weights);

// The whole search for count (1..16) pixels: words 0xAARRGGBB, or float
// pixels already in the order blue, green, red, alpha on the 0..1 scale.
ColourEndpoints SearchColourEndpoints(const uint32_t* pixels, int count, bool allowThreeColour, SearchWidth form);
ColourEndpoints SearchColourEndpointsFloat(const float* pixels, int count, bool allowThreeColour, SearchWidth form);

}  // namespace texcodec
