// Alpha endpoint search: sixteen values of one channel to one 8-byte
// interpolated block (two 8-bit endpoints, sixteen 3-bit indices).
//
// Values are on the 0..1 scale; endpoints come out as whole numbers 0..255.
// Mode 8 offers eight levels between the endpoints (block order: endpoint 0
// greater), mode 6 offers six levels plus 0 and 255 (endpoint 0 not greater).
#pragma once

#include <cfloat>
#include <cstdint>

// Every single-precision result here is defined bit for bit; a target that
// evaluates float expressions in wider registers would drift.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in single precision");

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

// values: count bytes. Writes all 8 bytes of block. Every caller passes
// count 16, precisionBits 8, extraBits 0, usePrecision 1; other precision
// arguments are treated as those. count is taken as 0..16; pixels past it get
// index 0. useSSE2 selects the same search as zero, so blocks never depend
// on it.
void CompressAlphaBlock(const uint8_t* values, uint8_t* block, int count, int precisionBits, int extraBits,
                        int usePrecision, uint8_t useSSE2);

// values: count floats, nominally 0..1; not modified. Safe for any float,
// NaN and infinities included: the search ends, endpoints are clamped to
// 0..255 (NaN gives 0) and all 8 bytes are written.
void CompressAlphaBlockFloat(const float* values, uint8_t* block, int count, int precisionBits, int extraBits,
                             int usePrecision, uint8_t useSSE2);

// The endpoint pair, mode and error for count values (0..16). NaN sorts
// after every number and never merges with another value.
AlphaEndpoints FindAlphaEndpoints(const float* values, int count, uint8_t useSSE2);

// Weighted squared error of n points against levels (6 or 8) evenly spaced
// levels from a to b. Returns best as soon as the running sum exceeds it.
float AlphaQuantisationError(const float* values, const float* weights, int n, int levels, float a, float b,
                             float best);

// Neighbour search from (lo, hi) with moves of 0.6/256, the low endpoint kept
// above 0 and the high one below 1. Only strict improvements move the pair.
RefinedAlphaEndpoints RefineAlphaEndpoints(const float* values, const float* weights, int n, int levels, float best,
                                           float lo, float hi);

// Orders the pair for the mode and builds the eight levels a decoder shows.
AlphaLevels BuildAlphaLevels(const float* endpoints, int mode);

// Nearest level per value (lowest index on a tie) into indices[0..count-1];
// endpoints is reordered for the mode in place. Equal endpoints give index 0
// everywhere and keep their order.
void AssignAlphaIndices(const float* values, int count, float* endpoints, int mode, uint8_t* indices);

}  // namespace texcodec
