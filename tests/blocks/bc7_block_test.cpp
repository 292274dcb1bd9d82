// Eight-mode blocks: the packer's fields at the bit ranges of the format's
// layout table, hand-built blocks of every mode with hand-computed texels
// (partitions, anchors, p-bits, rotation, index selection, the reserved
// encoding), the fast decoder and the tile-row decoders against the
// reference on random blocks of every mode, and the fast one against
// Pillow's reader through a DX10 DDS file (random blocks of every mode,
// reserved blocks, the encoder's blocks).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "blocks/bc7_block.h"
#include "blocks/tile_rows_avx2.h"
#include "blocks/tile_rows_ssse3.h"
#include "core/bc7_tables.h"
#include "test_helpers.h"

namespace {

using texcodec::Bc7Fields;
using texcodec::blocks::DecodeBc7Block;
using texcodec::blocks::DecodeBc7BlockBgra;
using texcodec::blocks::DecodeBc7BlockReference;
using texcodec::blocks::PackBc7Block;

int BlockBit(const uint8_t* block, int n) { return block[n >> 3] >> (n & 7) & 1; }

std::vector<int> SetBits(const uint8_t* block) {
    std::vector<int> bits;
    for (int n = 0; n < 128; ++n)
        if (BlockBit(block, n)) bits.push_back(n);
    return bits;
}

std::vector<int> Range(int first, int last) {
    std::vector<int> bits;
    for (int n = first; n <= last; ++n) bits.push_back(n);
    return bits;
}

Bc7Fields Empty(int mode) {
    Bc7Fields f{};
    f.mode = mode;
    return f;
}

// Both decoders agree and give expected for every texel (R, G, B, A words,
// red in the low byte).
void ExpectTexels(const uint8_t* block, const uint32_t* expected) {
    uint8_t fast[64], reference[64];
    DecodeBc7Block(block, fast);
    DecodeBc7BlockReference(block, reference);
    for (int k = 0; k < 16; ++k) {
        const uint32_t got = fast[4 * k] | fast[4 * k + 1] << 8 | fast[4 * k + 2] << 16 |
                             static_cast<uint32_t>(fast[4 * k + 3]) << 24;
        EXPECT_EQ(got, expected[k]) << "texel " << k;
    }
    EXPECT_EQ(std::memcmp(fast, reference, 64), 0);
}

uint32_t Rgba(int r, int g, int b, int a) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

TEST(PackBc7Block, PutsEachFieldAtTheLayoutTablesBits) {
    // Per mode, from the format's bit-range table: the mode bit, the first
    // bit of the partition, rotation, index selection, R0, A0, P0 and the
    // first primary and secondary index (-1: absent).
    struct Row {
        int partition, rotation, selection, red, alpha, p, indices, indices2;
    };
    const Row rows[8] = {
        {1, -1, -1, 5, -1, 77, 83, -1},   {2, -1, -1, 8, -1, 80, 82, -1},  {3, -1, -1, 9, -1, -1, 99, -1},
        {4, -1, -1, 10, -1, 94, 98, -1},  {-1, 5, 7, 8, 38, -1, 50, 81},   {-1, 6, -1, 8, 50, -1, 66, 97},
        {-1, -1, -1, 7, 49, 63, 65, -1},  {8, -1, -1, 14, 74, 94, 98, -1},
    };
    for (int mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const auto& m = texcodec::bc7::kModes[mode];
        const Row& row = rows[mode];
        uint8_t block[16];
        PackBc7Block(Empty(mode), block);
        EXPECT_EQ(SetBits(block), std::vector<int>{mode});
        auto fieldBits = [&](const Bc7Fields& f) {
            PackBc7Block(f, block);
            std::vector<int> bits = SetBits(block);
            bits.erase(bits.begin());  // the mode bit
            return bits;
        };
        Bc7Fields f = Empty(mode);
        if (row.partition >= 0) {
            f.shape = (1 << m.partitionBits) - 1;
            EXPECT_EQ(fieldBits(f), Range(row.partition, row.partition + m.partitionBits - 1));
        }
        if (row.rotation >= 0) {
            f = Empty(mode);
            f.rotation = 3;
            EXPECT_EQ(fieldBits(f), Range(row.rotation, row.rotation + 1));
        }
        if (row.selection >= 0) {
            f = Empty(mode);
            f.selection = 1;
            EXPECT_EQ(fieldBits(f), Range(row.selection, row.selection));
        }
        f = Empty(mode);
        f.endpoints[0][0] = 0xFF;
        EXPECT_EQ(fieldBits(f), Range(row.red, row.red + m.colourBits - 1));
        if (row.alpha >= 0) {
            f = Empty(mode);
            f.endpoints[0][3] = 0xFF;
            EXPECT_EQ(fieldBits(f), Range(row.alpha, row.alpha + m.alphaBits - 1));
        }
        if (row.p >= 0) {
            f = Empty(mode);
            f.pBits[0] = 1;
            EXPECT_EQ(fieldBits(f), Range(row.p, row.p));
        }
        // Texel 1's index follows texel 0's shortened one.
        f = Empty(mode);
        f.indices[1] = 1;
        EXPECT_EQ(fieldBits(f), Range(row.indices + m.indexBits - 1, row.indices + m.indexBits - 1));
        if (row.indices2 >= 0) {
            f = Empty(mode);
            f.indices2[1] = 1;
            EXPECT_EQ(fieldBits(f), Range(row.indices2 + m.index2Bits - 1, row.indices2 + m.index2Bits - 1));
        }
    }
}

TEST(DecodeBc7, HandBuiltBlocksOfEveryMode) {
    // Mode 6: 0 to 255 in red (stored 0 p 0, stored 127 p 1), green fixed at
    // stored 64 with p-bits 0 and 1 (128 and 129), blue stored 0 (0 and 1),
    // texel k index k.
    {
        Bc7Fields f = Empty(6);
        f.endpoints[0][0] = 0, f.endpoints[1][0] = 127;
        f.endpoints[0][1] = 64, f.endpoints[1][1] = 64;
        f.endpoints[0][3] = 127, f.endpoints[1][3] = 127;
        f.pBits[0] = 0, f.pBits[1] = 1;
        for (int k = 0; k < 16; ++k) f.indices[k] = static_cast<uint8_t>(k);
        f.indices[0] = 0;
        uint8_t block[16];
        PackBc7Block(f, block);
        static const int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
        uint32_t expected[16];
        for (int k = 0; k < 16; ++k) {
            const int w = kWeights4[k];
            expected[k] = Rgba((w * 255 + 32) >> 6, ((64 - w) * 128 + w * 129 + 32) >> 6, (w + 32) >> 6,
                               ((64 - w) * 254 + w * 255 + 32) >> 6);
        }
        ExpectTexels(block, expected);
    }
    // Mode 1, shape 13 (top two rows subset 0, bottom two subset 1), shared
    // p-bits 0 and 1: subset 0 stored 63 (6 bits, p 0 -> 126 -> 253), subset
    // 1 stored 0 with p 1 (1 -> 2). All indices 0 except the largest (7) at
    // subset 1's anchor, texel 15, which the packer flips by swapping.
    {
        Bc7Fields f = Empty(1);
        f.shape = 13;
        for (int c = 0; c < 3; ++c) f.endpoints[0][c] = f.endpoints[1][c] = 63;
        f.endpoints[3][0] = 10;  // subset 1, second endpoint red: 10 -> 21 -> 42
        f.pBits[0] = 0, f.pBits[1] = 1;
        f.indices[15] = 7;
        uint8_t block[16];
        PackBc7Block(f, block);
        uint32_t expected[16];
        for (int k = 0; k < 16; ++k) expected[k] = k < 8 ? Rgba(253, 253, 253, 255) : Rgba(2, 2, 2, 255);
        expected[15] = Rgba(42, 2, 2, 255);
        ExpectTexels(block, expected);
    }
    // Mode 0, shape 1 (anchors 3 and 8), per-endpoint p-bits: each subset
    // one grey, 4 stored bits + p -> 5 bits.
    {
        Bc7Fields f = Empty(0);
        f.shape = 1;
        const int grey[3] = {3, 9, 15};
        for (int s = 0; s < 3; ++s)
            for (int c = 0; c < 3; ++c) f.endpoints[2 * s][c] = f.endpoints[2 * s + 1][c] = static_cast<uint8_t>(grey[s]);
        f.pBits[2] = f.pBits[3] = 1;  // subset 1: 9 -> 19 -> 156
        uint8_t block[16];
        PackBc7Block(f, block);
        static const char kShape1[] = "0001001122112221";
        uint32_t expected[16];
        const int value[3] = {(6 << 3) | (6 >> 2), (19 << 3) | (19 >> 2), (30 << 3) | (30 >> 2)};
        for (int k = 0; k < 16; ++k) {
            const int v = value[kShape1[k] - '0'];
            expected[k] = Rgba(v, v, v, 255);
        }
        ExpectTexels(block, expected);
    }
    // Mode 2, shape 0; mode 3, shape 35 (anchor 8); mode 7 shape 0 with
    // alpha: the subset of every texel shows in its colour. Stored zeros
    // with p-bit 1 widen to low (mode 3: 1 of 8 bits, mode 7: 1 of 6 bits).
    struct ShapeCase {
        int mode, shape;
        const char* subsets;
        int low;
    };
    const ShapeCase shapes[] = {{2, 0, "0011001102212222", 0}, {3, 35, "0011001111001100", 1}, {7, 0, "0011001100110011", 4}};
    for (const ShapeCase& c : shapes) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const auto& m = texcodec::bc7::kModes[c.mode];
        Bc7Fields f = Empty(c.mode);
        f.shape = c.shape;
        const int top = (1 << m.colourBits) - 1;
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) {
                f.endpoints[2 * s + e][s] = static_cast<uint8_t>(top);
                f.endpoints[2 * s + e][3] = static_cast<uint8_t>((1 << m.alphaBits) - 1);
                f.pBits[2 * s + e] = 1;
            }
        }
        uint8_t block[16];
        PackBc7Block(f, block);
        uint32_t expected[16];
        for (int k = 0; k < 16; ++k) {
            const int s = c.subsets[k] - '0';
            expected[k] = Rgba(s == 0 ? 255 : c.low, s == 1 ? 255 : c.low, s == 2 ? 255 : c.low, 255);
        }
        ExpectTexels(block, expected);
    }
    // Mode 4, rotation 1 (alpha and red exchanged) and index selection 1
    // (colour from the 3-bit set): colour 0..248 in green by the 3-bit
    // indices, "alpha" 0..255 by the 2-bit ones, landing in red.
    // Mode 5 rotation 3: its 8-bit "alpha" lands in blue.
    {
        Bc7Fields f = Empty(4);
        f.rotation = 1, f.selection = 1;
        f.endpoints[1][1] = 31;                             // green 0 -> 255 (5 bits)
        f.endpoints[0][0] = f.endpoints[1][0] = 16;         // red 132, becomes alpha
        f.endpoints[1][3] = 63;                             // alpha 0 -> 255 (6 bits), becomes red
        for (int k = 0; k < 16; ++k) f.indices2[k] = static_cast<uint8_t>(k % 8), f.indices[k] = static_cast<uint8_t>(k % 4);
        f.indices2[0] = 0, f.indices[0] = 0;
        uint8_t block[16];
        PackBc7Block(f, block);
        static const int kW2[4] = {0, 21, 43, 64}, kW3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
        uint32_t expected[16];
        for (int k = 0; k < 16; ++k)
            expected[k] = Rgba((kW2[k % 4] * 255 + 32) >> 6, (kW3[k % 8] * 255 + 32) >> 6, 0, 132);
        ExpectTexels(block, expected);

        Bc7Fields g = Empty(5);
        g.rotation = 3;
        g.endpoints[0][0] = g.endpoints[1][0] = 127;  // red 255
        g.endpoints[0][2] = g.endpoints[1][2] = 64;   // blue 129, becomes alpha
        g.endpoints[0][3] = 10, g.endpoints[1][3] = 200;
        for (int k = 0; k < 16; ++k) g.indices2[k] = static_cast<uint8_t>(k % 4);
        PackBc7Block(g, block);
        for (int k = 0; k < 16; ++k) expected[k] = Rgba(255, 0, ((64 - kW2[k % 4]) * 10 + kW2[k % 4] * 200 + 32) >> 6, 129);
        ExpectTexels(block, expected);
    }
}

