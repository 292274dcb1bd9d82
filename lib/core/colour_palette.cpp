#include "core/colour_palette.h"

#include <cmath>

#include "core/colour_kernels.h"
#include "core/float4.h"
#include "core/processor.h"

namespace texcodec {
namespace {

// Palette entry in line order to the 2-bit index of the block.
constexpr uint8_t kBlockCode4[4] = {0, 2, 3, 1};
constexpr uint8_t kBlockCode3[4] = {0, 2, 1, 0};  // entry 3 is never chosen

ColourPaletteTables BuildTables() {
    ColourPaletteTables t;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            t.expanded[c][v] = ExpandChannelValue(c, static_cast<float>(v));
            t.expandedWhole[c][v] = static_cast<int>(t.expanded[c][v]);
        }
    }
    for (int s = 0; s < 3 * 255 + 2; ++s) t.floorThird[s] = std::floor(static_cast<float>(s) / 3.0f);
    for (int s = 0; s < 2 * 255 + 1; ++s) t.floorHalf[s] = std::floor(static_cast<float>(s) / 2.0f);
    return t;
}

// The distance is formed and compared in double, then kept in single
// precision. Returns the entry index; *best receives the kept distance.
int NearestEntry(const float* point, const ColourPalette& palette, int tried, float* best) {
    float bestDistance = kNoPaletteMatch;
    int index = 0;
    for (int j = 0; j < tried; ++j) {
        const double d0 = static_cast<double>(point[0]) - static_cast<double>(palette.channels[0].entries[j]);
        const double d1 = static_cast<double>(point[1]) - static_cast<double>(palette.channels[1].entries[j]);
        const double d2 = static_cast<double>(point[2]) - static_cast<double>(palette.channels[2].entries[j]);
        const double d = d0 * d0 + d1 * d1 + d2 * d2;
        if (d < static_cast<double>(bestDistance)) {
            bestDistance = static_cast<float>(d);
            index = j;
        }
    }
    *best = bestDistance;
    return index;
}

// The nearest tried entry of count (at most 16) points and its kept
// distance: eight points at a time in double lanes where sixteen-lane
// instances run, four where eight-lane ones do, then two, then one at a
// time, each as NearestEntry does.
void NearestEntries(const float (*points)[3], int count, const ColourPalette& palette, int tried, float* best,
                    int* index) {
    if (count > 16) count = 16;
    int i = 0;
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) i = sixteen::NearestEntries(points, count, palette, tried, best, index);
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes())
        i += eight::NearestEntries(points + i, count - i, palette, tried, best + i, index + i);
#endif
    i += four::NearestEntries(points + i, count - i, palette, tried, best + i, index + i);
    for (; i < count; ++i) index[i] = NearestEntry(points[i], palette, tried, &best[i]);
}

}  // namespace

float ExpandChannelValue(int c, float v) {
    const float inverse = 1.0f / kChannelDivisor[c];  // a power of two: exact
    return ClampTo255(v + std::floor(v * inverse));
}

ExpandedEndpoints ExpandQuantisedEndpoints(const EndpointSet& endpoints) {
    ExpandedEndpoints out;
    const float* v = endpoints.values;
    out.allEqual = v[0] == v[1] && v[2] == v[3] && v[4] == v[5];
    for (int i = 0; i < 6; ++i) out.values[i] = ExpandChannelValue(i / 2, v[i]);
    return out;
}

ChannelPalette BuildChannelPalette(float e0, float e1, int n) {
    ChannelPalette p;
    for (float& entry : p.entries) entry = kUnusedPaletteEntry;
    p.entries[0] = e0;
    p.entries[n - 1] = e1;
    // The rounding term n - 3 gives the decoder's rounded thirds for n = 4 and
    // its truncated half for n = 3.
    const float divisor = static_cast<float>(n - 1);
    for (int i = 1; i <= n - 2; ++i) {
        const float sum = static_cast<float>(n - 1 - i) * e0 + static_cast<float>(i) * e1 + static_cast<float>(n - 3);
        p.entries[i] = std::floor(sum / divisor);
    }
    return p;
}

