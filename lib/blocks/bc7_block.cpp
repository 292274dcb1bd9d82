// The eight-mode block layout: a reference decoder that reads one field at a
// time, a fast decoder with the field positions of each mode fixed at compile
// time (which hands over to the AVX2 one of bc7_decode_avx2.cpp where the
// processor has AVX2), the packer, and one tile's compression.
#include "blocks/bc7_block.h"

#include <cstddef>
#include <cstring>

#include "blocks/bc7_layout.h"
#include "blocks/block_bytes.h"
#include "blocks/tile_rows_avx2.h"
#include "core/bc7_tables.h"

#if defined(__SSE2__) && !defined(TEXCODEC_NO_SIMD)
#define TEXCODEC_BC7_SSE2 1
#include <emmintrin.h>
#else
#define TEXCODEC_BC7_SSE2 0
#endif

namespace texcodec {
namespace blocks {

namespace {

using bc7::ModeInfo;
using bc7::kModes;

// The mode of a block, or 8 for the reserved first byte 0.
int ModeOf(const uint8_t* block) { return block[0] == 0 ? 8 : __builtin_ctz(block[0]); }

class BitReader {
public:
    explicit BitReader(const uint8_t* bytes) : bytes_(bytes) {}
    // The next width bits, the first of them the least significant.
    int Read(int width) {
        int value = 0;
        for (int i = 0; i < width; ++i, ++position_) value |= (bytes_[position_ >> 3] >> (position_ & 7) & 1) << i;
        return value;
    }

private:
    const uint8_t* bytes_;
    int position_ = 0;
};

}  // namespace

void DecodeBc7BlockReference(const uint8_t* block, uint8_t* texels) {
    const int mode = ModeOf(block);
    if (mode == 8) {
        std::memset(texels, 0, 64);
        return;
    }
    const ModeInfo& m = kModes[mode];
    BitReader bits(block);
    bits.Read(mode + 1);
    const int shape = bits.Read(m.partitionBits);
    const int rotation = bits.Read(m.rotationBits);
    const int selection = bits.Read(m.selectionBits);
    const int ends = 2 * m.subsets;

    int stored[6][4] = {};
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < ends; ++e) stored[e][c] = bits.Read(m.colourBits);
    for (int e = 0; e < ends; ++e) stored[e][3] = bits.Read(m.alphaBits);
    int p[6] = {};
    for (int e = 0; e < ends && m.endpointPBits != 0; ++e) p[e] = bits.Read(1);
    for (int s = 0; s < m.subsets && m.sharedPBits != 0; ++s) p[2 * s] = p[2 * s + 1] = bits.Read(1);
    const bool hasP = m.endpointPBits != 0 || m.sharedPBits != 0;

    int endpoint[6][4];
    for (int e = 0; e < ends; ++e) {
        for (int c = 0; c < 4; ++c) {
            const int width = c < 3 ? m.colourBits : m.alphaBits;
            if (width == 0) {
                endpoint[e][c] = 255;
                continue;
            }
            const int v = hasP ? stored[e][c] << 1 | p[e] : stored[e][c];
            endpoint[e][c] = bc7::Expand(v, hasP ? width + 1 : width);
        }
    }

    int index[16], index2[16] = {};
    for (int k = 0; k < 16; ++k) {
        int width = m.indexBits;
        for (int s = 0; s < m.subsets; ++s)
            if (bc7::AnchorOf(m.subsets, shape, s) == k) --width;
        index[k] = bits.Read(width);
    }
    for (int k = 0; k < 16 && m.index2Bits != 0; ++k) index2[k] = bits.Read(k == 0 ? m.index2Bits - 1 : m.index2Bits);

