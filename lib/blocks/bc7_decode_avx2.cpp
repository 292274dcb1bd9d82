// The decoders of eight-mode blocks (BC7) with AVX2, for processors that
// have it: one tile to R, G, B, A or B, G, R, A texels, and the run decoder
// of whole tile rows into 8-bit B, G, R, A images, every texel that of the
// decoders of bc7_block.cpp.
//
// A block is decoded through four tables of up to 16 entries, one per output
// channel: the entry of texel k is its index, plus its subset times the
// number of indices, and a byte shuffle looks every texel's channel up at
// once. The tables come from the endpoints by one multiply-add of
// (64 - w, w) byte pairs per 16 entries. Every field (endpoint, p-bit,
// index, subset) is read by a byte shuffle that brings its two bytes into a
// 16-bit lane and a multiply that moves it to the top; the shuffles and
// multipliers are constants of each mode (with its rotation and index
// selection, and the output byte order), built at compile time from the
// layout. Mode 0 (three subsets of 3-bit indices) has 24 entries a channel,
// looked up from two tables. The run decoder sorts the tiles of a run by
// mode first, so that neighbours of different modes cost no branch misses.
#include <cstddef>
#include <cstdint>

#include "blocks/bc7_block.h"
#include "blocks/bc7_layout.h"
#include "blocks/block_bytes.h"
#include "core/bc7_tables.h"
#include "core/lane_choice.h"

#if TEXCODEC_LANES_SSE2 && TEXCODEC_LANES_EIGHT
#include <immintrin.h>
#endif

namespace texcodec::blocks {

#if TEXCODEC_LANES_SSE2 && TEXCODEC_LANES_EIGHT

namespace {

using bc7::ModeInfo;
using bc7_layout::Layout;
using bc7_layout::LayoutOf;

// Output channels by byte o of the texel (B, G, R, A, or R, G, B, A). Their
// 16-bit field lanes: lane 8 (o >> 1) + 4 (o & 1) + e % 4 of field vector
// e / 4 holds endpoint e of channel o, so that the 128-bit half of o is
// o >> 1 (bytes 0 and 1 in the low half, 2 and 3 in the high); the second
// vector holds the third subset's.

// The stored channel (R, G, B, A numbering of the block) of output byte o.
constexpr int StoredOf(int o, bool bgra) { return bgra && o != 3 ? 2 - o : o; }

struct Plan {
    // Endpoint fields: the two bytes of each into its 16-bit lane, the
    // multiplier that puts its top bit at bit 15, the mask of its bits there.
    alignas(32) uint8_t fieldBytes[2][32];
    alignas(32) uint16_t fieldMultiplier[2][16];
    alignas(32) uint16_t fieldMask[2][16];
    // Its p-bit to just below it.
    alignas(32) uint8_t pBytes[2][32];
    alignas(32) uint16_t pMultiplier[2][16];
    alignas(32) uint16_t pMask[2][16];
    // v of n bits at the top widens to (v << (8 - n)) | (v >> (2n - 8)): the
    // second as a high multiply by 2^(8 - n). Lanes without a field (alpha
    // of the opaque modes) are 255.
    alignas(32) uint16_t widenMultiplier[2][16];
    alignas(32) uint16_t fill[2][16];
    // The table entries: endpoint byte pairs (of the fields packed to bytes)
    // and their weights (64 - w, w). Vector v half h is channel
    // {0, 2, 1, 3}[2 g + h] entries b to b + 7, g and b as PairVector says;
    // vectors 4 and 5 (entries 16-23) only for three subsets of 3-bit indices.
    alignas(32) uint8_t pairBytes[6][32];
    alignas(32) int8_t pairWeights[6][32];
    // The two index sets (primary, secondary): texel k of 16-bit lane k.
    alignas(32) uint8_t indexBytes[2][32];
    alignas(32) uint16_t indexMultiplier[2][16];
    int indexBits[2];
    // Which set each output channel looks up its entries with.
    int setOf[4];
};

// The pair vectors: v 0-3 are channel group v >> 1 (0: B | R, 1: G | A)
// entries 8 (v & 1) on; 4 and 5 are groups 0 and 1, entries 16 on.
constexpr int GroupOfPairVector(int v) { return v < 4 ? v >> 1 : v - 4; }
constexpr int FirstEntryOfPairVector(int v) { return v < 4 ? 8 * (v & 1) : 16; }
constexpr int ChannelOfPairVector(int v, int half) { return GroupOfPairVector(v) == 0 ? 2 * half : 1 + 2 * half; }

// The byte-shuffle pair and multiplier for a field of width bits at
// position in a little-endian word of limit bytes.
constexpr void PlaceField(int position, int width, int limit, uint8_t* bytes, uint16_t* multiplier) {
    const int q = position >> 3, s = position & 7;
    bytes[0] = static_cast<uint8_t>(q);
    bytes[1] = static_cast<uint8_t>(q + 1 < limit ? q + 1 : 0x80);
    *multiplier = static_cast<uint16_t>(1u << (16 - width - s));
}

constexpr Plan MakePlan(int mode, int rotation, int selection, bool bgra) {
    const ModeInfo m = bc7::kModes[mode];
    const Layout l = LayoutOf(mode);
    const int ends = 2 * m.subsets;
    const bool hasP = m.endpointPBits != 0 || m.sharedPBits != 0;
    Plan plan{};
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 32; ++i) plan.fieldBytes[f][i] = plan.pBytes[f][i] = 0x80;
    for (int v = 0; v < 6; ++v)
        for (int i = 0; i < 32; ++i) plan.pairBytes[v][i] = 0x80;

