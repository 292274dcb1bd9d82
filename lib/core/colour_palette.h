// The decoder's colour palette, reproduced in floating point, and the steps
// built on it: 5:6:5 quantisation of endpoints, nearest-entry matching, the
// neighbour refinement and the index word of a finished block.
//
// Colours are three values in the order blue, green, red (the byte order of a
// pixel word in memory) on the 0..255 scale. An endpoint set holds six values
// channel-major: blue of endpoint 0 and 1, green of 0 and 1, red of 0 and 1.
#pragma once

#include <cfloat>
#include <cstdint>

// Every single-precision result here is defined bit for bit; a target that
// evaluates float expressions in wider registers would drift.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in single precision");

namespace texcodec {

struct EndpointSet {
    float values[6];
};

// The 8-bit values a decoder reconstructs from a quantised endpoint set.
struct ExpandedEndpoints {
    float values[6];
    bool allEqual;  // the two quantised endpoints agree in all three channels
};

// Four entries in line order: endpoint 0, the interpolated values, endpoint 1.
// Entries not in use hold kUnusedPaletteEntry, which is never the nearest.
struct ChannelPalette {
    float entries[4];
};

struct ColourPalette {
    ChannelPalette channels[3];
};

struct RefinedEndpoints {
    EndpointSet endpoints;
    float error;
};

constexpr float kUnusedPaletteEntry = 1000000.0f;

ExpandedEndpoints ExpandQuantisedEndpoints(const EndpointSet& endpoints);

// n: palette size, 3 or 4.
ChannelPalette BuildChannelPalette(float e0, float e1, int n);

// The three channel palettes of an expanded set.
ColourPalette BuildColourPalette(const ExpandedEndpoints& expanded, int n);

// Nearest entry per point (one entry only when allEqual): writes count 2-bit
// block codes and returns the unweighted error sum.
float MatchPalette(const float (*points)[3], int count, const ColourPalette& palette, int n, bool allEqual,
                   uint8_t* codes);

// As MatchPalette, but each point's error is scaled by its weight and no
// codes are produced.
float PaletteError(const float (*points)[3], const float* weights, int count, const ColourPalette& palette, int n,
                   bool allEqual);

// Onto the 5:6:5 grid, each value going to the grid point whose decoded value
// is nearest. lo and hi are the clamp limits (0 and 255 in every caller).
EndpointSet QuantiseColourEndpoints(const EndpointSet& raw, float lo, float hi);

// Neighbour search, one channel at a time (red, green, blue). n: mode, 3 or 4.
RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       int count, int n);

// block: its first 32-bit word (colour0 | colour1 << 16) already packed. Orders
// the two endpoints so that a decoder reads the given mode (3 or 4) and writes
// the index word, bytes 4..7. Returns the unweighted error.
// pixels: sixteen groups of four floats whose values 0, 1, 2 are blue, green,
// red on the 0..255 scale.
float FinishColourBlockFloat(const float* pixels, uint8_t* block, int mode);
// pixels: sixteen words 0xAARRGGBB.
float FinishColourBlock(const uint32_t* pixels, uint8_t* block, int mode);

}  // namespace texcodec
