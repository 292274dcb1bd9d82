// Alpha endpoint search: sixteen values of one channel to the fields of one
// interpolated block (two 8-bit endpoints, sixteen 3-bit indices); the block
// layer packs them.
//
// Values are on the 0..1 scale; endpoints come out as whole numbers 0..255.
// Mode 8 offers eight levels between the endpoints (block order: endpoint 0
// greater), mode 6 offers six levels plus 0 and 255 (endpoint 0 not greater).
//
// Two forms of the error evaluation, chosen per call by a SearchWidth (one at a
// time or four-wide). They differ in three rules only: where a
// value exactly halfway between two levels goes (one at a time: the upper
// level; four-wide: the even-numbered level), the order of summation (point
// order; four lane sums), and the early stop (one at a time only, which never
// changes a winner). The four-wide form relies on round-to-nearest, which
// ConvertTexture sets on entry.
#pragma once

#include <cstdint>

#include "core/search_width.h"

namespace texcodec {

struct AlphaEndpoints {
    float endpoints[2];  // whole numbers 0..255, not yet in block order
    int mode;            // 6 or 8
    float error;         // of the chosen fit; 0 for the tiles settled without a search
};

struct RefinedAlphaEndpoints {
    float lo;
    float hi;
    float error;
};

struct AlphaLevels {
    float endpoints[2];  // in block order for the mode
    float levels[8];     // levels[j] is what index j decodes to, on the 0..1 scale
};

// What an interpolated block stores: the endpoints in block order and one
// index per value (0..7).
struct AlphaBlockFields {
    uint8_t endpoints[2];
    uint8_t indices[16];
};

// The block for count values (taken as 0..16; indices past count are 0).
// Safe for any float, NaN and infinities included: the search ends and the
// endpoints are clamped to 0..255 (NaN gives 0).
AlphaBlockFields FindAlphaBlock(const float* values, int count, SearchWidth form);

// The endpoint pair, mode and error for count values (0..16). NaN sorts
// after every number and never merges with another value.
AlphaEndpoints FindAlphaEndpoints(const float* values, int count, SearchWidth form);

// Weighted squared error of n points (0..16) against levels (6 or 8) evenly
// spaced levels from a to b. One at a time, returns best as soon as the
// running sum exceeds it; four-wide, best is not used.
float AlphaQuantisationError(const float* values, const float* weights, int n, int levels, float a, float b,
                             float best, SearchWidth form);

// Neighbour search from (lo, hi) with moves of 0.6/256, the low endpoint kept
// above 0 and the high one below 1. Only strict improvements move the pair.
RefinedAlphaEndpoints RefineAlphaEndpoints(const float* values, const float* weights, int n, int levels, float best,
                                           float lo, float hi, SearchWidth form);

// Orders the pair for the mode and builds the eight levels a decoder shows.
AlphaLevels BuildAlphaLevels(const float* endpoints, int mode);

// Nearest level per value (lowest index on a tie) into indices[0..count-1];
// endpoints is reordered for the mode in place. Equal endpoints give index 0
// everywhere and keep their order.
void AssignAlphaIndices(const float* values, int count, float* endpoints, int mode, uint8_t* indices);

}  // namespace texcodec