TEST(DecodeBc7, ReservedFirstByteGivesTransparentBlack) {
    // Byte 0 of 0 has no mode bit, whatever follows it.
    uint8_t block[16];
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(0xA5 + 17 * i);
    block[0] = 0;
    const uint32_t zeros[16] = {};
    ExpectTexels(block, zeros);
}

// A block of mode mode (0..7, or 8 for the reserved byte 0) with random
// fields.
void RandomBlock(std::mt19937& random, int mode, uint8_t* block) {
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(random());
    block[0] = mode == 8 ? 0 : static_cast<uint8_t>((block[0] & ~((2u << mode) - 1)) | 1u << mode);
}

TEST(DecodeBc7, FastDecoderMatchesTheReferenceOnRandomBlocks) {
    std::mt19937 random(17);
    for (int mode = 0; mode <= 8; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        int mismatches = 0;
        for (int n = 0; n < 20000; ++n) {
            uint8_t block[16], fast[64], bgra[64], reference[64];
            RandomBlock(random, mode, block);
            DecodeBc7Block(block, fast);
            DecodeBc7BlockBgra(block, bgra);
            DecodeBc7BlockReference(block, reference);
            bool same = std::memcmp(fast, reference, 64) == 0;
            for (int k = 0; k < 16; ++k)
                same = same && bgra[4 * k] == reference[4 * k + 2] && bgra[4 * k + 1] == reference[4 * k + 1] &&
                       bgra[4 * k + 2] == reference[4 * k] && bgra[4 * k + 3] == reference[4 * k + 3];
            if (!same && ++mismatches <= 3) ADD_FAILURE() << "block " << n << " differs";
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// The run decoders of whole tile rows (the plain one, and the AVX2 one where
// this build and processor have it) give each tile the reference's texels in
// B, G, R, A order, at its place in rows pitch bytes apart, and write nothing
// else: rows of random blocks of one mode (every rotation and selection
// comes up) and of modes mixed block by block, longer than the wide
// decoder's runs of 256 tiles and not a multiple of 32 of them.
TEST(DecodeBc7, TileRowDecodersMatchTheReference) {
    struct RowDecoder {
        const char* name;
        bool available;
        texcodec::blocks::DecodeTileRow decode;
    };
    const RowDecoder decoders[] = {
        {"plain", true, texcodec::blocks::DecodeBc7TileRowBgra},
        {"wide", texcodec::blocks::HasWideLanes(), texcodec::blocks::DecodeBc7TileRowBgraWide},
    };
    constexpr uint32_t kTiles = 300, kRows = 6;
    constexpr size_t kPitch = 16 * kTiles + 12;
    std::mt19937 random(23);
    for (const RowDecoder& decoder : decoders) {
        if (!decoder.available) continue;
        for (int mode = 0; mode <= 9; ++mode) {
            SCOPED_TRACE(std::string(decoder.name) + (mode == 9 ? ", modes mixed" : ", mode " + std::to_string(mode)));
            std::vector<uint8_t> blocks(16 * kTiles * kRows);
            for (size_t b = 0; b < kTiles * kRows; ++b)
                RandomBlock(random, mode == 9 ? static_cast<int>(random() % 9) : mode, &blocks[16 * b]);
            std::vector<uint8_t> image(kPitch * 4 * kRows, 0x5A);
            for (uint32_t row = 0; row < kRows; ++row)
                decoder.decode(&image[row * 4 * kPitch], kPitch, &blocks[16 * kTiles * row], kTiles);
            int mismatches = 0;
            for (uint32_t row = 0; row < kRows; ++row) {
                for (uint32_t t = 0; t < kTiles; ++t) {
                    uint8_t reference[64];
                    DecodeBc7BlockReference(&blocks[16 * (kTiles * row + t)], reference);
                    bool same = true;
                    for (int k = 0; k < 16; ++k) {
                        const uint8_t* got = &image[(4 * row + k / 4) * kPitch + 16 * t + 4 * (k % 4)];
                        same = same && got[0] == reference[4 * k + 2] && got[1] == reference[4 * k + 1] &&
                               got[2] == reference[4 * k] && got[3] == reference[4 * k + 3];
                    }
                    if (!same && ++mismatches <= 3) ADD_FAILURE() << "row " << row << ", tile " << t << " differs";
                }
                for (int r = 0; r < 4; ++r)
                    for (size_t i = 16 * kTiles; i < kPitch; ++i)
                        if (image[(4 * row + r) * kPitch + i] != 0x5A && ++mismatches <= 3)
                            ADD_FAILURE() << "byte " << i << " of image row " << 4 * row + r << " written";
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

// Pillow decodes a DX10 DDS file of BC7 blocks (DXGI format 98); no other
// code of the project is involved.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Dx10Dds(uint32_t width, uint32_t height, const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    PutU32(out, 124);
    PutU32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
    PutU32(out, height);
    PutU32(out, width);
    PutU32(out, static_cast<uint32_t>(blocks.size()));
    PutU32(out, 0);  // depth
    PutU32(out, 1);  // mipmaps
    for (int i = 0; i < 11; ++i) PutU32(out, 0);
    PutU32(out, 32);   // pixel format size
    PutU32(out, 0x4);  // FourCC
    out.insert(out.end(), {'D', 'X', '1', '0'});
    for (int i = 0; i < 5; ++i) PutU32(out, 0);
    PutU32(out, 0x1000);  // texture
    for (int i = 0; i < 4; ++i) PutU32(out, 0);
    PutU32(out, 98);  // BC7 UNORM
    PutU32(out, 3);   // 2D texture
    PutU32(out, 0);
    PutU32(out, 1);  // array size
    PutU32(out, 0);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

std::string PythonWithPil() {
    static const std::string found = [] {
        texcodec_test::TempFolder folder;
        for (const std::string candidate : {"/usr/bin/python3", "python3"})
            if (texcodec_test::RunProgram(folder.path(), {candidate, "-c", "import PIL.Image"}).status == 0) return candidate;
        return std::string();
    }();
    return found;
}

TEST(DecodeBc7, PillowReadsTheSameTexels) {
    const std::string python = PythonWithPil();
    if (python.empty()) GTEST_SKIP() << "no Python with PIL (Debian package python3-pil): BC7 not checked against Pillow";
    // 64 blocks across: a row of random blocks per mode, a row of reserved
    // blocks, and a row of the encoder's blocks for random tiles (smooth,
    // opaque or with alpha) at every level.
    constexpr uint32_t kAcross = 64, kRows = 10;
    std::mt19937 random(98);
    std::vector<uint8_t> blocks(kAcross * kRows * 16);
    for (uint32_t row = 0; row < 9; ++row)
        for (uint32_t i = 0; i < kAcross; ++i) RandomBlock(random, static_cast<int>(row), &blocks[(row * kAcross + i) * 16]);
    for (uint32_t i = 0; i < kAcross; ++i) {
        uint8_t tile[64];
        const int base = static_cast<int>(random() % 192);
        for (int t = 0; t < 64; ++t) tile[t] = static_cast<uint8_t>(base + static_cast<int>(random() % 64));
        if (i % 2 == 0)
            for (int k = 0; k < 16; ++k) tile[4 * k + 3] = 255;
        const int level = texcodec::kBc7FastestLevel + static_cast<int>(i) % texcodec::kBc7BestLevel;
        texcodec::blocks::CompressBc7Block(tile, level, &blocks[(9 * kAcross + i) * 16]);
    }
    const uint32_t width = kAcross * 4, height = kRows * 4;
    texcodec_test::TempFolder folder;
    const std::string path = (folder.path() / "bc7.dds").string();
    {
        const std::vector<uint8_t> file = Dx10Dds(width, height, blocks);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const texcodec_test::RunResult run = texcodec_test::RunProgram(
        folder.path(),
        {python, "-c",
         "import sys, PIL.Image\nsys.stdout.buffer.write(PIL.Image.open(sys.argv[1]).convert('RGBA').tobytes())", path});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.size(), static_cast<size_t>(width) * height * 4);
    int mismatches = 0;
    for (uint32_t b = 0; b < kAcross * kRows; ++b) {
        uint8_t texels[64];
        DecodeBc7Block(&blocks[b * 16], texels);
        const uint32_t bx = b % kAcross, by = b / kAcross;
        // Pillow gives the reserved blocks alpha 255 (the other reading the
        // format allows); their colour is compared.
        const size_t compared = by == 8 ? 3 : 4;
        for (int k = 0; k < 16; ++k) {
            const size_t at = ((static_cast<size_t>(by) * 4 + k / 4) * width + bx * 4 + k % 4) * 4;
            if (std::memcmp(&run.out[at], &texels[4 * k], compared) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << "block " << b << " (row " << by << ") texel " << k;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
