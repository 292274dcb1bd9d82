// The decoder's colour palette, reproduced in floating point: widening of the
// quantised endpoints, the interpolated entries, nearest-entry matching and
// 5:6:5 quantisation of endpoints.
//
// Colours are three values in the order blue, green, red (the byte order of a
// pixel word in memory) on the 0..255 scale. An endpoint set holds six values
// channel-major: blue of endpoint 0 and 1, green of 0 and 1, red of 0 and 1.
#pragma once

#include <cstdint>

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

constexpr float kUnusedPaletteEntry = 1000000.0f;

// The distance the nearest-entry search starts from, above every distance.
constexpr float kNoPaletteMatch = 99999997952.0f;  // 1e11 in single precision

// v held to 0..255, written as negated comparisons so that NaN ends at the
// lower limit rather than slipping through both tests.
inline float ClampTo255(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (!(v < 255.0f)) return 255.0f;
    return v;
}

// Quantisation grid of a channel (0 blue, 1 green, 2 red): its step and the
// divisor of the decoder's widening.
constexpr float kChannelStep[3] = {8.0f, 4.0f, 8.0f};
constexpr float kChannelDivisor[3] = {32.0f, 64.0f, 32.0f};

// The decoder's widening of one quantised value of channel c, clamped to
// 0..255.
float ExpandChannelValue(int c, float v);

ExpandedEndpoints ExpandQuantisedEndpoints(const EndpointSet& endpoints);

// n: palette size, 3 or 4.
ChannelPalette BuildChannelPalette(float e0, float e1, int n);

// Widened values and the floored thirds and halves of whole sums, each made
// by the very expression the palette uses, so that a look-up has the same
// bits. Sums of whole widened values are exact in single precision.
struct ColourPaletteTables {
    float expanded[3][256];
    int expandedWhole[3][256];
    float floorThird[3 * 255 + 2];
    float floorHalf[2 * 255 + 1];
};

// Built on first use (the initialisation of a function-local static is
// thread-safe) and never written afterwards.
const ColourPaletteTables& PaletteTables();

inline bool IsWholeByte(float v) {
    return v >= 0.0f && v <= 255.0f && v == static_cast<float>(static_cast<int>(v));
}

// The channel palette of the whole quantised values i0, i1 (0..255) of
// channel c in mode n (3 or 4), from the tables.
inline ChannelPalette ChannelPaletteOfBytes(const ColourPaletteTables& t, int c, int i0, int i1, int n) {
    const int e0 = t.expandedWhole[c][i0], e1 = t.expandedWhole[c][i1];
    if (n == 4)
        return {{t.expanded[c][i0], t.floorThird[2 * e0 + e1 + 1], t.floorThird[e0 + 2 * e1 + 1], t.expanded[c][i1]}};
    return {{t.expanded[c][i0], t.floorHalf[e0 + e1], t.expanded[c][i1], kUnusedPaletteEntry}};
}

// The channel palette of the quantised values q0, q1 of channel c: the same
// bits as BuildChannelPalette of their widened values, taken from the tables
// when both are whole numbers 0..255 (every value the searches produce),
// computed otherwise.
inline ChannelPalette QuantisedChannelPalette(const ColourPaletteTables& t, int c, float q0, float q1, int n) {
    if ((n != 3 && n != 4) || !IsWholeByte(q0) || !IsWholeByte(q1))
        return BuildChannelPalette(ExpandChannelValue(c, q0), ExpandChannelValue(c, q1), n);
    return ChannelPaletteOfBytes(t, c, static_cast<int>(q0), static_cast<int>(q1), n);
}

inline ChannelPalette QuantisedChannelPalette(int c, float q0, float q1, int n) {
    return QuantisedChannelPalette(PaletteTables(), c, q0, q1, n);
}

// The three channel palettes of an expanded set.
ColourPalette BuildColourPalette(const ExpandedEndpoints& expanded, int n);

// Nearest entry per point (one entry only when allEqual): writes count 2-bit
// block codes and returns the unweighted error sum.
float MatchPalette(const float (*points)[3], int count, const ColourPalette& palette, int n, bool allEqual,
                   uint8_t* codes);

// As MatchPalette, but each point's error is scaled by its weight and no
// codes are produced. tried: the number of entries tried (1 when allEqual).
float PaletteError(const float (*points)[3], const float* weights, int count, const ColourPalette& palette,
                   int tried);
float PaletteError(const float (*points)[3], const float* weights, int count, const ColourPalette& palette, int n,
                   bool allEqual);

// Onto the 5:6:5 grid, each value going to the grid point whose decoded value
// is nearest. lo and hi are the clamp limits (0 and 255 in every caller).
EndpointSet QuantiseColourEndpoints(const EndpointSet& raw, float lo, float hi);

// The block codes of count points (at most 16) for a quantised endpoint set
// in palette mode n (3 or 4); returns the unweighted error.
float MatchQuantisedEndpoints(const float (*points)[3], int count, const EndpointSet& quantised, int n,
                              uint8_t* codes);

}  // namespace texcodec