    for (int k = 0; k < 16; ++k) {
        const int s = bc7::SubsetOf(m.subsets, shape, k);
        int colourWeight = bc7::kWeights[m.indexBits - 2][index[k]], alphaWeight = colourWeight;
        if (m.index2Bits != 0) {
            const int second = bc7::kWeights[m.index2Bits - 2][index2[k]];
            if (selection != 0) alphaWeight = colourWeight, colourWeight = second;
            else alphaWeight = second;
        }
        uint8_t* out = texels + 4 * k;
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<uint8_t>(
                bc7::Interpolate(endpoint[2 * s][c], endpoint[2 * s + 1][c], c < 3 ? colourWeight : alphaWeight));
        if (rotation != 0) {
            const uint8_t t = out[3];
            out[3] = out[rotation - 1];
            out[rotation - 1] = t;
        }
    }
}

namespace {

using bc7_layout::Bits;
using bc7_layout::Layout;
using bc7_layout::LayoutOf;

// Channels side by side in 16-bit lanes of a word: lane l holds the channel
// that lands in byte l of the texel.
constexpr uint64_t kLaneBytes = 0x00FF00FF00FF00FFull;
constexpr uint64_t kRounding = 0x0020002000200020ull;

// The texel word between two lane words with weight w out of 64.
TEXCODEC_ALWAYS_INLINE uint32_t Mix(uint64_t e0, uint64_t e1, uint32_t w) {
    const uint64_t v = ((64 - w) * e0 + w * e1 + kRounding) >> 6 & kLaneBytes;
    const uint64_t t = v | v >> 8;
    return static_cast<uint32_t>(t & 0xFFFF) | static_cast<uint32_t>(t >> 16 & 0xFFFF0000u);
}

// Values of n bits (4..8) in the 16-bit lanes of a word widened to 8 bits
// each, as bc7::Expand does one value: the bits a right shift brings down
// from the lane above land above bit 7 and are masked off.
TEXCODEC_ALWAYS_INLINE uint64_t ExpandLanes(uint64_t word, int n) {
    return (word << (8 - n) | word >> (2 * n - 8)) & kLaneBytes;
}

#if TEXCODEC_BC7_SSE2
TEXCODEC_ALWAYS_INLINE __m128i Choose(__m128i mask, __m128i ifTrue, __m128i ifFalse) {
    return _mm_or_si128(_mm_and_si128(mask, ifTrue), _mm_andnot_si128(mask, ifFalse));
}

// Sixteen texels side by side, two to a register in 16-bit lanes: texel k
// of subset s (2 bits a texel in subsets) mixes e0[s] and e1[s] (lane words
// as for Mix) with weight colour[k], and in lane kAlphaLane with alpha[k]
// when kSplit.
template <bool kSplit, int kSubsets, int kAlphaLane = 3>
TEXCODEC_ALWAYS_INLINE void MixTexels(const uint64_t* e0, const uint64_t* e1, uint32_t subsets, const __m128i* colour,
                                      const __m128i* alpha, uint8_t* texels, size_t pitch) {
    // e0 + ((e1 - e0) w + 32) >> 6 with an arithmetic shift is
    // ((64 - w) e0 + w e1 + 32) >> 6: 64 e0 passes through the floor whole.
    const __m128i k32 = _mm_set1_epi16(32);
    __m128i ends0[3], ends1[3];
    for (int s = 0; s < kSubsets; ++s) {
        ends0[s] = _mm_set1_epi64x(static_cast<long long>(e0[s]));
        ends1[s] = _mm_sub_epi16(_mm_set1_epi64x(static_cast<long long>(e1[s])), ends0[s]);
    }
    // Lane k times 2^(14 - 2k) keeps bits 2k, 2k + 1 at the top of the lane;
    // with two subsets, times 2^(15 - 2k) puts bit 2k alone at the top, the
    // arithmetic shift making it a mask of the texels of subset 1. Each such
    // texel's ends differ from subset 0's by flip0 and flip1.
    const __m128i spread = kSubsets == 2 ? _mm_setr_epi16(-0x8000, 1 << 13, 1 << 11, 1 << 9, 1 << 7, 1 << 5, 1 << 3, 1 << 1)
                                         : _mm_setr_epi16(1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 6, 1 << 4, 1 << 2, 1);
    const __m128i flip0 = kSubsets == 2 ? _mm_xor_si128(ends0[0], ends0[1]) : _mm_setzero_si128();
    const __m128i flip1 = kSubsets == 2 ? _mm_xor_si128(ends1[0], ends1[1]) : _mm_setzero_si128();
    TEXCODEC_UNROLL
    for (int half = 0; half < 2; ++half) {
        const __m128i c8 = colour[half];
        const __m128i a8 = kSplit ? alpha[half] : c8;
        __m128i s8 = _mm_setzero_si128();
        if (kSubsets > 1) {
            s8 = _mm_set1_epi16(static_cast<short>(subsets >> (16 * half) & 0xFFFFu));
            s8 = kSubsets == 2 ? _mm_srai_epi16(_mm_mullo_epi16(s8, spread), 15)
                               : _mm_srli_epi16(_mm_mullo_epi16(s8, spread), 14);
        }
        TEXCODEC_UNROLL
        for (int q = 0; q < 2; ++q) {
            const __m128i c4 = q == 0 ? _mm_unpacklo_epi16(c8, c8) : _mm_unpackhi_epi16(c8, c8);
            // With kSplit, colour and alpha weights of four texels side by
            // side: c0 a0 c1 a1 c2 a2 c3 a3.
            const __m128i ca4 = q == 0 ? _mm_unpacklo_epi16(c8, a8) : _mm_unpackhi_epi16(c8, a8);
            const __m128i s4 = q == 0 ? _mm_unpacklo_epi16(s8, s8) : _mm_unpackhi_epi16(s8, s8);
            __m128i mixed[2];
            TEXCODEC_UNROLL
            for (int r = 0; r < 2; ++r) {
                __m128i w;
                if (kSplit) {
                    // c a c a of two texels, then each texel's colour weight
                    // to every lane but kAlphaLane, which takes its alpha one.
                    constexpr int kPick = 1 << (2 * kAlphaLane);
                    const __m128i t = r == 0 ? _mm_unpacklo_epi32(ca4, ca4) : _mm_unpackhi_epi32(ca4, ca4);
                    w = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, kPick), kPick);
                } else {
                    w = r == 0 ? _mm_unpacklo_epi32(c4, c4) : _mm_unpackhi_epi32(c4, c4);
                }
                __m128i x0 = ends0[0], x1 = ends1[0];
                if (kSubsets == 2) {
                    const __m128i in1 = r == 0 ? _mm_unpacklo_epi32(s4, s4) : _mm_unpackhi_epi32(s4, s4);
                    x0 = _mm_xor_si128(x0, _mm_and_si128(in1, flip0));
                    x1 = _mm_xor_si128(x1, _mm_and_si128(in1, flip1));
                } else if (kSubsets > 2) {
                    const __m128i s2 = r == 0 ? _mm_unpacklo_epi32(s4, s4) : _mm_unpackhi_epi32(s4, s4);
                    const __m128i in1 = _mm_cmpeq_epi16(s2, _mm_set1_epi16(1));
                    x0 = Choose(in1, ends0[1], x0);
                    x1 = Choose(in1, ends1[1], x1);
                    const __m128i in2 = _mm_cmpeq_epi16(s2, _mm_set1_epi16(2));
                    x0 = Choose(in2, ends0[2], x0);
                    x1 = Choose(in2, ends1[2], x1);
                }
                mixed[r] = _mm_add_epi16(x0, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(w, x1), k32), 6));
            }
            // Row 2 half + q of the tile, texels k to k + 3, in one store.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + (2 * half + q) * pitch), _mm_packus_epi16(mixed[0], mixed[1]));
        }
    }
}