    // The index set of each stored channel: the primary drives all four but
    // in modes 4 and 5, where it drives colour (alpha with selection 1).
    const bool split = m.index2Bits != 0;
    plan.indexBits[0] = m.indexBits;
    plan.indexBits[1] = split ? m.index2Bits : m.indexBits;
    for (int o = 0; o < 4; ++o) {
        // Rotation r exchanges alpha with stored channel r - 1 after mixing.
        int stored = StoredOf(o, bgra);
        if (rotation != 0 && stored == 3) stored = rotation - 1;
        else if (rotation != 0 && stored == rotation - 1) stored = 3;
        const bool alpha = stored == 3;
        plan.setOf[o] = split && (alpha != (selection != 0)) ? 1 : 0;
        const int set = plan.setOf[o];
        const int bits = plan.indexBits[set];
        const int width = alpha ? m.alphaBits : m.colourBits;
        for (int e = 0; e < ends; ++e) {
            const int f = e >> 2, lane = 8 * (o >> 1) + 4 * (o & 1) + (e & 3);
            if (width == 0) {
                plan.fill[f][lane] = 255;
                continue;
            }
            const int position = alpha ? l.alpha + e * m.alphaBits : l.colour + (stored * ends + e) * m.colourBits;
            PlaceField(position, width, 16, &plan.fieldBytes[f][2 * lane], &plan.fieldMultiplier[f][lane]);
            plan.fieldMask[f][lane] = static_cast<uint16_t>(((1u << width) - 1) << (16 - width));
            const int n = width + (hasP ? 1 : 0);
            if (hasP) {
                const int p = m.endpointPBits != 0 ? l.pBits + e : l.pBits + e / 2;
                // Bit p & 7 of the 16-bit word to bit 15 - width.
                plan.pBytes[f][2 * lane] = static_cast<uint8_t>(p >> 3);
                plan.pBytes[f][2 * lane + 1] = 0x80;
                plan.pMultiplier[f][lane] = static_cast<uint16_t>(1u << (15 - width - (p & 7)));
                plan.pMask[f][lane] = static_cast<uint16_t>(1u << (15 - width));
            }
            plan.widenMultiplier[f][lane] = static_cast<uint16_t>(1u << (8 - n));
        }
        // Table entry j: subset j >> bits, weight of index j's low bits. The
        // fields packed to bytes: vector f's lanes at bytes 8 f on in each half.
        for (int v = 0; v < 6; ++v)
            for (int half = 0; half < 2; ++half) {
                if (ChannelOfPairVector(v, half) != o) continue;
                for (int t = 0; t < 8; ++t) {
                    const int j = FirstEntryOfPairVector(v) + t, s = j >> bits, i = j & ((1 << bits) - 1);
                    if (s >= m.subsets) continue;
                    const int at = 16 * half + 2 * t, fieldLane = 8 * (s >> 1) + 4 * (o & 1) + 2 * (s & 1);
                    plan.pairBytes[v][at] = static_cast<uint8_t>(fieldLane);
                    plan.pairBytes[v][at + 1] = static_cast<uint8_t>(fieldLane + 1);
                    const int w = bc7::kWeights[bits - 2][i];
                    plan.pairWeights[v][at] = static_cast<int8_t>(64 - w);
                    plan.pairWeights[v][at + 1] = static_cast<int8_t>(w);
                }
            }
    }
    for (int set = 0; set < 2; ++set)
        for (int k = 0; k < 16; ++k)
            PlaceField(plan.indexBits[set] * k, plan.indexBits[set], 8, &plan.indexBytes[set][2 * k],
                       &plan.indexMultiplier[set][k]);
    return plan;
}

template <int kMode, int kRotation, int kSelection, bool kBgra>
struct PlanOf {
    static constexpr Plan kPlan = MakePlan(kMode, kRotation, kSelection, kBgra);
};

// The subset of texel k (2 bits at 2k of the shape word) in 16-bit lane k.
alignas(32) constexpr uint8_t kSubsetBytes[32] = {0, 1, 0, 1, 0, 1, 0, 1, 1, 2, 1, 2, 1, 2, 1, 2,
                                                  2, 3, 2, 3, 2, 3, 2, 3, 3, 0x80, 3, 0x80, 3, 0x80, 3, 0x80};
alignas(32) constexpr uint16_t kSubsetMultiplier[16] = {1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 14, 1 << 12,
                                                        1 << 10, 1 << 8, 1 << 14, 1 << 12, 1 << 10, 1 << 8,
                                                        1 << 14, 1 << 12, 1 << 10, 1 << 8};

#define TEXCODEC_BC7_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

TEXCODEC_BC7_AVX2_INLINE __m256i Load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// The 16 indices of one set, 16-bit lane k texel k.
template <int kBits>
TEXCODEC_BC7_AVX2_INLINE __m256i IndexLanes(uint64_t word, const uint8_t* bytes, const uint16_t* multiplier) {
    const __m256i x = _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(word)), Load(bytes));
    return _mm256_srli_epi16(_mm256_mullo_epi16(x, Load(multiplier)), 16 - kBits);
}

