// The single-channel levels: integer fits of interpolated blocks.
#include "core/level_alpha.h"

#include <algorithm>

#include "core/alpha_search.h"
#include "core/unit_scale.h"

namespace texcodec {
namespace {

// What a decoder shows for each index of the pair (a0, a1) in block order.
void Palette(int32_t a0, int32_t a1, int32_t* palette) {
    palette[0] = a0;
    palette[1] = a1;
    if (a0 > a1) {
        for (int32_t i = 2; i < 8; ++i) palette[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
    } else {
        for (int32_t i = 2; i < 6; ++i) palette[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
}

// Exact error of the pair for the values; indices (optional) gets the
// nearest entry of each, lowest index on a tie. An equal pair shows its
// value everywhere, indices 0.
uint32_t PairError(const int32_t* values, int32_t a0, int32_t a1, uint8_t* indices) {
    int32_t best[16], which[16];
    if (a0 == a1) {
        uint32_t error = 0;
        for (int k = 0; k < 16; ++k) {
            const int32_t d = values[k] - a0;
            error += static_cast<uint32_t>(d * d);
        }
        if (indices != nullptr)
            for (int k = 0; k < 16; ++k) indices[k] = 0;
        return error;
    }
    int32_t palette[8];
    Palette(a0, a1, palette);
    for (int k = 0; k < 16; ++k) {
        const int32_t d = values[k] - palette[0];
        best[k] = d * d;
        which[k] = 0;
    }
    for (int i = 1; i < 8; ++i)
        for (int k = 0; k < 16; ++k) {
            const int32_t d = values[k] - palette[i];
            const int32_t e = d * d;
            which[k] = e < best[k] ? i : which[k];
            best[k] = e < best[k] ? e : best[k];
        }
    uint32_t error = 0;
    for (int k = 0; k < 16; ++k) error += static_cast<uint32_t>(best[k]);
    if (indices != nullptr)
        for (int k = 0; k < 16; ++k) indices[k] = static_cast<uint8_t>(which[k]);
    return error;
}

struct Pair {
    int32_t a0, a1;
    uint32_t error;
};

bool ValidPair(int32_t a0, int32_t a1) { return a0 >= 0 && a0 <= 255 && a1 >= 0 && a1 <= 255; }

// The pair when (a0, a1) is valid and strictly lower in error.
void Consider(Pair& best, const int32_t* values, int32_t a0, int32_t a1) {
    if (!ValidPair(a0, a1)) return;
    const uint32_t error = PairError(values, a0, a1, nullptr);
    if (error < best.error) best = {a0, a1, error};
}

// Moves keep the mode: a0 > a1 stays so, and a0 < a1 too (an equal pair is
// its own, constant, mode and is left by moving apart only).
bool SameMode(const Pair& from, int32_t a0, int32_t a1) {
    if (from.a0 > from.a1) return a0 > a1;
    if (from.a0 < from.a1) return a0 < a1;
    return true;
}

void Refine(Pair& pair, const int32_t* values, int rounds, int reach) {
    for (int round = 0; round < rounds && pair.error > 0; ++round) {
        Pair best = pair;
        for (int end = 0; end < 2; ++end)
            for (int delta = -reach; delta <= reach; ++delta) {
                if (delta == 0) continue;
                const int32_t a0 = pair.a0 + (end == 0 ? delta : 0), a1 = pair.a1 + (end == 1 ? delta : 0);
                if (SameMode(pair, a0, a1)) Consider(best, values, a0, a1);
            }
        if (reach > 1) {
            for (int d0 = -1; d0 <= 1; d0 += 2)
                for (int d1 = -1; d1 <= 1; d1 += 2) {
                    const int32_t a0 = pair.a0 + d0, a1 = pair.a1 + d1;
                    if (SameMode(pair, a0, a1)) Consider(best, values, a0, a1);
                }
        }
        if (best.error >= pair.error) break;
        pair = best;
    }
}

// Sixteen 3-bit indices into one word, texel k at bit 3k: two 24-bit
// halves.
uint64_t PackIndices(const uint32_t* index) {
    uint32_t low = 0, high = 0;
    for (int k = 0; k < 8; ++k) {
        low |= index[k] << (3 * k);
        high |= index[8 + k] << (3 * k);
    }
    return static_cast<uint64_t>(low) | static_cast<uint64_t>(high) << 24;
}

// Level 1: ends of the range, each value's position rounded to one of the
// eight levels (t = 0 the low end, 7 the high one, halves up): t counts the
// thresholds (2j - 1) range that 14 (v - low) reaches, j = 1..7, which is
// exact and needs neither a division nor a table.
AlphaLevelBlock FastBlock(const uint8_t* values) {
    AlphaLevelBlock out;
    uint8_t low = 255, high = 0;
    for (int k = 0; k < 16; ++k) {
        low = values[k] < low ? values[k] : low;
        high = values[k] > high ? values[k] : high;
    }
    out.endpoints[0] = high;
    out.endpoints[1] = low;
    const int16_t range = static_cast<int16_t>(high - low);
    int16_t scaled[16];
    for (int k = 0; k < 16; ++k) scaled[k] = static_cast<int16_t>(14 * (values[k] - low));
    int16_t t[16];
    for (int k = 0; k < 16; ++k) t[k] = 0;
    for (int16_t j = 1; j <= 7; ++j) {
        const int16_t threshold = static_cast<int16_t>((2 * j - 1) * range);
        for (int k = 0; k < 16; ++k) t[k] = static_cast<int16_t>(t[k] + (scaled[k] >= threshold ? 1 : 0));
    }
    // Level t to the index that decodes to it: 7 -> 0, 0 -> 1, else 8 - t.
    // An equal pair (range 0) gives t = 7 everywhere, so index 0.
    uint32_t index[16];
    for (int k = 0; k < 16; ++k) {
        const int16_t flip = t[k] == 0 || t[k] == 7 ? 1 : 0;
        index[k] = static_cast<uint32_t>(((8 - t[k]) & 7) ^ flip);
    }
    out.indices = PackIndices(index);
    return out;
}

// One least-squares pass for the eight-value mode from the indices of the
// pair: value k is sought as (w a0 + (7 - w) a1) / 7, w its weight toward
// a0. The sums are whole numbers; the solution is rounded to the nearest.
bool LeastSquaresPair(const int32_t* values, const uint8_t* indices, int32_t* a0, int32_t* a1) {
    static const int32_t kWeightOfIndex[8] = {7, 0, 6, 5, 4, 3, 2, 1};
    int64_t ww = 0, wv = 0, w = 0, v = 0, w2 = 0;
    for (int k = 0; k < 16; ++k) {
        const int32_t weight = kWeightOfIndex[indices[k]];
        w += weight;
        w2 += weight * weight;
        wv += weight * values[k];
        v += values[k];
    }
    ww = w2;
    // Normal equations in u = a0 - a1 and a1: 7 x = w u + 7 a1.
    // sum (w u + 7 a1 - 7 x)^2 minimal:  [ww, 7w; 7w, 49*16] [u; a1] = [7 wv; 49 v].
    const int64_t det = ww * 49 * 16 - 49 * w * w;
    if (det <= 0) return false;
    const double u = static_cast<double>(7 * wv * 49 * 16 - 7 * w * 49 * v) / static_cast<double>(det);
    const double b = static_cast<double>(ww * 49 * v - 7 * w * 7 * wv) / static_cast<double>(det);
    const double e1 = b, e0 = b + u;
    auto round = [](double x) {
        const double c = x < 0.0 ? 0.0 : (x > 255.0 ? 255.0 : x);
        return static_cast<int32_t>(c + 0.5);
    };
    *a0 = round(e0);
    *a1 = round(e1);
    return *a0 > *a1;
}

AlphaLevelBlock SearchBlock(const uint8_t* bytes, int level) {
    int32_t values[16];
    int32_t low = 255, high = 0, innerLow = 255, innerHigh = 0;
    bool extremes = false;
    for (int k = 0; k < 16; ++k) {
        const int32_t v = bytes[k];
        values[k] = v;
        low = std::min(low, v);
        high = std::max(high, v);
        if (v == 0 || v == 255) {
            extremes = true;
        } else {
            innerLow = std::min(innerLow, v);
            innerHigh = std::max(innerHigh, v);
        }
    }
    // The best pair of each mode (an equal pair counts with the eight-value
    // mode): a candidate competes within its own.
    Pair modes[2] = {{high, low, PairError(values, high, low, nullptr)}, {0, 0, 0xFFFFFFFFu}};
    auto consider = [&](int32_t a0, int32_t a1) { Consider(modes[a0 < a1 ? 1 : 0], values, a0, a1); };
    if (high > low) {
        uint8_t indices[16];
        PairError(values, high, low, indices);
        int32_t a0 = 0, a1 = 0;
        if (LeastSquaresPair(values, indices, &a0, &a1)) consider(a0, a1);
    }
    if (extremes && innerLow <= innerHigh) {
        // Six values between the inner ends; an equal pair would hide 0 and
        // 255, so a single inner value gets a neighbour.
        if (innerLow == innerHigh) {
            consider(innerLow, innerLow + 1);
            consider(innerLow - 1, innerLow);
        } else {
            consider(innerLow, innerHigh);
        }
    }
    if (level >= 4) {
        float scaled[16];
        for (int k = 0; k < 16; ++k) scaled[k] = static_cast<float>(bytes[k]) * kInv255;
        const AlphaBlockFields found = FindAlphaBlock(scaled, 16, SearchWidth::kFourWide);
        consider(found.endpoints[0], found.endpoints[1]);
    }
    // Level 2 refines the better of the two a little; above, each mode's
    // best is refined to the end and the lower kept.
    for (Pair& m : modes) {
        if (m.error == 0xFFFFFFFFu) continue;
        if (level == 2) Refine(m, values, 16, 3);
        else Refine(m, values, 32, 4);
    }
    const Pair best = modes[1].error < modes[0].error ? modes[1] : modes[0];
    AlphaLevelBlock out;
    out.endpoints[0] = static_cast<uint8_t>(best.a0);
    out.endpoints[1] = static_cast<uint8_t>(best.a1);
    uint8_t indices[16];
    PairError(values, best.a0, best.a1, indices);
    uint32_t index[16];
    for (int k = 0; k < 16; ++k) index[k] = indices[k];
    out.indices = PackIndices(index);
    return out;
}

}  // namespace

void FindAlphaBlocksLevel(const uint8_t* values, int tiles, int level, AlphaLevelBlock* out) {
    level = std::min(std::max(level, kAlphaLevelFastest), kAlphaLevelTop);
    for (int t = 0; t < tiles; ++t)
        out[t] = level == 1 ? FastBlock(values + 16 * t) : SearchBlock(values + 16 * t, level);
}

uint32_t AlphaLevelBlockError(const uint8_t* values16, const AlphaLevelBlock& block) {
    int32_t palette[8];
    const int32_t a0 = block.endpoints[0], a1 = block.endpoints[1];
    Palette(a0, a1, palette);
    uint32_t error = 0;
    for (int k = 0; k < 16; ++k) {
        const int32_t shown = a0 == a1 ? a0 : palette[block.indices >> (3 * k) & 7];
        const int32_t d = values16[k] - shown;
        error += static_cast<uint32_t>(d * d);
    }
    return error;
}

}  // namespace texcodec