// The weights of the 16 texels of a regular index stream of kBits a texel,
// texels 0-7 in weight[0], 8-15 in weight[1]: indices spread
// to lanes by multiplying (a shift per lane), then weighed by the formula of
// their width.
template <int kBits>
TEXCODEC_ALWAYS_INLINE void Weights(uint64_t indices, __m128i* weight) {
    if (kBits == 2) {
        const __m128i spread = _mm_setr_epi16(1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 6, 1 << 4, 1 << 2, 1);
        for (int half = 0; half < 2; ++half) {
            const __m128i x = _mm_set1_epi16(static_cast<short>(indices >> (16 * half) & 0xFFFFu));
            const __m128i i = _mm_srli_epi16(_mm_mullo_epi16(x, spread), 14);
            weight[half] = _mm_add_epi16(_mm_mullo_epi16(i, _mm_set1_epi16(21)), _mm_srli_epi16(i, 1));
        }
    } else if (kBits == 4) {
        const __m128i spread = _mm_setr_epi16(1 << 12, 1 << 8, 1 << 4, 1, 1 << 12, 1 << 8, 1 << 4, 1);
        for (int half = 0; half < 2; ++half) {
            const short lo = static_cast<short>(indices >> (32 * half) & 0xFFFFu);
            const short hi = static_cast<short>(indices >> (32 * half + 16) & 0xFFFFu);
            const __m128i x = _mm_setr_epi16(lo, lo, lo, lo, hi, hi, hi, hi);
            const __m128i i = _mm_srli_epi16(_mm_mullo_epi16(x, spread), 12);
            const __m128i odd = _mm_and_si128(_mm_srli_epi16(i, 1), _mm_set1_epi16(1));
            weight[half] = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(i, 2), _mm_srli_epi16(i, 2)), odd);
        }
    } else {
        // Eight texels in 24 bits: texels 0-4 from its low 16 bits, 5-7 from
        // the 16 above bit 8.
        const __m128i spread = _mm_setr_epi16(1 << 13, 1 << 10, 1 << 7, 1 << 4, 1 << 1, 1 << 6, 1 << 3, 1);
        for (int half = 0; half < 2; ++half) {
            const uint64_t chunk = indices >> (24 * half);
            const short lo = static_cast<short>(chunk & 0xFFFFu), mid = static_cast<short>(chunk >> 8 & 0xFFFFu);
            const __m128i x = _mm_setr_epi16(lo, lo, lo, lo, lo, mid, mid, mid);
            const __m128i i = _mm_srli_epi16(_mm_mullo_epi16(x, spread), 13);
            weight[half] = _mm_add_epi16(_mm_mullo_epi16(i, _mm_set1_epi16(9)), _mm_srli_epi16(i, 2));
        }
    }
}
#endif

