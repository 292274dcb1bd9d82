// The single-channel levels: integer fits of interpolated blocks.
#include "core/level_alpha.h"

#include <algorithm>
#include <cstring>

#include "core/alpha_search.h"
#include "core/bytes32.h"
#include "core/int16x8.h"
#include "core/processor.h"
#include "core/unit_scale.h"

namespace texcodec {
namespace {

using lanes::Bytes16;
using lanes::Int16x8;
using lanes::Int32x4;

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
// value everywhere, indices 0. The nearest entry is the one of least
// absolute difference (the same order as the squared one), so the search
// runs on 16-bit lanes, eight values an instruction: the differences fit,
// and the squares are summed in pairs into 32-bit lanes.
uint32_t PairError(const int32_t* values, int32_t a0, int32_t a1, uint8_t* indices) {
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
    Int16x8 v[2], best[2], which[2];
    for (int h = 0; h < 2; ++h) {
        v[h] = PackSaturate(Int32x4::Load(values + 8 * h), Int32x4::Load(values + 8 * h + 4));
        which[h] = Int16x8::Zero();
    }
    for (int i = 0; i < 8; ++i) {
        const Int16x8 entry = Int16x8::Set1(static_cast<int16_t>(palette[i]));
        const Int16x8 index = Int16x8::Set1(static_cast<int16_t>(i));
        for (int h = 0; h < 2; ++h) {
            const Int16x8 d = v[h] - entry;
            const Int16x8 a = Max(d, Int16x8::Zero() - d);
            if (i == 0) {
                best[h] = a;
                continue;
            }
            const Int16x8 closer = a < best[h];
            best[h] = Min(a, best[h]);
            which[h] = (closer & index) | AndNot(closer, which[h]);
        }
    }
    // Squares summed in pairs: at most 2 x 255^2 a lane.
    const Int32x4 sums = MulAddPairs(best[0], best[0]) + MulAddPairs(best[1], best[1]);
    int32_t part[4];
    sums.Store(part);
    if (indices != nullptr) PackUnsignedSaturate(which[0], which[1]).Store(indices);
    return (static_cast<uint32_t>(part[0]) + static_cast<uint32_t>(part[1])) +
           (static_cast<uint32_t>(part[2]) + static_cast<uint32_t>(part[3]));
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

// The exact errors of count pairs (pairs[2k], pairs[2k + 1]) for a tile.
void CandidateErrors(const int32_t* values, const uint8_t* bytes, const int32_t* pairs, int count, uint32_t* errors);

// Each round offers the moves in a fixed order and takes the first of the
// least error, where it is strictly lower than the pair's.
void Refine(Pair& pair, const int32_t* values, const uint8_t* bytes, int rounds, int reach) {
    constexpr int kMost = 24;
    for (int round = 0; round < rounds && pair.error > 0; ++round) {
        int32_t candidates[2 * kMost];
        int count = 0;
        const auto offer = [&](int32_t a0, int32_t a1) {
            if (!SameMode(pair, a0, a1) || !ValidPair(a0, a1) || count == kMost) return;
            candidates[2 * count] = a0;
            candidates[2 * count + 1] = a1;
            ++count;
        };
        for (int end = 0; end < 2; ++end)
            for (int delta = -reach; delta <= reach; ++delta) {
                if (delta == 0) continue;
                offer(pair.a0 + (end == 0 ? delta : 0), pair.a1 + (end == 1 ? delta : 0));
            }
        if (reach > 1) {
            for (int d0 = -1; d0 <= 1; d0 += 2)
                for (int d1 = -1; d1 <= 1; d1 += 2) offer(pair.a0 + d0, pair.a1 + d1);
        }
        uint32_t errors[kMost];
        CandidateErrors(values, bytes, candidates, count, errors);
        Pair best = pair;
        for (int c = 0; c < count; ++c)
            if (errors[c] < best.error) best = {candidates[2 * c], candidates[2 * c + 1], errors[c]};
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

// One least-squares pass for the eight-value mode from the sums of the
// values' weights toward a0 (w: the sum of the weights, ww: of their
// squares, wv: of weight times value, v: of the values): value k is sought as
// (w a0 + (7 - w) a1) / 7. The sums are whole numbers; the solution is
// rounded to the nearest. True when it is a pair of the eight-value mode.
inline bool SolvePair(int64_t w, int64_t ww, int64_t wv, int64_t v, int32_t* a0, int32_t* a1) {
    // Normal equations in u = a0 - a1 and a1: 7 x = w u + 7 a1.
    // sum (w u + 7 a1 - 7 x)^2 minimal:  [ww, 7w; 7w, 49*16] [u; a1] = [7 wv; 49 v],
    // whose determinant is 49 (16 ww - w^2); the common factor 49 is taken
    // out of both quotients (whole numbers far below 2^53 on both sides, so
    // each rounded quotient is the same double).
    const int64_t det = 16 * ww - w * w;
    if (det <= 0) return false;
    const double nu = static_cast<double>(7 * (16 * wv - w * v));
    const double nb = static_cast<double>(ww * v - w * wv);
    // Two IEEE divisions, each correctly rounded.
    const double u = nu / static_cast<double>(det);
    const double b = nb / static_cast<double>(det);
    const double e1 = b, e0 = b + u;
    auto round = [](double x) {
        const double c = x < 0.0 ? 0.0 : (x > 255.0 ? 255.0 : x);
        return static_cast<int32_t>(c + 0.5);
    };
    *a0 = round(e0);
    *a1 = round(e1);
    return *a0 > *a1;
}

// One least-squares pass from the indices of a pair.
bool LeastSquaresPair(const int32_t* values, const uint8_t* indices, int32_t* a0, int32_t* a1) {
    static const int32_t kWeightOfIndex[8] = {7, 0, 6, 5, 4, 3, 2, 1};
    int64_t w2 = 0, wv = 0, w = 0, v = 0;
    for (int k = 0; k < 16; ++k) {
        const int32_t weight = kWeightOfIndex[indices[k]];
        w += weight;
        w2 += weight * weight;
        wv += weight * values[k];
        v += values[k];
    }
    return SolvePair(w, w2, wv, v, a0, a1);
}

// Levels 1 and 2, in the eight-value mode with a0 > a1 (or an equal pair).
// Each value's position between a1 and a0 is rounded to one of the eight
// levels (t = 0 at a1, 7 at a0, halves up, kept within 0..7): t counts the
// thresholds (2j - 1) (a0 - a1) that 14 (v - a1) reaches, j = 1..7, which is
// exact and needs neither a division nor a table. Level 1: the ends of the
// range. Level 2: then one least-squares pass for those levels (t is each
// value's weight toward a0) and the levels again for the solved pair, where
// it is one of this mode.
// In 16-bit lanes, eight values an instruction.
inline void LevelsOfPair(const Int16x8* v, int16_t a0, int16_t a1, Int16x8* t) {
    const int16_t range = static_cast<int16_t>(a0 - a1);
    const Int16x8 base = Int16x8::Set1(a1), fourteen = Int16x8::Set1(14);
    const Int16x8 scaled[2] = {MulLow(v[0] - base, fourteen), MulLow(v[1] - base, fourteen)};
    // scaled >= (2j - 1) range as scaled > (2j - 1) range - 1, each test -1
    // where it holds; the thresholds step by twice the range.
    const Int16x8 twice = Int16x8::Set1(static_cast<int16_t>(2 * range));
    Int16x8 threshold = Int16x8::Set1(static_cast<int16_t>(range - 1));
    t[0] = t[1] = Int16x8::Zero();
    for (int j = 1; j <= 7; ++j) {
        t[0] = t[0] - (scaled[0] > threshold);
        t[1] = t[1] - (scaled[1] > threshold);
        threshold = threshold + twice;
    }
}

// Levels to indices (7 -> 0, 0 -> 1, else 8 - t; an equal pair gives t = 7
// everywhere, so index 0), packed three bits a texel: pairs, then fours
// into 12-bit groups (texels 0-3, 4-7, 8-11, 12-15).
inline uint64_t PackLevels(const Int16x8* t) {
    const Int16x8 zero = Int16x8::Zero(), one = Int16x8::Set1(1), seven = Int16x8::Set1(7);
    Int16x8 index[2];
    for (int h = 0; h < 2; ++h) {
        const Int16x8 ends = (t[h] == zero) | (t[h] == seven);
        const Int16x8 flipped = (Int16x8::Set1(8) - t[h]) & seven;
        index[h] = flipped ^ (ends & one);
    }
    const Int16x8 byEight = Int16x8::SetPairs(1, 8), bySixtyFour = Int16x8::SetPairs(1, 64);
    const Int16x8 pairs = PackSaturate(MulAddPairs(index[0], byEight), MulAddPairs(index[1], byEight));
    int32_t groups[4];
    MulAddPairs(pairs, bySixtyFour).Store(groups);
    const auto g = [&](int k) { return static_cast<uint32_t>(groups[k]); };
    return static_cast<uint64_t>(g(0) | g(1) << 12) | static_cast<uint64_t>(g(2) | g(3) << 12) << 24;
}

// The range's ends of a tile and its values in 16-bit lanes.
inline void RangeOf(const uint8_t* values, Int16x8* v, int32_t* a0, int32_t* a1) {
    const Bytes16 bytes = Bytes16::Load(values);
    *a1 = SmallestByte(bytes);
    *a0 = LargestByte(bytes);
    v[0] = WidenLow(bytes);
    v[1] = WidenHigh(bytes);
}

// The tiles of a call in three passes (ends and sums, solves, levels), so
// that the solves of neighbouring tiles overlap.
void FastBlocks(const uint8_t* values, int tiles, int level, AlphaLevelBlock* out) {
    constexpr int kChunk = 16;
    for (int first = 0; first < tiles; first += kChunk) {
        const int n = std::min(kChunk, tiles - first);
        int32_t a0[kChunk], a1[kChunk];
        int32_t sums[kChunk][4];
        bool wide[kChunk];
        for (int i = 0; i < n; ++i) {
            Int16x8 v[2], t[2];
            RangeOf(values + 16 * (first + i), v, &a0[i], &a1[i]);
            LevelsOfPair(v, static_cast<int16_t>(a0[i]), static_cast<int16_t>(a1[i]), t);
            wide[i] = a0[i] > a1[i];
            if (level < 2) {
                out[first + i] = {{static_cast<uint8_t>(a0[i]), static_cast<uint8_t>(a1[i])}, PackLevels(t)};
                continue;
            }
            // The four sums at once, each from its pair products (whole
            // numbers far below 2^31): of the weights, their squares, weight
            // times value, and the values.
            const Int16x8 one = Int16x8::Set1(1);
            const Int32x4 sw = MulAddPairs(t[0], one) + MulAddPairs(t[1], one);
            const Int32x4 sww = MulAddPairs(t[0], t[0]) + MulAddPairs(t[1], t[1]);
            const Int32x4 swv = MulAddPairs(t[0], v[0]) + MulAddPairs(t[1], v[1]);
            const Int32x4 ssv = MulAddPairs(v[0], one) + MulAddPairs(v[1], one);
            LaneSums(sw, sww, swv, ssv).Store(sums[i]);
        }
        if (level < 2) continue;
        for (int i = 0; i < n; ++i) {
            int32_t s0 = 0, s1 = 0;
            const bool solved = wide[i] && SolvePair(sums[i][0], sums[i][1], sums[i][2], sums[i][3], &s0, &s1);
            a0[i] = solved ? s0 : a0[i];
            a1[i] = solved ? s1 : a1[i];
        }
        // The levels are taken again whether or not the pair moved (the
        // same levels where it did not), which spares a branch the data
        // decides.
        for (int i = 0; i < n; ++i) {
            const Bytes16 bytes = Bytes16::Load(values + 16 * (first + i));
            const Int16x8 v[2] = {WidenLow(bytes), WidenHigh(bytes)};
            Int16x8 t[2];
            LevelsOfPair(v, static_cast<int16_t>(a0[i]), static_cast<int16_t>(a1[i]), t);
            out[first + i] = {{static_cast<uint8_t>(a0[i]), static_cast<uint8_t>(a1[i])}, PackLevels(t)};
        }
    }
}

// Levels 1 and 2 two tiles at a time, once per backend of the two-tile
// lanes: plain arrays (the portable copy's eight-lane path) and AVX2.
namespace pairs_plain {
using lanes::plain32::Bytes32;
using lanes::plain32::Int16x16;
using lanes::plain32::Int32x8;
using lanes::plain32::ShiftLeft64;
using lanes::plain32::ShiftRight64;
#include "core/level_alpha_pairs-inl.h"
}  // namespace pairs_plain

#if TEXCODEC_LANES_EIGHT && TEXCODEC_LANES_SSE2
TEXCODEC_EIGHT_LANES_BEGIN
namespace pairs_avx2 {
using lanes::avx2::Bytes32;
using lanes::avx2::Int16x16;
using lanes::avx2::Int32x8;
using lanes::avx2::ShiftLeft64;
using lanes::avx2::ShiftRight64;
#include "core/level_alpha_pairs-inl.h"
}  // namespace pairs_avx2
TEXCODEC_EIGHT_LANES_END
#endif

uint64_t WordOf(const AlphaLevelBlock& block) {
    return uint64_t{block.endpoints[0]} | uint64_t{block.endpoints[1]} << 8 | block.indices << 16;
}

AlphaLevelBlock BlockOf(uint64_t word) {
    return {{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}, word >> 16};
}

// Levels 1 and 2 on the widest lanes the processor runs: two tiles a
// register where the eight-lane instances run (AVX2, or the plain arrays of
// the portable build), else the 16-bit lanes, a tile at a time.
void LevelWords(const uint8_t* values, int tiles, int level, uint64_t* out) {
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) {
#if TEXCODEC_LANES_SSE2
        pairs_avx2::PairBlocks(values, tiles, level, out);
#else
        pairs_plain::PairBlocks(values, tiles, level, out);
#endif
        return;
    }
#endif
    constexpr int kChunk = 16;
    AlphaLevelBlock blocks[kChunk];
    for (int first = 0; first < tiles; first += kChunk) {
        const int n = std::min(kChunk, tiles - first);
        FastBlocks(values + 16 * first, n, level, blocks);
        for (int i = 0; i < n; ++i) out[first + i] = WordOf(blocks[i]);
    }
}

void CandidateErrors(const int32_t* values, const uint8_t* bytes, const int32_t* pairs, int count, uint32_t* errors) {
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) {
#if TEXCODEC_LANES_SSE2
        pairs_avx2::PairErrors(bytes, pairs, count, errors);
#else
        pairs_plain::PairErrors(bytes, pairs, count, errors);
#endif
        return;
    }
#endif
    static_cast<void>(bytes);  // the 16-bit lanes take the values as whole numbers
    for (int c = 0; c < count; ++c) errors[c] = PairError(values, pairs[2 * c], pairs[2 * c + 1], nullptr);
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
    // Level 2 keeps the better candidate as found; above, each mode's best
    // is refined and the lower kept.
    for (Pair& m : modes) {
        if (m.error == 0xFFFFFFFFu) continue;
        if (level >= 3) Refine(m, values, bytes, 32, 4);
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

// The exact error of a block's word for the sixteen values.
uint32_t WordError(const uint8_t* values16, uint64_t word) {
    int32_t palette[8];
    const int32_t a0 = static_cast<uint8_t>(word), a1 = static_cast<uint8_t>(word >> 8);
    Palette(a0, a1, palette);
    uint32_t error = 0;
    for (int k = 0; k < 16; ++k) {
        const int32_t shown = a0 == a1 ? a0 : palette[word >> (16 + 3 * k) & 7];
        const int32_t d = values16[k] - shown;
        error += static_cast<uint32_t>(d * d);
    }
    return error;
}

// Level 2 on a tile with 0 or 255 and other values: the six-value mode over
// the others (which shows 0 and 255 exactly), each value on its nearest
// entry, replaces the block where its exact error is lower.
void ConsiderSixValues(const uint8_t* bytes, uint64_t& word) {
    const Bytes16 v = Bytes16::Load(bytes);
    const Bytes16 ends = (v == Bytes16::Set1(0)) | (v == Bytes16::Set1(255));
    const int which = MoveMask(ends);
    if (which == 0 || which == 0xFFFF) return;
    // The inner ends: 0 and 255 raised to 255 for the smallest, cleared for
    // the largest.
    const int32_t innerLow = SmallestByte(v | ends), innerHigh = LargestByte(AndNot(ends, v));
    uint32_t error = WordError(bytes, word);
    if (error == 0) return;
    int32_t values[16];
    for (int k = 0; k < 16; ++k) values[k] = bytes[k];
    auto consider = [&](int32_t a0, int32_t a1) {
        uint8_t indices[16];
        const uint32_t e = PairError(values, a0, a1, indices);
        if (e >= error) return;
        error = e;
        uint32_t index[16];
        for (int k = 0; k < 16; ++k) index[k] = indices[k];
        word = uint64_t(static_cast<uint32_t>(a0)) | uint64_t(static_cast<uint32_t>(a1)) << 8 | PackIndices(index) << 16;
    };
    // An equal pair would hide 0 and 255, so a single inner value gets a
    // neighbour.
    if (innerLow == innerHigh) {
        consider(innerLow, innerLow + 1);
        consider(innerLow - 1, innerLow);
    } else {
        consider(innerLow, innerHigh);
    }
}

}  // namespace

void FindAlphaBlockWordsLevel(const uint8_t* values, int tiles, int level, uint64_t* words) {
    level = std::min(std::max(level, kAlphaLevelFastest), kAlphaLevelTop);
    if (level <= 2) {
        LevelWords(values, tiles, level, words);
        if (level == 2)
            for (int t = 0; t < tiles; ++t) ConsiderSixValues(values + 16 * t, words[t]);
        return;
    }
    for (int t = 0; t < tiles; ++t) words[t] = WordOf(SearchBlock(values + 16 * t, level));
}

void FindAlphaBlocksLevel(const uint8_t* values, int tiles, int level, AlphaLevelBlock* out) {
    constexpr int kChunk = 64;
    uint64_t words[kChunk];
    for (int first = 0; first < tiles; first += kChunk) {
        const int n = std::min(kChunk, tiles - first);
        FindAlphaBlockWordsLevel(values + 16 * first, n, level, words);
        for (int i = 0; i < n; ++i) out[first + i] = BlockOf(words[i]);
    }
}

uint32_t AlphaLevelBlockError(const uint8_t* values16, const AlphaLevelBlock& block) {
    return WordError(values16, WordOf(block));
}

}  // namespace texcodec