// One tile of mode kMode (with its rotation and selection) to 4 rows pitch
// bytes apart.
template <int kMode, int kRotation, int kSelection, bool kBgra>
TEXCODEC_BC7_AVX2_INLINE void DecodeTile(const uint8_t* block, uint8_t* texels, size_t pitch) {
    constexpr ModeInfo m = bc7::kModes[kMode];
    const Plan& plan = PlanOf<kMode, kRotation, kSelection, kBgra>::kPlan;
    constexpr bool kHasP = m.endpointPBits != 0 || m.sharedPBits != 0;
    const uint64_t lo = LoadU64(block), hi = LoadU64(block + 8);
    const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)));

    // Endpoints: each field at the top of its lane, its p-bit below, widened.
    constexpr int kFieldVectors = m.subsets == 3 ? 2 : 1;
    __m256i ends[2];
    TEXCODEC_UNROLL
    for (int f = 0; f < kFieldVectors; ++f) {
        __m256i x = _mm256_and_si256(
            _mm256_mullo_epi16(_mm256_shuffle_epi8(bytes, Load(plan.fieldBytes[f])), Load(plan.fieldMultiplier[f])),
            Load(plan.fieldMask[f]));
        if (kHasP) {
            const __m256i p = _mm256_and_si256(
                _mm256_mullo_epi16(_mm256_shuffle_epi8(bytes, Load(plan.pBytes[f])), Load(plan.pMultiplier[f])),
                Load(plan.pMask[f]));
            x = _mm256_or_si256(x, p);
        }
        ends[f] = _mm256_or_si256(_mm256_srli_epi16(x, 8), _mm256_mulhi_epu16(x, Load(plan.widenMultiplier[f])));
        if (m.alphaBits == 0) ends[f] = _mm256_or_si256(ends[f], Load(plan.fill[f]));
    }
    // Bytes 0-7 of each half: the half's lanes of the first vector; 8-15
    // those of the second, or the first again.
    const __m256i endBytes = _mm256_packus_epi16(ends[0], ends[kFieldVectors - 1]);

    // The tables: ((64 - w) e0 + w e1 + 32) >> 6 per entry, as a rounding
    // high multiply by 2^9.
    constexpr bool kWideTables = m.subsets == 3 && m.indexBits == 3;
    constexpr int kPairVectors = kWideTables ? 6 : 4;
    const __m256i k512 = _mm256_set1_epi16(512);
    __m256i mixed[6];
    TEXCODEC_UNROLL
    for (int v = 0; v < kPairVectors; ++v)
        mixed[v] = _mm256_mulhrs_epi16(
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(endBytes, Load(plan.pairBytes[v])), Load(plan.pairWeights[v])),
            k512);
    const __m256i tableBr = _mm256_packus_epi16(mixed[0], mixed[1]);  // byte 0 entries | byte 2 entries
    const __m256i tableGa = _mm256_packus_epi16(mixed[2], mixed[3]);  // byte 1 entries | byte 3 entries

    // Entries of every texel.
    constexpr int kBits0 = m.indexBits, kBits1 = m.index2Bits != 0 ? m.index2Bits : m.indexBits;
    uint32_t subsets;
    const uint64_t primary = bc7_layout::PrimaryIndices<kMode>(lo, hi, &subsets);
    __m256i first = IndexLanes<kBits0>(primary, plan.indexBytes[0], plan.indexMultiplier[0]);
    if (m.subsets > 1) {
        const __m256i s = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(subsets)), Load(kSubsetBytes));
        first = _mm256_add_epi16(first, _mm256_slli_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(s, Load(kSubsetMultiplier)), 14), kBits0));
    }
    __m256i second = first;
    if (m.index2Bits != 0)
        second = IndexLanes<kBits1>(bc7_layout::SecondaryIndices<kMode>(lo, hi), plan.indexBytes[1], plan.indexMultiplier[1]);
    // Quarter words: primary texels 0-7, secondary 0-7, primary 8-15,
    // secondary 8-15.
    const __m256i entries = _mm256_packus_epi16(first, second);
    constexpr int kSetBr = (plan.setOf[0] == 0 ? 0x8 : 0xD) | (plan.setOf[2] == 0 ? 0x80 : 0xD0);
    constexpr int kSetGa = (plan.setOf[1] == 0 ? 0x8 : 0xD) | (plan.setOf[3] == 0 ? 0x80 : 0xD0);
    __m256i br, ga;
    if (kWideTables) {
        // Entries 16-23 from tables of their own: a shuffle gives 0 for an
        // index with its top bit set, which 16-23 have once 0x70 is added
        // (saturating) and 0-15 once 16 is taken off.
        const __m256i tableBrHigh = _mm256_packus_epi16(mixed[4], mixed[4]);
        const __m256i tableGaHigh = _mm256_packus_epi16(mixed[5], mixed[5]);
        const __m256i e = _mm256_permute4x64_epi64(entries, 0x88);
        const __m256i low = _mm256_adds_epu8(e, _mm256_set1_epi8(0x70)), high = _mm256_sub_epi8(e, _mm256_set1_epi8(16));
        br = _mm256_or_si256(_mm256_shuffle_epi8(tableBr, low), _mm256_shuffle_epi8(tableBrHigh, high));
        ga = _mm256_or_si256(_mm256_shuffle_epi8(tableGa, low), _mm256_shuffle_epi8(tableGaHigh, high));
    } else {
        br = _mm256_shuffle_epi8(tableBr, _mm256_permute4x64_epi64(entries, kSetBr));
        ga = _mm256_shuffle_epi8(tableGa, _mm256_permute4x64_epi64(entries, kSetGa));
    }

    // Bytes 0 and 1 of texels 0-15, then bytes 2 and 3, then whole texels:
    // rows 0 and 2 in one vector, 1 and 3 in the other.
    const __m256i low = _mm256_unpacklo_epi8(br, ga), high = _mm256_unpackhi_epi8(br, ga);
    const __m256i bg = _mm256_permute2x128_si256(low, high, 0x20), ra = _mm256_permute2x128_si256(low, high, 0x31);
    const __m256i rows02 = _mm256_unpacklo_epi16(bg, ra), rows13 = _mm256_unpackhi_epi16(bg, ra);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(texels), _mm256_castsi256_si128(rows02));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + pitch), _mm256_castsi256_si128(rows13));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + 2 * pitch), _mm256_extracti128_si256(rows02, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + 3 * pitch), _mm256_extracti128_si256(rows13, 1));
}