// kRotation and kSelection are the block's own fields (0 in the modes that
// have none), fixed at compile time so that the lane of every channel is.
template <int kMode, bool kBgra, int kRotation = 0, int kSelection = 0>
void DecodeMode(uint64_t lo, uint64_t hi, uint8_t* texels, size_t pitch) {
    constexpr ModeInfo m = kModes[kMode];
    constexpr Layout l = LayoutOf(kMode);
    constexpr int kEnds = 2 * m.subsets;
    constexpr bool kHasP = m.endpointPBits != 0 || m.sharedPBits != 0;
    constexpr int rotation = kRotation, selection = kSelection;

    // The byte of the texel each stored channel lands in: red and blue change
    // places for Bgra, and a rotation exchanges alpha with one colour channel.
    constexpr int kRed = kBgra ? 2 : 0, kBlue = kBgra ? 0 : 2;
    constexpr int lane[4] = {rotation == 1 ? 3 : kRed, rotation == 2 ? 3 : 1, rotation == 3 ? 3 : kBlue,
                             rotation == 1 ? kRed : rotation == 2 ? 1 : rotation == 3 ? kBlue : 3};

    // Stored values to their lanes, p-bits below them, widened in all lanes
    // at once.
    constexpr int kColourBits = m.colourBits + (kHasP ? 1 : 0);
    constexpr int kAlphaBits = m.alphaBits + (kHasP ? 1 : 0);
    const uint64_t colourLanes = uint64_t{1} << (16 * lane[0]) | uint64_t{1} << (16 * lane[1]) | uint64_t{1} << (16 * lane[2]);
    uint64_t colour[kEnds], alpha[kEnds];
    TEXCODEC_UNROLL
    for (int e = 0; e < kEnds; ++e) {
        const uint64_t p = kHasP ? (m.endpointPBits != 0 ? Bits(lo, hi, l.pBits + e, 1) : Bits(lo, hi, l.pBits + e / 2, 1)) : 0u;
        uint64_t word = 0;
        TEXCODEC_UNROLL
        for (int c = 0; c < 3; ++c) word |= Bits(lo, hi, l.colour + (c * kEnds + e) * m.colourBits, m.colourBits) << (16 * lane[c]);
        if (kHasP) word = word << 1 | p * colourLanes;
        colour[e] = ExpandLanes(word, kColourBits);
        if (m.alphaBits != 0) {
            uint64_t a = Bits(lo, hi, l.alpha + e * m.alphaBits, m.alphaBits);
            if (kHasP) a = a << 1 | p;
            alpha[e] = ExpandLanes(a, kAlphaBits) << (16 * lane[3]);
        } else {
            alpha[e] = uint64_t{255} << (16 * lane[3]);
        }
    }

    // The primary indices with the anchors' missing top bits put back as 0,
    // m.indexBits a texel.
    constexpr int kIndexBits = m.indexBits;
    uint32_t subsets;
    const uint64_t indices = bc7_layout::PrimaryIndices<kMode>(lo, hi, &subsets);

#if TEXCODEC_BC7_SSE2
    {
        constexpr bool kSplit = m.index2Bits != 0;
        __m128i weight[2], weight2[2];
        uint64_t e0[3], e1[3];
        for (int s = 0; s < m.subsets; ++s) {
            e0[s] = colour[2 * s] | alpha[2 * s];
            e1[s] = colour[2 * s + 1] | alpha[2 * s + 1];
        }
        uint64_t indices2 = 0;
        if (kSplit) indices2 = bc7_layout::SecondaryIndices<kMode>(lo, hi);
        Weights<kIndexBits>(indices, weight);
        if (kSplit) Weights<kSplit ? m.index2Bits : 2>(indices2, weight2);
        if (kSplit) {
            if (selection != 0) MixTexels<true, 1, lane[3]>(e0, e1, 0, weight2, weight, texels, pitch);
            else MixTexels<true, 1, lane[3]>(e0, e1, 0, weight, weight2, texels, pitch);
        } else {
            MixTexels<false, m.subsets>(e0, e1, subsets, weight, weight, texels, pitch);
        }
        return;
    }
#endif
    if (m.index2Bits == 0) {
        // One index drives all four channels: a palette of 2^bits texel words
        // for each subset.
        constexpr int kEntries = 1 << kIndexBits;
        uint32_t palette[m.subsets][kEntries];
        for (int s = 0; s < m.subsets; ++s) {
            const uint64_t e0 = colour[2 * s] | alpha[2 * s], e1 = colour[2 * s + 1] | alpha[2 * s + 1];
            for (int i = 0; i < kEntries; ++i) palette[s][i] = Mix(e0, e1, bc7::kWeights[kIndexBits - 2][i]);
        }
        TEXCODEC_UNROLL
        for (int k = 0; k < 16; ++k) {
            const uint32_t i = static_cast<uint32_t>(indices >> (kIndexBits * k)) & (kEntries - 1);
            const uint32_t s = m.subsets > 1 ? subsets >> (2 * k) & 3u : 0u;
            StoreWord(texels + (k >> 2) * pitch + 4 * (k & 3), palette[s][i]);
        }
        return;
    }

    // Modes 4 and 5: colour and alpha from separate index sets.
    constexpr int kIndex2Bits = m.index2Bits;
    const uint64_t indices2 = bc7_layout::SecondaryIndices<kMode>(lo, hi);
    uint32_t first[1 << kIndexBits], second[1 << kIndex2Bits];
    const int colourBits = selection != 0 ? kIndex2Bits : kIndexBits;
    uint32_t* const colourPalette = selection != 0 ? second : first;
    uint32_t* const alphaPalette = selection != 0 ? first : second;
    for (int i = 0; i < (1 << colourBits); ++i) colourPalette[i] = Mix(colour[0], colour[1], bc7::kWeights[colourBits - 2][i]);
    const int alphaBits = selection != 0 ? kIndexBits : kIndex2Bits;
    for (int i = 0; i < (1 << alphaBits); ++i) alphaPalette[i] = Mix(alpha[0], alpha[1], bc7::kWeights[alphaBits - 2][i]);
    TEXCODEC_UNROLL
    for (int k = 0; k < 16; ++k) {
        const uint32_t i = static_cast<uint32_t>(indices >> (kIndexBits * k)) & ((1u << kIndexBits) - 1);
        const uint32_t j = static_cast<uint32_t>(indices2 >> (kIndex2Bits * k)) & ((1u << kIndex2Bits) - 1);
        StoreWord(texels + (k >> 2) * pitch + 4 * (k & 3), first[i] | second[j]);
    }
}

