// The fixed facts of the 16-byte eight-mode block format (BC7) that the
// encoder's search and the block layer share: each mode's field widths, the
// interpolation weights, the partition shapes with their anchor texels, and
// the endpoint expansion to 8 bits. Texel k of a tile is column k % 4 of row
// k / 4.
#pragma once

#include <cstdint>

namespace texcodec {
namespace bc7 {

// The fields of one mode, in bits. colourBits and alphaBits count the stored
// bits of one endpoint channel, before any p-bit; alphaBits 0 means the mode
// has no alpha (it decodes as 255).
struct ModeInfo {
    int subsets;        // 1, 2 or 3
    int partitionBits;  // 0, 4 or 6
    int rotationBits;   // 2 in modes 4 and 5
    int selectionBits;  // 1 in mode 4
    int colourBits;
    int alphaBits;
    int endpointPBits;  // one p-bit per endpoint (modes 0, 3, 6, 7)
    int sharedPBits;    // one p-bit per subset (mode 1)
    int indexBits;      // primary index set
    int index2Bits;     // secondary index set (modes 4 and 5), 0 elsewhere
};

constexpr ModeInfo kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Interpolation weights out of 64 for 2-, 3- and 4-bit indices
// (kWeights[bits - 2][index]).
constexpr uint8_t kWeights[3][16] = {
    {0, 21, 43, 64},
    {0, 9, 18, 27, 37, 46, 55, 64},
    {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64},
};

// One channel between two 8-bit endpoints with weight w out of 64.
constexpr int Interpolate(int e0, int e1, int w) { return ((64 - w) * e0 + w * e1 + 32) >> 6; }

// A channel of n bits (5..8, p-bit included) widened to 8 bits by repeating
// its top bits below it.
constexpr int Expand(int v, int n) { return n >= 8 ? v : (v << (8 - n)) | (v >> (2 * n - 8)); }

// Partition shapes, two bits a texel (texel k in bits 2k and 2k + 1 hold its
// subset): kShapes[0] the 64 two-subset shapes, kShapes[1] the 64 three-subset
// shapes.
extern const uint32_t kShapes[2][64];

// The anchor texels of subsets 1 and 2 (texel 0 anchors subset 0):
// kAnchors[0][shape][0] for two subsets, kAnchors[1][shape][0..1] for three.
extern const uint8_t kAnchors[2][64][2];

// The subset of texel k in shape of a mode with subsets subsets (1..3).
inline int SubsetOf(int subsets, int shape, int k) {
    return subsets == 1 ? 0 : static_cast<int>(kShapes[subsets - 2][shape] >> (2 * k) & 3u);
}

// The anchor texel of subset s (0..subsets-1).
inline int AnchorOf(int subsets, int shape, int s) { return s == 0 ? 0 : kAnchors[subsets - 2][shape][s - 1]; }

}  // namespace bc7
}  // namespace texcodec
