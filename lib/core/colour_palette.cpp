#include "core/colour_palette.h"

#include <cmath>

namespace texcodec {
namespace {

constexpr float kNoMatch = 99999997952.0f;  // 1e11 in single precision

// Palette entry in line order to the 2-bit index of the block.
constexpr uint8_t kBlockCode4[4] = {0, 2, 3, 1};
constexpr uint8_t kBlockCode3[4] = {0, 2, 1, 0};  // entry 3 is never chosen

// Written as negated comparisons so that NaN ends at the upper limit rather
// than slipping through both tests.
float ClampTo255(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (!(v < 255.0f)) return 255.0f;
    return v;
}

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
    float bestDistance = kNoMatch;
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
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        float best;
        codes[i] = mapping[NearestEntry(points[i], palette, tried, &best)];
        sum += best;
    }
    return sum;
}

float PaletteError(const float (*points)[3], const float* weights, int count, const ColourPalette& palette,
                   int tried) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        float best;
        NearestEntry(points[i], palette, tried, &best);
        sum += best * weights[i];
    }
    return sum;
}

float PaletteError(const float (*points)[3], const float* weights, int count, const ColourPalette& palette, int n,
                   bool allEqual) {
    return PaletteError(points, weights, count, palette, allEqual ? 1 : n);
}

EndpointSet QuantiseColourEndpoints(const EndpointSet& raw, float lo, float hi) {
    EndpointSet out;
    for (int c = 0; c < 3; ++c) {
        const float step = kChannelStep[c], divisor = kChannelDivisor[c];
        const float offset = std::floor(128.0f / divisor);
        for (int e = 0; e < 2; ++e) {
            float v = std::floor(raw.values[2 * c + e]);
            if (v <= lo) {
                v = lo;
            } else {
                v = v + offset - std::floor(v / divisor);
                if (!(v < hi)) v = hi;  // NaN and infinities end here too
            }
            out.values[2 * c + e] = std::floor(v / step) * step;
        }
    }
    return out;
}

float MatchQuantisedEndpoints(const float (*points)[3], int count, const EndpointSet& quantised, int n,
                              uint8_t* codes) {
    const ExpandedEndpoints expanded = ExpandQuantisedEndpoints(quantised);
    return MatchPalette(points, count, BuildColourPalette(expanded, n), n, expanded.allEqual, codes);
}

}  // namespace texcodec