template <bool kBgra>
void DecodeAnyMode(const uint8_t* block, uint8_t* texels, size_t pitch) {
    const uint64_t lo = LoadU64(block), hi = LoadU64(block + 8);
    switch (ModeOf(block)) {
    case 0: DecodeMode<0, kBgra>(lo, hi, texels, pitch); break;
    case 1: DecodeMode<1, kBgra>(lo, hi, texels, pitch); break;
    case 2: DecodeMode<2, kBgra>(lo, hi, texels, pitch); break;
    case 3: DecodeMode<3, kBgra>(lo, hi, texels, pitch); break;
    case 4:
        // Rotation in bits 5-6, selection in bit 7.
        switch (lo >> 5 & 7) {
        case 0: DecodeMode<4, kBgra, 0, 0>(lo, hi, texels, pitch); break;
        case 1: DecodeMode<4, kBgra, 1, 0>(lo, hi, texels, pitch); break;
        case 2: DecodeMode<4, kBgra, 2, 0>(lo, hi, texels, pitch); break;
        case 3: DecodeMode<4, kBgra, 3, 0>(lo, hi, texels, pitch); break;
        case 4: DecodeMode<4, kBgra, 0, 1>(lo, hi, texels, pitch); break;
        case 5: DecodeMode<4, kBgra, 1, 1>(lo, hi, texels, pitch); break;
        case 6: DecodeMode<4, kBgra, 2, 1>(lo, hi, texels, pitch); break;
        default: DecodeMode<4, kBgra, 3, 1>(lo, hi, texels, pitch); break;
        }
        break;
    case 5:
        // Rotation in bits 6-7.
        switch (lo >> 6 & 3) {
        case 0: DecodeMode<5, kBgra, 0>(lo, hi, texels, pitch); break;
        case 1: DecodeMode<5, kBgra, 1>(lo, hi, texels, pitch); break;
        case 2: DecodeMode<5, kBgra, 2>(lo, hi, texels, pitch); break;
        default: DecodeMode<5, kBgra, 3>(lo, hi, texels, pitch); break;
        }
        break;
    case 6: DecodeMode<6, kBgra>(lo, hi, texels, pitch); break;
    case 7: DecodeMode<7, kBgra>(lo, hi, texels, pitch); break;
    default:
        for (int r = 0; r < 4; ++r) std::memset(texels + r * pitch, 0, 16);
        break;
    }
}

