// Where the fields of each mode of the eight-mode block (BC7) sit, fixed at
// compile time, and the bit reads of the decoders that use them: the block
// held as two little-endian 64-bit words.
#pragma once

#include <cstdint>

#include "blocks/block_bytes.h"
#include "core/bc7_tables.h"

namespace texcodec::blocks::bc7_layout {

// Where each field of a mode starts.
struct Layout {
    int shape, rotation, selection, colour, alpha, pBits, indices, indices2;
};

constexpr Layout LayoutOf(int mode) {
    const bc7::ModeInfo& m = bc7::kModes[mode];
    Layout l{};
    int position = mode + 1;
    l.shape = position;
    position += m.partitionBits;
    l.rotation = position;
    position += m.rotationBits;
    l.selection = position;
    position += m.selectionBits;
    l.colour = position;
    position += 6 * m.subsets * m.colourBits;
    l.alpha = position;
    position += 2 * m.subsets * m.alphaBits;
    l.pBits = position;
    position += 2 * m.subsets * m.endpointPBits + m.subsets * m.sharedPBits;
    l.indices = position;
    position += 16 * m.indexBits - m.subsets;
    l.indices2 = position;
    return l;
}

// width (1..64) bits of the 128-bit block held as two words, from position.
TEXCODEC_ALWAYS_INLINE uint64_t Bits(uint64_t lo, uint64_t hi, int position, int width) {
    uint64_t v;
    if (position >= 64) v = hi >> (position - 64);
    else if (position == 0) v = lo;
    else v = lo >> position | hi << (64 - position);
    return width >= 64 ? v : v & ((uint64_t{1} << width) - 1);
}

// A zero bit put in at position, the bits from there on moving up one.
TEXCODEC_ALWAYS_INLINE uint64_t InsertZero(uint64_t v, int position) {
    const uint64_t low = (uint64_t{1} << position) - 1;
    return (v & low) | (v & ~low) << 1;
}

// The primary indices of a block of mode kMode, kIndexBits a texel, with the
// anchors' missing top bits put back as 0; *subsets (when the mode has more
// than one) receives the shape's subset of every texel, 2 bits a texel.
template <int kMode>
TEXCODEC_ALWAYS_INLINE uint64_t PrimaryIndices(uint64_t lo, uint64_t hi, uint32_t* subsets) {
    constexpr bc7::ModeInfo m = bc7::kModes[kMode];
    constexpr Layout l = LayoutOf(kMode);
    constexpr int kIndexBits = m.indexBits;
    uint64_t indices = InsertZero(Bits(lo, hi, l.indices, 16 * kIndexBits - m.subsets), kIndexBits - 1);
    *subsets = 0;
    if (m.subsets > 1) {
        const int shape = static_cast<int>(Bits(lo, hi, l.shape, m.partitionBits));
        *subsets = bc7::kShapes[m.subsets - 2][shape];
        int a = bc7::kAnchors[m.subsets - 2][shape][0];
        int b = m.subsets == 3 ? bc7::kAnchors[1][shape][1] : 16;
        if (b < a) {
            const int t = a;
            a = b;
            b = t;
        }
        indices = InsertZero(indices, kIndexBits * a + kIndexBits - 1);
        if (b < 16) indices = InsertZero(indices, kIndexBits * b + kIndexBits - 1);
    }
    return indices;
}

// The secondary indices of modes 4 and 5, the first texel's missing top bit
// put back as 0.
template <int kMode>
TEXCODEC_ALWAYS_INLINE uint64_t SecondaryIndices(uint64_t lo, uint64_t hi) {
    constexpr bc7::ModeInfo m = bc7::kModes[kMode];
    constexpr Layout l = LayoutOf(kMode);
    return InsertZero(Bits(lo, hi, l.indices2, 16 * m.index2Bits - 1), m.index2Bits - 1);
}

}  // namespace texcodec::blocks::bc7_layout
