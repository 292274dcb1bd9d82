// The index choice of the eight-mode block search, written once over a lane
// type L (lanes::Float4 today): texels side by side in lanes, every palette
// entry tried for every texel, the nearest kept. Every value involved is a
// whole number below 2^24 (8-bit channels, squared differences, a penalty of
// 2^18), so each sum is exact and the lane width cannot change a result.
#pragma once

#include <cstdint>
#include <utility>

#include "core/float4.h"

namespace texcodec {
namespace bc7 {

template <class L>
struct LaneWidth;
template <>
struct LaneWidth<lanes::Float4> {
    static constexpr int value = 4;
};

// Added to a texel's error when its alpha must be kept (0 or 255) and the
// palette entry's alpha differs: more than any error of four 8-bit channels.
constexpr float kAlphaPenalty = 262144.0f;

// A palette: entry k of channel c of subset s is value[s][c][k].
struct Palette {
    float value[3][4][16];
};

// For the 16 texels (channel c of texel k at channel[c][k], subset of texel k
// at subset[k] as 0.0, 1.0 or 2.0), the palette entry of entries nearest
// each texel over the C channels, the first of equals: its number to
// index[k], its squared error to error[k]. With kPenalty, channel
// penaltyChannel of a texel whose keep[k] is above 0 must match the entry
// exactly, or kAlphaPenalty is added.
template <class L, int C, int S, bool kPenalty>
void ChooseIndices(const float* const* channel, const float* subset, const Palette& palette, int entries,
                   int penaltyChannel, const float* keep, uint8_t* index, float* error) {
    constexpr int W = LaneWidth<L>::value;
    constexpr int G = 16 / W;
    using Mask = decltype(std::declval<L>() < std::declval<L>());
    L x[G][C];
    Mask in1[G], in2[G], kept[G];
    L best[G], bestIndex[G];
    for (int g = 0; g < G; ++g) {
        for (int c = 0; c < C; ++c) x[g][c] = L::Load(channel[c] + W * g);
        if (S > 1) in1[g] = L::Load(subset + W * g) == L::Set1(1.0f);
        if (S > 2) in2[g] = L::Load(subset + W * g) == L::Set1(2.0f);
        if (kPenalty) kept[g] = L::Load(keep + W * g) > L::Zero();
        best[g] = L::Set1(3.0e38f);
        bestIndex[g] = L::Zero();
    }
    for (int k = 0; k < entries; ++k) {
        L p[S][C];
        for (int s = 0; s < S; ++s)
            for (int c = 0; c < C; ++c) p[s][c] = L::Set1(palette.value[s][c][k]);
        const L number = L::Set1(static_cast<float>(k));
        for (int g = 0; g < G; ++g) {
            L e = L::Zero();
            for (int c = 0; c < C; ++c) {
                L v = p[0][c];
                if (S > 1) v = Select(in1[g], p[1][c], v);
                if (S > 2) v = Select(in2[g], p[2][c], v);
                const L d = v - x[g][c];
                e = e + d * d;
                if (kPenalty && c == penaltyChannel)
                    e = e + Select(kept[g] & ((v < x[g][c]) | (v > x[g][c])), L::Set1(kAlphaPenalty), L::Zero());
            }
            const Mask better = e < best[g];
            best[g] = Select(better, e, best[g]);
            bestIndex[g] = Select(better, number, bestIndex[g]);
        }
    }
    for (int g = 0; g < G; ++g) {
        float numbers[W];
        bestIndex[g].Store(numbers);
        best[g].Store(error + W * g);
        for (int i = 0; i < W; ++i) index[W * g + i] = static_cast<uint8_t>(numbers[i]);
    }
}

// The weight out of 64 of index i (a whole number as a float) for indices of
// bits bits: 21i + (i >> 1), 9i + (i >> 2), 4i + (i >> 2) + ((i >> 1) & 1).
// Every value rounded down here and below is at least 0, where truncation
// toward zero is the floor (and two instructions, not ten).
template <class L, int kBits>
inline L WeightOf(L i) {
    if (kBits == 2) return i * L::Set1(21.0f) + Truncate(i * L::Set1(0.5f));
    const L quarter = Truncate(i * L::Set1(0.25f));
    if (kBits == 3) return i * L::Set1(9.0f) + quarter;
    const L half = Truncate(i * L::Set1(0.5f));
    return i * L::Set1(4.0f) + quarter + (half - quarter - quarter);
}

// As ChooseIndices, with the entries between 8-bit endpoints end[s][e][c]
// of indices of kBits bits: only the two entries either side of each texel's
// projection onto its subset's line are tried (the lower of equals wins).
// Cheaper than trying every entry; can miss the nearest entry when rounding
// of the entries moves it off the line. The indices are left as whole
// numbers in floats, and total[s] receives the summed error of subset s
// (whole numbers below 2^24 summed in lanes: exact in any order).
template <class L, int C, int S, int kBits, bool kPenalty>
void ChooseIndicesNear(const float* const* channel, const float* subset, const float (*end)[2][4], int penaltyChannel,
                       const float* keep, float* index, float* total) {
    constexpr int W = LaneWidth<L>::value;
    constexpr int G = 16 / W;
    using Mask = decltype(std::declval<L>() < std::declval<L>());
    const float last = static_cast<float>((1 << kBits) - 1);
    float scale[S];
    for (int s = 0; s < S; ++s) {
        float length = 0.0f;
        for (int c = 0; c < C; ++c) {
            const float d = end[s][1][c] - end[s][0][c];
            length = length + d * d;
        }
        scale[s] = length > 0.0f ? last / length : 0.0f;
    }
    L sums[3] = {L::Zero(), L::Zero(), L::Zero()};
    for (int g = 0; g < G; ++g) {
        Mask in1{}, in2{};
        if (S > 1) in1 = L::Load(subset + W * g) == L::Set1(1.0f);
        if (S > 2) in2 = L::Load(subset + W * g) == L::Set1(2.0f);
        auto pick = [&](float v0, float v1, float v2) {
            L v = L::Set1(v0);
            if (S > 1) v = Select(in1, L::Set1(v1), v);
            if (S > 2) v = Select(in2, L::Set1(v2), v);
            return v;
        };
        L x[C], e0[C], e1[C];
        L t = L::Zero();
        for (int c = 0; c < C; ++c) {
            x[c] = L::Load(channel[c] + W * g);
            e0[c] = pick(end[0][0][c], S > 1 ? end[S > 1 ? 1 : 0][0][c] : 0.0f, S > 2 ? end[S > 2 ? 2 : 0][0][c] : 0.0f);
            e1[c] = pick(end[0][1][c], S > 1 ? end[S > 1 ? 1 : 0][1][c] : 0.0f, S > 2 ? end[S > 2 ? 2 : 0][1][c] : 0.0f);
            t = t + (x[c] - e0[c]) * (e1[c] - e0[c]);
        }
        const L f = Min(Max(t * pick(scale[0], S > 1 ? scale[S > 1 ? 1 : 0] : 0.0f, S > 2 ? scale[S > 2 ? 2 : 0] : 0.0f), L::Zero()),
                        L::Set1(last));
        const L i0 = Truncate(f);
        const L i1 = Min(i0 + L::Set1(1.0f), L::Set1(last));
        L err[2];
        const L candidates[2] = {i0, i1};
        for (int j = 0; j < 2; ++j) {
            const L w = WeightOf<L, kBits>(candidates[j]);
            const L u = L::Set1(64.0f) - w;
            L e = L::Zero();
            for (int c = 0; c < C; ++c) {
                const L v = Truncate((u * e0[c] + w * e1[c] + L::Set1(32.0f)) * L::Set1(0.015625f));
                const L d = v - x[c];
                e = e + d * d;
                if (kPenalty && c == penaltyChannel)
                    e = e + Select((L::Load(keep + W * g) > L::Zero()) & ((v < x[c]) | (v > x[c])), L::Set1(kAlphaPenalty),
                                   L::Zero());
            }
            err[j] = e;
        }
        const Mask second = err[1] < err[0];
        Select(second, i1, i0).Store(index + W * g);
        const L chosen = Select(second, err[1], err[0]);
        sums[0] = sums[0] + chosen;
        if (S > 1) sums[1] = sums[1] + Select(in1, chosen, L::Zero());
        if (S > 2) sums[2] = sums[2] + Select(in2, chosen, L::Zero());
    }
    float lanes[3][W];
    for (int s = 0; s < S; ++s) sums[s].Store(lanes[s]);
    for (int s = 0; s < S; ++s) {
        float t = 0.0f;
        for (int i = 0; i < W; ++i) t = t + lanes[s][i];
        total[s] = t;
    }
    if (S > 1) total[0] = total[0] - total[1];
    if (S > 2) total[0] = total[0] - total[2];
}

// The index of each texel's projection onto its subset's float line from
// end[s][0] to end[s][1], rounded (halves up) and clamped to 0..last, as a
// whole number in a float: the first guess of a fit, before any palette.
template <class L, int C, int S>
void ProjectIndices(const float* const* channel, const float* subset, const float (*end)[2][4], float last, float* index) {
    constexpr int W = LaneWidth<L>::value;
    constexpr int G = 16 / W;
    float scale[3] = {};
    for (int s = 0; s < S; ++s) {
        float length = 0.0f;
        for (int c = 0; c < C; ++c) {
            const float d = end[s][1][c] - end[s][0][c];
            length = length + d * d;
        }
        scale[s] = length > 0.0f ? last / length : 0.0f;
    }
    for (int g = 0; g < G; ++g) {
        L e0[C], d[C], k = L::Set1(scale[0]);
        for (int c = 0; c < C; ++c) {
            e0[c] = L::Set1(end[0][0][c]);
            d[c] = L::Set1(end[0][1][c] - end[0][0][c]);
        }
        for (int s = 1; s < S; ++s) {
            const auto in = L::Load(subset + W * g) == L::Set1(static_cast<float>(s));
            for (int c = 0; c < C; ++c) {
                e0[c] = Select(in, L::Set1(end[s][0][c]), e0[c]);
                d[c] = Select(in, L::Set1(end[s][1][c] - end[s][0][c]), d[c]);
            }
            k = Select(in, L::Set1(scale[s]), k);
        }
        L t = L::Zero();
        for (int c = 0; c < C; ++c) t = t + (L::Load(channel[c] + W * g) - e0[c]) * d[c];
        const L f = Min(Max(t * k + L::Set1(0.5f), L::Zero()), L::Set1(last));
        Truncate(f).Store(index + W * g);
    }
}

}  // namespace bc7
}  // namespace texcodec