class BitWriter {
public:
    // The low width (0..32) bits of value next, least significant first.
    void Put(uint32_t value, int width) {
        if (width == 0) return;
        const uint64_t v = value & ((uint64_t{1} << width) - 1);
        if (position_ < 64) {
            lo_ |= v << position_;
            if (position_ + width > 64) hi_ |= v >> (64 - position_);
        } else {
            hi_ |= v << (position_ - 64);
        }
        position_ += width;
    }
    void Store(uint8_t* block) const {
        StoreU64(block, lo_);
        StoreU64(block + 8, hi_);
    }

private:
    uint64_t lo_ = 0, hi_ = 0;
    int position_ = 0;
};

}  // namespace

void DecodeBc7Block(const uint8_t* block, uint8_t* texels) {
    static const bool wide = HasWideLanes();
    if (wide) DecodeBc7BlockWide(block, texels);
    else DecodeAnyMode<false>(block, texels, 16);
}

void DecodeBc7BlockBgra(const uint8_t* block, uint8_t* texels) {
    static const bool wide = HasWideLanes();
    if (wide) DecodeBc7BlockBgraWide(block, texels);
    else DecodeAnyMode<true>(block, texels, 16);
}

void DecodeBc7TileRowBgra(uint8_t* rows, size_t pitch, const uint8_t* blocks, uint32_t count) {
    for (uint32_t t = 0; t < count; ++t) DecodeAnyMode<true>(blocks + kBc7BlockBytes * t, rows + 16 * t, pitch);
}