// The kinds of block, each decoded by code of its own: modes 0-3, 6 and 7,
// mode 4 by rotation and selection, mode 5 by rotation, and the reserved
// first byte.
enum Kind { kMode0, kMode1, kMode2, kMode3, kMode6, kMode7, kMode4, kMode5 = kMode4 + 8, kReserved = kMode5 + 4, kKinds };

constexpr int KindOf(int first) {
    if (first == 0) return kReserved;
    int mode = 0;
    while ((first >> mode & 1) == 0) ++mode;
    switch (mode) {
    case 4: return kMode4 + (first >> 5 & 7);  // rotation in bits 5-6, selection in bit 7
    case 5: return kMode5 + (first >> 6);      // rotation in bits 6-7
    case 6: return kMode6;
    case 7: return kMode7;
    default: return mode;
    }
}

struct KindTable {
    uint8_t kind[256];
};

constexpr KindTable MakeKindTable() {
    KindTable table{};
    for (int first = 0; first < 256; ++first) table.kind[first] = static_cast<uint8_t>(KindOf(first));
    return table;
}

constexpr KindTable kKindOfFirstByte = MakeKindTable();

constexpr int ModeOfKind(int kind) {
    return kind < kMode6 ? kind : kind < kMode4 ? kind - kMode6 + 6 : kind < kMode5 ? 4 : kind < kReserved ? 5 : 8;
}
constexpr int RotationOfKind(int kind) { return kind >= kMode4 && kind < kReserved ? (kind - kMode4) & 3 : 0; }
constexpr int SelectionOfKind(int kind) { return kind >= kMode4 && kind < kMode5 ? (kind - kMode4) >> 2 : 0; }

