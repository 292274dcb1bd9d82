#include "core/colour_palette.h"

#include <cmath>

#include "blocks/block_bytes.h"

namespace texcodec {
namespace {

constexpr float kChannelStep[3] = {8.0f, 4.0f, 8.0f};  // blue, green, red
constexpr float kChannelDivisor[3] = {32.0f, 64.0f, 32.0f};
constexpr float kNoMatch = 99999997952.0f;  // 1e11 in single precision
constexpr float kCandidateStart = 10000000.0f;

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

uint32_t PackIndices(const uint8_t* codes) {
    uint32_t word = 0;
    for (int k = 0; k < 16; ++k) word |= static_cast<uint32_t>(codes[k]) << (2 * k);
    return word;
}

// points: sixteen colours, blue, green, red on the 0..255 scale.
float FinishWithColours(const float (*points)[3], uint8_t* block, int mode) {
    uint32_t c0 = blocks::LoadU16(block), c1 = blocks::LoadU16(block + 2);
    // Equal fields stay as they are in either mode: every index is then 0, so
    // both readings of the block show the same colour.
    if ((mode == 4 && c0 <= c1) || (mode != 4 && c0 > c1)) {
        const uint32_t t = c0;
        c0 = c1;
        c1 = t;
    }
    EndpointSet quantised;
    const uint32_t fields[2] = {c0, c1};
    for (int e = 0; e < 2; ++e) {
        quantised.values[0 + e] = static_cast<float>((fields[e] & 31) * 8);
        quantised.values[2 + e] = static_cast<float>(((fields[e] >> 5) & 63) * 4);
        quantised.values[4 + e] = static_cast<float>((fields[e] >> 11) * 8);
    }
    const int n = mode == 4 ? 4 : 3;
    const ExpandedEndpoints expanded = ExpandQuantisedEndpoints(quantised);
    const ColourPalette palette = BuildColourPalette(expanded, n);
    uint8_t codes[16];
    const float error = MatchPalette(points, 16, palette, n, expanded.allEqual, codes);
    const uint64_t word = static_cast<uint64_t>(c0 | c1 << 16) | static_cast<uint64_t>(PackIndices(codes)) << 32;
    blocks::StoreU64(block, word);
    return error;
}

}  // namespace

ExpandedEndpoints ExpandQuantisedEndpoints(const EndpointSet& endpoints) {
    ExpandedEndpoints out;
    const float* v = endpoints.values;
    out.allEqual = v[0] == v[1] && v[2] == v[3] && v[4] == v[5];
    for (int c = 0; c < 3; ++c) {
        const float inverse = 1.0f / kChannelDivisor[c];  // a power of two: exact
        for (int e = 0; e < 2; ++e) {
            const float x = v[2 * c + e];
            out.values[2 * c + e] = ClampTo255(x + std::floor(x * inverse));
        }
    }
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

float PaletteError(const float (*points)[3], const float* weights, int count, const ColourPalette& palette, int n,
                   bool allEqual) {
    const int tried = allEqual ? 1 : n;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        float best;
        NearestEntry(points[i], palette, tried, &best);
        sum += best * weights[i];
    }
    return sum;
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

RefinedEndpoints RefineColourEndpoints(const EndpointSet& start, const float (*points)[3], const float* weights,
                                       int count, int n) {
    EndpointSet w = start;
    ExpandedEndpoints expanded = ExpandQuantisedEndpoints(w);
    ColourPalette palette = BuildColourPalette(expanded, n);
    float best = PaletteError(points, weights, count, palette, n, expanded.allEqual);
    if (best == 0.0f) return {w, 0.0f};

    constexpr float kOffsets[3] = {0.0f, -1.0f, 1.0f};
    constexpr int kPassChannel[3] = {2, 1, 0};
    for (int c : kPassChannel) {
        const float step = kChannelStep[c];
        const int other0 = c == 0 ? 1 : 0, other1 = c == 2 ? 1 : 2;
        float partial[4][16];
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < count; ++i) {
                const float d0 = palette.channels[other0].entries[j] - points[i][other0];
                const float d1 = palette.channels[other1].entries[j] - points[i][other1];
                partial[j][i] = d0 * d0 + d1 * d1;
            }
        }
        const float base0 = w.values[2 * c], base1 = w.values[2 * c + 1];
        float chosen0 = base0, chosen1 = base1;
        for (int k = 0; k < 9; ++k) {
            w.values[2 * c] = ClampTo255(base0 + step * kOffsets[k / 3]);
            w.values[2 * c + 1] = ClampTo255(base1 + step * kOffsets[k % 3]);
            const ExpandedEndpoints candidate = ExpandQuantisedEndpoints(w);
            const ChannelPalette channel =
                BuildChannelPalette(candidate.values[2 * c], candidate.values[2 * c + 1], n);
            const int tried = candidate.allEqual ? 1 : n;
            float error = 0.0f;
            for (int i = 0; i < count; ++i) {
                float smallest = kCandidateStart;
                for (int j = 0; j < tried; ++j) {
                    const float d = channel.entries[j] - points[i][c];
                    const float e = d * d + partial[j][i];
                    if (e < smallest) smallest = e;
                }
                error += weights[i] * smallest;
            }
            if (error < best) {
                best = error;
                chosen0 = w.values[2 * c];
                chosen1 = w.values[2 * c + 1];
            }
        }
        w.values[2 * c] = chosen0;
        w.values[2 * c + 1] = chosen1;
        expanded = ExpandQuantisedEndpoints(w);
        palette = BuildColourPalette(expanded, n);
    }
    return {w, best};
}

float FinishColourBlockFloat(const float* pixels, uint8_t* block, int mode) {
    float points[16][3];
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) points[k][c] = pixels[4 * k + c];
    return FinishWithColours(points, block, mode);
}

float FinishColourBlock(const uint32_t* pixels, uint8_t* block, int mode) {
    float points[16][3];
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) points[k][c] = static_cast<float>((pixels[k] >> (8 * c)) & 0xFF);
    return FinishWithColours(points, block, mode);
}

}  // namespace texcodec