namespace {

// The packer of one mode: the mode's widths are constants, so every field's
// place in the block is known when it is compiled.
template <int kMode>
void PackMode(const Bc7Fields& fields, uint8_t* block) {
    constexpr int mode = kMode;
    constexpr ModeInfo m = kModes[kMode];
    const int shape = m.subsets > 1 ? fields.shape & ((1 << m.partitionBits) - 1) : 0;
    Bc7Fields f = fields;
    const int top = 1 << (m.indexBits - 1), last = (1 << m.indexBits) - 1;
    for (int k = 0; k < 16; ++k) f.indices[k] = static_cast<uint8_t>(f.indices[k] & last);

    // The channels each index set drives: all four with one set; in modes 4
    // and 5 the primary set drives colour (alpha with selection 1).
    const bool split = m.index2Bits != 0;
    const bool primaryDrivesAlpha = split && (f.selection & 1) != 0;
    auto swapEnds = [&](int s, int firstChannel, int endChannel) {
        for (int c = firstChannel; c < endChannel; ++c) {
            const uint8_t t = f.endpoints[2 * s][c];
            f.endpoints[2 * s][c] = f.endpoints[2 * s + 1][c];
            f.endpoints[2 * s + 1][c] = t;
        }
    };
    for (int s = 0; s < m.subsets; ++s) {
        if ((f.indices[bc7::AnchorOf(m.subsets, shape, s)] & top) == 0) continue;
        if (!split) swapEnds(s, 0, 4);
        else if (primaryDrivesAlpha) swapEnds(s, 3, 4);
        else swapEnds(s, 0, 3);
        if (m.endpointPBits != 0) {
            const uint8_t t = f.pBits[2 * s];
            f.pBits[2 * s] = f.pBits[2 * s + 1];
            f.pBits[2 * s + 1] = t;
        }
        for (int k = 0; k < 16; ++k)
            if (bc7::SubsetOf(m.subsets, shape, k) == s) f.indices[k] = static_cast<uint8_t>(last - f.indices[k]);
    }
    if (split) {
        const int last2 = (1 << m.index2Bits) - 1;
        for (int k = 0; k < 16; ++k) f.indices2[k] = static_cast<uint8_t>(f.indices2[k] & last2);
        if ((f.indices2[0] >> (m.index2Bits - 1)) != 0) {
            if (primaryDrivesAlpha) swapEnds(0, 0, 3);
            else swapEnds(0, 3, 4);
            for (int k = 0; k < 16; ++k) f.indices2[k] = static_cast<uint8_t>(last2 - f.indices2[k]);
        }
    }

    BitWriter bits;
    bits.Put(1u << mode, mode + 1);
    bits.Put(static_cast<uint32_t>(shape), m.partitionBits);
    bits.Put(static_cast<uint32_t>(f.rotation), m.rotationBits);
    bits.Put(static_cast<uint32_t>(f.selection), m.selectionBits);
    const int ends = 2 * m.subsets;
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < ends; ++e) bits.Put(f.endpoints[e][c], m.colourBits);
    for (int e = 0; e < ends; ++e) bits.Put(f.endpoints[e][3], m.alphaBits);
    for (int e = 0; e < ends && m.endpointPBits != 0; ++e) bits.Put(f.pBits[e], 1);
    for (int s = 0; s < m.subsets && m.sharedPBits != 0; ++s) bits.Put(f.pBits[s], 1);
    uint32_t anchors = 1;
    for (int s = 1; s < m.subsets; ++s) anchors |= 1u << bc7::AnchorOf(m.subsets, shape, s);
    for (int k = 0; k < 16; ++k) bits.Put(f.indices[k], m.indexBits - static_cast<int>(anchors >> k & 1));
    for (int k = 0; k < 16 && split; ++k) bits.Put(f.indices2[k], k == 0 ? m.index2Bits - 1 : m.index2Bits);
    bits.Store(block);
}

// Modes 5 and 6, the commonest, word by word: the bits of PackMode.

// Sixteen indices of kBits bits (2 or 4), one a byte, each taken modulo
// 2^kBits and flipped (xor'd with all ones) when flip, side by side: texel
// k's at bit kBits * k.
template <int kBits>
uint64_t PackedIndices(const uint8_t* index, bool flip) {
    constexpr uint64_t kBytes = 0x0101010101010101ull, kLow = (1u << kBits) - 1u;
    constexpr uint64_t kPairs = 0x0001000100010001ull * ((1u << (2 * kBits)) - 1u);
    constexpr uint64_t kQuads = 0x0000000100000001ull * ((1ull << (4 * kBits)) - 1u);
    constexpr uint64_t kEights = (1ull << (8 * kBits)) - 1u;
    uint64_t half[2];
    for (int h = 0; h < 2; ++h) {
        uint64_t v = (LoadU64(index + 8 * h) ^ (flip ? kBytes * kLow : 0)) & kBytes * kLow;
        v = (v | v >> (8 - kBits)) & kPairs;
        v = (v | v >> (16 - 2 * kBits)) & kQuads;
        half[h] = (v | v >> (32 - 4 * kBits)) & kEights;
    }
    return half[0] | half[1] << (8 * kBits);
}