template <int kKind, bool kBgra>
TEXCODEC_BC7_AVX2_INLINE void DecodeTileOfKind(const uint8_t* block, uint8_t* texels, size_t pitch) {
    if constexpr (kKind == kReserved) {
        // Transparent black.
        for (int r = 0; r < 4; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + r * pitch), _mm_setzero_si128());
    } else {
        DecodeTile<ModeOfKind(kKind), RotationOfKind(kKind), SelectionOfKind(kKind), kBgra>(block, texels, pitch);
    }
}

// One tile of any kind.
template <int kKind, bool kBgra>
__attribute__((target("avx2"))) void DecodeOneTile(const uint8_t* block, uint8_t* texels, size_t pitch) {
    DecodeTileOfKind<kKind, kBgra>(block, texels, pitch);
}

// The tiles of the run at blocks whose entry in kinds is kKind, decoded one
// after another: the branch that picks a tile's code is taken once per kind
// and run, not once per tile, where the modes of neighbouring tiles differ.
// kinds has a multiple of 32 entries, those past the run none of the kinds.
template <int kKind>
__attribute__((target("avx2"))) void DecodeTilesOfKind(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                       const uint8_t* kinds, uint32_t count) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(kKind));
    for (uint32_t start = 0; start < count; start += 32) {
        uint32_t tiles = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load(kinds + start), wanted)));
        for (; tiles != 0; tiles &= tiles - 1) {
            const uint32_t t = start + static_cast<uint32_t>(__builtin_ctz(tiles));
            DecodeTileOfKind<kKind, true>(blocks + kBc7BlockBytes * t, rows + 16 * t, pitch);
        }
    }
}