const ColourPaletteTables& PaletteTables() {
    static const ColourPaletteTables tables = BuildTables();
    return tables;
}

ColourPalette BuildColourPalette(const ExpandedEndpoints& expanded, int n) {
    ColourPalette palette;
    for (int c = 0; c < 3; ++c)
        palette.channels[c] = BuildChannelPalette(expanded.values[2 * c], expanded.values[2 * c + 1], n);
    return palette;
}

float MatchPalette(const float (*points)[3], int count, const ColourPalette& palette, int n, bool allEqual,
                   uint8_t* codes) {
    const int tried = allEqual ? 1 : n;
    const uint8_t* mapping = n == 4 ? kBlockCode4 : kBlockCode3;
    float best[16];
    int index[16];
    NearestEntries(points, count, palette, tried, best, index);
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        codes[i] = mapping[index[i]];
        sum += best[i];
    }
    return sum;
}

float PaletteError(const float (*points)[3], const float* weights, int count, const ColourPalette& palette,
                   int tried) {
    float best[16];
    int index[16];
    NearestEntries(points, count, palette, tried, best, index);
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) sum += best[i] * weights[i];
    return sum;
}

float PaletteError(const float (*points)[3], const float* weights, int count, const ColourPalette& palette, int n,
                   bool allEqual) {
    return PaletteError(points, weights, count, palette, allEqual ? 1 : n);
}

EndpointSet QuantiseColourEndpoints(const EndpointSet& raw, float lo, float hi) {
    // The six values in lanes, in their channel-major order, each lane doing
    // the value's own operations (the lane floor is exact; a -0 from it
    // meets v <= lo like +0 and leaves as lo).
    using lanes::Float4;
    const Float4 low = Float4::Set1(lo), high = Float4::Set1(hi);
    const Float4 steps[2] = {Float4::Set(8.0f, 8.0f, 4.0f, 4.0f), Float4::Set(8.0f, 8.0f, 8.0f, 8.0f)};
    const Float4 divisors[2] = {Float4::Set(32.0f, 32.0f, 64.0f, 64.0f), Float4::Set(32.0f, 32.0f, 32.0f, 32.0f)};
    const Float4 offsets[2] = {Float4::Set(4.0f, 4.0f, 2.0f, 2.0f), Float4::Set(4.0f, 4.0f, 4.0f, 4.0f)};
    alignas(16) float in[8] = {raw.values[0], raw.values[1], raw.values[2], raw.values[3],
                               raw.values[4], raw.values[5], 0.0f, 0.0f};
    alignas(16) float result[8];
    for (int g = 0; g < 2; ++g) {
        const Float4 v = lanes::Floor(Float4::Load(in + 4 * g));
        Float4 moved = v + offsets[g] - lanes::Floor(v / divisors[g]);
        moved = lanes::Select(moved < high, moved, high);  // NaN and infinities end here too
        const Float4 held = lanes::Select(v <= low, low, moved);
        (lanes::Floor(held / steps[g]) * steps[g]).Store(result + 4 * g);
    }
    EndpointSet out;
    for (int i = 0; i < 6; ++i) out.values[i] = result[i];
    return out;
}

float MatchQuantisedEndpoints(const float (*points)[3], int count, const EndpointSet& quantised, int n,
                              uint8_t* codes) {
    // The palettes from the tables where the values are whole bytes (always,
    // for endpoints read back from a block), as ExpandQuantisedEndpoints and
    // BuildColourPalette would build them.
    const ColourPaletteTables& tables = PaletteTables();
    const float* v = quantised.values;
    ColourPalette palette;
    for (int c = 0; c < 3; ++c) palette.channels[c] = QuantisedChannelPalette(tables, c, v[2 * c], v[2 * c + 1], n);
    return MatchPalette(points, count, palette, n, v[0] == v[1] && v[2] == v[3] && v[4] == v[5], codes);
}

}  // namespace texcodec