void PackMode5(const Bc7Fields& f, uint8_t* block) {
    const bool flip = (f.indices[0] & 2) != 0, flip2 = (f.indices2[0] & 2) != 0;
    uint64_t lo = uint64_t{1} << 5 | static_cast<uint64_t>(f.rotation & 3) << 6, hi = 0;
    int position = 8;
    for (int c = 0; c < 3; ++c) {
        for (int e = 0; e < 2; ++e) {
            lo |= static_cast<uint64_t>(f.endpoints[flip ? 1 - e : e][c] & 127) << position;
            position += 7;
        }
    }
    // Alpha endpoints at bits 50-57 and 58-65.
    const uint64_t a0 = f.endpoints[flip2 ? 1 : 0][3], a1 = f.endpoints[flip2 ? 0 : 1][3];
    lo |= a0 << 50 | a1 << 58;
    hi |= a1 >> 6;
    // Colour indices from bit 66 (texel 0's one bit), alpha indices from 97.
    const uint64_t colour = PackedIndices<2>(f.indices, flip), alpha = PackedIndices<2>(f.indices2, flip2);
    hi |= (colour & 1u) << 2 | (colour & ~uint64_t{3}) << 1;
    hi |= (alpha & 1u) << 33 | (alpha & ~uint64_t{3}) << 32;
    StoreU64(block, lo);
    StoreU64(block + 8, hi);
}

void PackMode6(const Bc7Fields& f, uint8_t* block) {
    const bool flip = (f.indices[0] & 8) != 0;
    uint64_t lo = uint64_t{1} << 6;
    int position = 7;
    for (int c = 0; c < 4; ++c) {
        for (int e = 0; e < 2; ++e) {
            lo |= static_cast<uint64_t>(f.endpoints[flip ? 1 - e : e][c] & 127) << position;
            position += 7;
        }
    }
    lo |= static_cast<uint64_t>(f.pBits[flip ? 1 : 0] & 1) << 63;
    uint64_t hi = f.pBits[flip ? 0 : 1] & 1u;
    // Indices from bit 65: texel 0's three bits, then four bits a texel.
    const uint64_t indices = PackedIndices<4>(f.indices, flip);
    hi |= (indices & 7u) << 1 | (indices & ~uint64_t{15});
    StoreU64(block, lo);
    StoreU64(block + 8, hi);
}

}  // namespace

void PackBc7Block(const Bc7Fields& fields, uint8_t* block) {
    switch (fields.mode & 7) {
    case 0: return PackMode<0>(fields, block);
    case 1: return PackMode<1>(fields, block);
    case 2: return PackMode<2>(fields, block);
    case 3: return PackMode<3>(fields, block);
    case 4: return PackMode<4>(fields, block);
    case 5: return PackMode5(fields, block);
    case 6: return PackMode6(fields, block);
    default: return PackMode<7>(fields, block);
    }
}

namespace {

// Whether every texel of the fields decodes with alpha 255: modes 0 to 3
// have no alpha, and elsewhere every alpha lies between alpha endpoints,
// which here must each be the stored value that decodes to 255 (any
// interpolation between 255 and 255 is 255).
bool AlphaAlwaysFull(const Bc7Fields& f) {
    if (f.mode < 4) return true;
    const bc7::ModeInfo& m = bc7::kModes[f.mode];
    const bool split = m.rotationBits != 0;
    // The channel the decoder's alpha comes from, and its stored width.
    const int channel = split && f.rotation != 0 ? f.rotation - 1 : 3;
    const int bits = channel == 3 ? m.alphaBits : m.colourBits;
    const int full = (1 << bits) - 1;
    for (int e = 0; e < 2 * m.subsets; ++e) {
        if (f.endpoints[e][channel] != full) return false;
        if (m.endpointPBits != 0 && f.pBits[e] != 1) return false;
    }
    return true;
}

}  // namespace

void CompressBc7Block(const uint8_t* rgba, int level, uint8_t* block) {
    const Bc7Fields fields = SearchBc7(rgba, level);
    PackBc7Block(fields, block);
    // On an opaque tile, fields whose alpha endpoints all decode to 255 need
    // no decoding to be checked.
    bool opaque = true;
    for (int k = 0; k < 16; ++k) opaque = opaque && rgba[4 * k + 3] == 255;
    if (opaque && AlphaAlwaysFull(fields)) return;
    uint8_t decoded[64];
    DecodeBc7Block(block, decoded);
    for (int k = 0; k < 16; ++k) {
        const uint8_t a = rgba[4 * k + 3];
        if ((a == 0 || a == 255) && decoded[4 * k + 3] != a) {
            PackBc7Block(SafeBc7(rgba), block);
            return;
        }
    }
}

}  // namespace blocks
}  // namespace texcodec