using TileDecoder = void (*)(const uint8_t* block, uint8_t* texels, size_t pitch);
using KindRunDecoder = void (*)(uint8_t* rows, size_t pitch, const uint8_t* blocks, const uint8_t* kinds,
                                uint32_t count);

template <int... kKind>
struct KindDecoders {
    static constexpr TileDecoder kRgba[kKinds] = {DecodeOneTile<kKind, false>...};
    static constexpr TileDecoder kBgra[kKinds] = {DecodeOneTile<kKind, true>...};
    static constexpr KindRunDecoder kRuns[kKinds] = {DecodeTilesOfKind<kKind>...};
};

using Decoders = KindDecoders<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18>;
static_assert(kKinds == 19, "one decoder for each kind");

}  // namespace

void DecodeBc7BlockWide(const uint8_t* block, uint8_t* texels) {
    Decoders::kRgba[kKindOfFirstByte.kind[block[0]]](block, texels, 16);
}

void DecodeBc7BlockBgraWide(const uint8_t* block, uint8_t* texels) {
    Decoders::kBgra[kKindOfFirstByte.kind[block[0]]](block, texels, 16);
}

__attribute__((target("avx2"))) void DecodeBc7TileRowBgraWide(uint8_t* rows, size_t pitch, const uint8_t* blocks,
                                                              uint32_t count) {
    // Runs of up to 256 tiles, the kind of every tile found first.
    constexpr uint32_t kRun = 256;
    alignas(32) uint8_t kinds[kRun];
    for (uint32_t start = 0; start < count; start += kRun) {
        const uint32_t run = count - start < kRun ? count - start : kRun;
        const uint8_t* runBlocks = blocks + kBc7BlockBytes * start;
        uint8_t* runRows = rows + 16 * start;
        uint32_t present = 0;
        for (uint32_t t = 0; t < run; ++t) {
            const int kind = kKindOfFirstByte.kind[runBlocks[kBc7BlockBytes * t]];
            kinds[t] = static_cast<uint8_t>(kind);
            present |= 1u << kind;
        }
        for (uint32_t t = run; t < kRun && (t & 31) != 0; ++t) kinds[t] = kKinds;
        for (; present != 0; present &= present - 1) Decoders::kRuns[__builtin_ctz(present)](runRows, pitch, runBlocks, kinds, run);
    }
}

#else

void DecodeBc7BlockWide(const uint8_t*, uint8_t*) {}
void DecodeBc7BlockBgraWide(const uint8_t*, uint8_t*) {}
void DecodeBc7TileRowBgraWide(uint8_t*, size_t, const uint8_t*, uint32_t) {}

#endif

}  // namespace texcodec::blocks
