// Colour endpoint search: sixteen pixels of a tile to one 8-byte colour block
// (two RGB 5:6:5 endpoints, sixteen 2-bit indices).
#pragma once

#include <cstdint>

#include "core/colour_palette.h"

namespace texcodec {

// pixels: pixelCount words 0xAARRGGBB, read only. Writes all 8 bytes of block.
void CompressColourBlock(const uint32_t* pixels, uint8_t* block, int pixelCount, uint8_t useSSE2,
                         uint8_t allowThreeColour);

// pixels: pixelCount x (R, G, B, A) floats, nominally 0..1. Values 0 and 2 of
// every pixel are exchanged in place and stay exchanged.
void CompressColourBlockFloat(float* pixels, uint8_t* block, int pixelCount, uint8_t useSSE2,
                              uint8_t allowThreeColour);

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

// Iterative four-level line fit through the centred points of axis. Writes
// the raw endpoint set (0..255 scale) and returns true, or returns false when
// the points give the seed direction no extent (every projection equal, or
// not finite), leaving raw untouched.
bool FitColourLine(const ColourAxis& axis, const float* weights, int count, EndpointSet* raw);

// Steps 1 to 4 of the search: the endpoint set before quantisation, from the
// first and last colour (count 1 or 2, or all colours alike, or no extent
// along the seed) or from the line fit.
EndpointSet FindRawColourEndpoints(const float (*colours)[3], const float* weights, int count);

struct ColourEndpoints {
    EndpointSet endpoints;  // whole numbers 0..255
    int mode;               // 3 or 4
};

// colours: the distinct colours of a tile (0..255 scale) with their pixel
// counts. allowThreeColour zero restricts the search to mode 4.
ColourEndpoints FindColourEndpoints(const float (*colours)[3], const float* weights, int count,
                                    bool allowThreeColour);

// The distinct colours of count (1..16) pixels, in sorted order, with their
// pixel counts as weights; returns how many there are. The 8-bit form sorts
// the words as signed integers, the float form the 16-byte memory images as
// unsigned bytes (its pixels already blue, green, red, alpha on 0..1, scaled
// to 0..255 here). Equal colours with different alpha stay separate.
int GatherDistinctColours(const uint32_t* pixels, int count, float (*colours)[3], float* weights);
int GatherDistinctColoursFloat(const float* pixels, int count, float (*colours)[3], float* weights);

}  // namespace texcodec
