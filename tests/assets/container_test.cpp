// DDS and KTX2 files of texcodec_assets: the data format descriptors against
// the published words, the DDS headers for every form, and the files read by
// programs no one here wrote: Pillow for DDS, the npm package ktx-parse
// (under Node.js) for KTX2 with the zstd program for compressed levels, the
// blocks each gives back decoded through texcodec to the level compressed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "container_formats.h"
#include "test_helpers.h"
#include "test_images.h"
#include "texcodec_assets.h"

namespace {

namespace fs = std::filesystem;
using texcodec_test::RunProgram;
using texcodec_test::RunResult;
using texcodec_test::TempFolder;

// Puts the value together from single bytes, lowest first, so neither the host's byte order nor
// alignment matters: 07 10 0A 00 reads as 0x000A1007. There is no bounds check, so at + 3 must lie
// inside the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t U64(const std::vector<uint8_t>& b, size_t at) { return U32(b, at) | uint64_t(U32(b, at + 4)) << 32; }

Texture Record(uint32_t width, uint32_t height, int32_t format, uint8_t* data = nullptr) {
    Texture t = {};
    t.size = TEXCODEC_TEXTURE_SIZE;
    t.width = width;
    t.height = height;
    t.format = format;
    // Computed while pitch and data are still zero, so it is the packed size: 64 for an 8x8 DXT5
    // level. A format the library does not size gives 0, which the BC7 test below relies on.
    t.dataSize = CalculateBufferSize(&t);
    t.data = data;
    return t;
}

// An RGBA chain of a real photograph (its red as alpha, so alpha varies),
// compressed level by level into format.
struct Compressed {
    int32_t format = 0;
    std::vector<std::vector<uint8_t>> bytes;
    // Each record's data points into the matching entry of bytes. Moving the struct keeps those
    // addresses valid, while a copy's records would still point into the first object.
    std::vector<Texture> levels;
};

// Copies a square crop, builds its mip levels and compresses each one separately. A levelCount of
// 0 asks for the whole chain down to 1x1, which is 7 levels for size 64.
Compressed CompressChain(int32_t format, uint32_t size = 64, uint32_t levelCount = 0) {
    const texcodec_test::NamedImage* named = texcodec_test::FindTestImage("coffee.png");
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            // Rows advance by the picture's own width because the crop is its top left corner, so
            // the picture must be at least size pixels each way. If it is not found, a
            // multiplicative hash of the position stands in, wrapping at 32 bits.
            uint32_t p = named ? named->image.pixels[size_t(y) * named->image.width + x] : (x * 4 + y * 1000) * 2654435761u;
            // Copies bits 16 to 23 into the top byte: 0xFF804020 becomes 0x80804020.
            p = (p & 0x00FFFFFFu) | ((p >> 16) & 0xFF) << 24;
            std::memcpy(&pixels[(size_t(y) * size + x) * 4], &p, 4);
        }
    Texture source = Record(size, size, FormatArgb8, pixels.data());
    const uint32_t count = levelCount ? levelCount : MipLevelCount(size, size);
    std::vector<std::vector<uint8_t>> raw(count);
    std::vector<Texture> rawLevels;
    for (uint32_t i = 0; i < count; ++i) {
        // Each buffer gets its final size before its address goes into a record. For size 64,
        // level 3 is 8 * 8 * 4 = 256 bytes.
        raw[i].resize(size_t(MipLevelDimension(size, i)) * MipLevelDimension(size, i) * 4);
        rawLevels.push_back(Record(MipLevelDimension(size, i), MipLevelDimension(size, i), FormatArgb8, raw[i].data()));
    }
    MipOptions options = {};
    options.size = TEXCODEC_MIP_OPTIONS_SIZE;
    options.filter = MipFilterMitchell;
    options.colourSpace = MipSrgb;
    options.levelCount = count;
    // Level 0 is among the outputs, so the loop below compresses every level from rawLevels and
    // does not go back to source.
    EXPECT_EQ(BuildMipChain(&source, &options, rawLevels.data(), count), AssetsOk);
    Compressed out;
    out.format = format;
    out.bytes.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        Texture level = Record(rawLevels[i].width, rawLevels[i].height, format);
        out.bytes[i].resize(level.dataSize);
        // Safe to keep past this loop: out.bytes has its full length already, and this entry is
        // not resized again.
        level.data = out.bytes[i].data();
        EXPECT_EQ(ConvertTexture(&rawLevels[i], &level, nullptr, nullptr, 0, 0), ConvertOk);
        out.levels.push_back(level);
    }
    return out;
}

// Takes the blocks by value because Record wants a pointer to writable bytes. The result has four
// bytes a pixel in the order B, G, R, A.
std::vector<uint8_t> Decode(std::vector<uint8_t> blocks, uint32_t width, uint32_t height, int32_t format) {
    Texture source = Record(width, height, format, blocks.data());
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    Texture destination = Record(width, height, FormatArgb8, pixels.data());
    EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);
    return pixels;
}

// The defaults describe a plain file: linear, straight alpha, legacy DDS header and no zstd. The
// tests name just the options they change.
ContainerOptions Container(int32_t srgb = 0, int32_t premultiplied = 0, int32_t header = DdsLegacy, int32_t zstd = 0) {
    ContainerOptions o = {};
    o.size = TEXCODEC_CONTAINER_OPTIONS_SIZE;
    o.srgb = srgb;
    o.premultiplied = premultiplied;
    o.ddsHeader = header;
    o.zstdLevel = zstd;
    return o;
}

using Writer = int32_t (*)(const Texture*, uint32_t, const ContainerOptions*, uint8_t*, uint64_t, uint64_t*);

// Calls the writer twice, first with no buffer to learn the size and then with a buffer of exactly
// that size. A refusal is expected from the first call, so with another want the function checks
// the code and returns an empty vector.
std::vector<uint8_t> Write(Writer write, const Compressed& chain, const ContainerOptions& options,
                           int32_t want = AssetsOk) {
    uint64_t size = 0;
    const int32_t sized = write(chain.levels.data(), uint32_t(chain.levels.size()), &options, nullptr, 0, &size);
    EXPECT_EQ(sized, want);
    if (sized != AssetsOk) return {};
    std::vector<uint8_t> bytes(size);
    uint64_t written = 0;
    EXPECT_EQ(write(chain.levels.data(), uint32_t(chain.levels.size()), &options, bytes.data(), size, &written),
              AssetsOk);
    // The size promised by the first call must be the size written, or callers who allocate by it
    // would get a wrong file.
    EXPECT_EQ(written, size);
    return bytes;
}

void Save(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // another program is started on the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Load(const fs::path& path) {
    const std::string text = texcodec_test::ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// ---- Data format descriptors --------------------------------------------

// The words of the published descriptors (dfdTotalSize first), for every
// colour model texcodec writes, BC7's included for the format to come.
TEST(Ktx2Descriptor, MatchesThePublishedWords) {
    using namespace texcodec::assets;
    struct Case {
        const char* name;
        DfdModel model;
        uint32_t blockBytes;
        bool srgb;
        std::vector<uint32_t> words;
    };
    // The first word is the byte count: 0x2C is 44, or 11 words, and a second sample adds 4 words
    // to make 0x3C. In word 3 the low byte is the colour model and the third byte goes from 1 to 2
    // for sRGB. In 0x013F0000 the 0x3F is a length of 64 bits less one, and the top byte holds the
    // channel.
    const Case cases[] = {
        {"BC1_RGBA_UNORM", kModelBc1a, 8, false,
         {0x2C, 0, 0x00280002, 0x00010180, 0x303, 8, 0, 0x013F0000, 0, 0, 0xFFFFFFFF}},
        {"BC1_RGBA_SRGB", kModelBc1a, 8, true,
         {0x2C, 0, 0x00280002, 0x00020180, 0x303, 8, 0, 0x013F0000, 0, 0, 0xFFFFFFFF}},
        {"BC2_UNORM", kModelBc2, 16, false,
         {0x3C, 0, 0x00380002, 0x00010181, 0x303, 16, 0, 0x0F3F0000, 0, 0, 0xFFFFFFFF, 0x003F0040, 0, 0, 0xFFFFFFFF}},
        {"BC2_SRGB", kModelBc2, 16, true,
         {0x3C, 0, 0x00380002, 0x00020181, 0x303, 16, 0, 0x1F3F0000, 0, 0, 0xFFFFFFFF, 0x003F0040, 0, 0, 0xFFFFFFFF}},
        {"BC3_UNORM", kModelBc3, 16, false,
         {0x3C, 0, 0x00380002, 0x00010182, 0x303, 16, 0, 0x0F3F0000, 0, 0, 0xFFFFFFFF, 0x003F0040, 0, 0, 0xFFFFFFFF}},
        {"BC3_SRGB", kModelBc3, 16, true,
         {0x3C, 0, 0x00380002, 0x00020182, 0x303, 16, 0, 0x1F3F0000, 0, 0, 0xFFFFFFFF, 0x003F0040, 0, 0, 0xFFFFFFFF}},
        {"BC4_UNORM", kModelBc4, 8, false,
         {0x2C, 0, 0x00280002, 0x00010183, 0x303, 8, 0, 0x003F0000, 0, 0, 0xFFFFFFFF}},
        {"BC5_UNORM", kModelBc5, 16, false,
         {0x3C, 0, 0x00380002, 0x00010184, 0x303, 16, 0, 0x003F0000, 0, 0, 0xFFFFFFFF, 0x013F0040, 0, 0, 0xFFFFFFFF}},
        {"BC7_UNORM", kModelBc7, 16, false,
         {0x2C, 0, 0x00280002, 0x00010186, 0x303, 16, 0, 0x007F0000, 0, 0, 0xFFFFFFFF}},
        {"BC7_SRGB", kModelBc7, 16, true,
         {0x2C, 0, 0x00280002, 0x00020186, 0x303, 16, 0, 0x007F0000, 0, 0, 0xFFFFFFFF}},
    };
    // Vectors are compared whole, so a missing or extra sample fails as surely as a wrong word.
    for (const Case& c : cases) EXPECT_EQ(DataFormatDescriptor(c.model, c.blockBytes, c.srgb, false), c.words) << c.name;
    // Premultiplied alpha is flag 1 in the top byte of word 3.
    EXPECT_EQ(DataFormatDescriptor(kModelBc3, 16, false, true)[3], 0x01010182u);
}

// ---- DDS headers --------------------------------------------------------

struct DdsCase {
    const char* name;
    int32_t format;
    ContainerOptions options;
    const char* fourCc;
    uint32_t dxgi;       // 0: no DX10 header
    uint32_t alphaMode;  // DX10 miscFlags2
};

TEST(Dds, HeaderNamesEveryForm) {
    // An extended header appears when it is asked for, for sRGB, and for premultiplied DXT1, which
    // has no legacy code. Premultiplied DXT3 and DXT5 have their own codes, DXT2 and DXT4, so they
    // stay legacy unless DdsDx10 is given.
    const DdsCase cases[] = {
        {"dxt1", FormatDxt1, Container(), "DXT1", 0, 0},
        {"dxt1 sRGB", FormatDxt1, Container(1), "DX10", 72, 0},
        {"dxt3 sRGB", FormatDxt3, Container(1), "DX10", 75, 0},
        {"dxt5 sRGB", FormatDxt5, Container(1), "DX10", 78, 0},
        {"dxt3 premultiplied", FormatDxt3, Container(0, 1), "DXT2", 0, 0},
        {"dxt5 premultiplied", FormatDxt5, Container(0, 1), "DXT4", 0, 0},
        {"dxt5 premultiplied, DX10", FormatDxt5, Container(0, 1, DdsDx10), "DX10", 77, 2},
        {"dxt5 sRGB premultiplied", FormatDxt5, Container(1, 1), "DX10", 78, 2},
        {"dxt1 premultiplied", FormatDxt1, Container(0, 1), "DX10", 71, 2},
        {"red in alpha", FormatDxt5RedInAlpha, Container(), "DXT5", 0, 0},
        {"red in alpha, RXGB", FormatDxt5RedInAlpha, Container(0, 0, DdsRxgb), "RXGB", 0, 0},
        {"single channel", FormatSingleChannel, Container(), "ATI1", 0, 0},
        {"single channel, DX10", FormatSingleChannel, Container(0, 0, DdsDx10), "DX10", 80, 0},
        {"two channels, DX10", FormatTwoChannelRedFirst, Container(0, 0, DdsDx10), "DX10", 83, 0},
        {"dxt5 two channels", FormatDxt5TwoChannel, Container(), "DXT5", 0, 0},
    };
    for (const DdsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Three levels of 16, 8 and 4 pixels. In DXT1 they take 128 + 32 + 8 = 168 bytes, so the
        // file is 296 bytes with the legacy header and 316 with the extended one.
        const Compressed chain = CompressChain(c.format, 16, 3);
        const std::vector<uint8_t> dds = Write(WriteDds, chain, c.options);
        // Stops the test before the fixed offsets below could read beyond a short file.
        ASSERT_GE(dds.size(), 128u);
        EXPECT_EQ(U32(dds, 0), texcodec::assets::FourCc('D', 'D', 'S', ' '));
        // The sum of the flags for caps, height, width, pixel format, mip count and linear size: 1
        // + 2 + 4 + 0x1000 + 0x20000 + 0x80000.
        EXPECT_EQ(U32(dds, 8), 0x000A1007u);
        EXPECT_EQ(U32(dds, 20), chain.bytes[0].size());  // linear size
        EXPECT_EQ(U32(dds, 28), 3u);
        EXPECT_EQ(U32(dds, 84), texcodec::assets::FourCc(c.fourCc[0], c.fourCc[1], c.fourCc[2], c.fourCc[3]));
        EXPECT_EQ(U32(dds, 108), 0x00401008u);
        // The 4-byte magic and the 124-byte header make 128, and the DX10 extension adds five
        // 32-bit words.
        const size_t data = c.dxgi ? 148 : 128;
        if (c.dxgi) {
            EXPECT_EQ(U32(dds, 128), c.dxgi);
            // Resource dimension 3 is a two-dimensional texture. The word at 140 is the array
            // size.
            EXPECT_EQ(U32(dds, 132), 3u);
            EXPECT_EQ(U32(dds, 140), 1u);
            EXPECT_EQ(U32(dds, 144), c.alphaMode);
        }
        size_t total = data;
        for (const auto& level : chain.bytes) total += level.size();
        ASSERT_EQ(dds.size(), total);
        // Compares the largest level, which comes directly after the headers. The smaller ones are
        // covered here by the total size alone.
        EXPECT_TRUE(std::equal(chain.bytes[0].begin(), chain.bytes[0].end(), dds.begin() + long(data)));
    }
}

// Forms a container has no number for are refused, as are records that do
// not form a chain; nothing is written.
TEST(Containers, RefuseWhatTheyCannotHold) {
    const Compressed bc4 = CompressChain(FormatSingleChannel, 16, 2);
    const Compressed bc5 = CompressChain(FormatTwoChannelRedFirst, 16, 2);
    const Compressed swizzled = CompressChain(FormatDxt5GreenInAlpha, 16, 2);
    // Both writers must give the same code for the same fault. For these calls Write stops after
    // the sizing call, so the refusal has to come before an output buffer is even offered.
    for (Writer write : {WriteDds, WriteKtx2}) {
        Write(write, bc4, Container(1), AssetsNoContainerForm);
        Write(write, bc5, Container(0, 1), AssetsNoContainerForm);
        Write(write, swizzled, Container(1), AssetsNoContainerForm);
        Compressed broken = CompressChain(FormatDxt1, 16, 3);
        broken.levels[2].width = 2;  // 4 x 4 expected
        Write(write, broken, Container(), AssetsBadLevels);
        Compressed uncompressed = CompressChain(FormatDxt1, 16, 1);
        // Changes the record's format and leaves its blocks alone, so the writers must judge by
        // what the record says.
        uncompressed.levels[0].format = FormatArgb8;
        Write(write, uncompressed, Container(), AssetsBadLevels);
        ContainerOptions badTag = Container();
        badTag.size = 20;
        Write(write, bc4, badTag, AssetsBadOptions);
        // The blocks of a 16x16 DXT1 level take 128 bytes by themselves, so 100 is too small for
        // either container. The fill value shows whether a byte was written before the refusal.
        std::vector<uint8_t> small(100, 0xA5);
        // An arbitrary non-zero start: after a failure the count must be left as it was, not set
        // to 0 or to the size needed.
        uint64_t written = 7;
        const Compressed dxt1 = CompressChain(FormatDxt1, 16, 1);
        const ContainerOptions plain = Container();
        EXPECT_EQ(write(dxt1.levels.data(), 1, &plain, small.data(), small.size(), &written), AssetsOutputTooSmall);
        EXPECT_EQ(written, 7u);
        for (uint8_t b : small) ASSERT_EQ(b, 0xA5);
    }
    // The highest level of zstd is 22, so 23 is the first value above the range.
    ContainerOptions badLevel = Container(0, 0, DdsLegacy, 23);
    Write(WriteKtx2, bc4, badLevel, AssetsBadOptions);
}

// BC7's row: no legacy FourCC, so DDS always carries the DX10 header; KTX2
// vkFormat 145/146 with colour model 134.
TEST(Containers, Bc7Numbers) {
    const texcodec::assets::ContainerFormat* row = texcodec::assets::ContainerFormatOf(FormatBc7);
    // An ASSERT, because the row is dereferenced in the lines that follow.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->fourCc, 0u);
    EXPECT_EQ(row->dxgiUnorm, 98u);
    EXPECT_EQ(row->dxgiSrgb, 99u);
    EXPECT_EQ(row->vkUnorm, 145u);
    EXPECT_EQ(row->vkSrgb, 146u);
    EXPECT_EQ(row->model, texcodec::assets::kModelBc7);
}

// The writers take BC7 levels once the library sizes the format.
TEST(Containers, Bc7BehindTheDx10Header) {
    Texture level = Record(8, 8, FormatBc7);
    if (level.dataSize == 0) GTEST_SKIP() << "the library does not size FormatBc7 yet";
    // Four blocks with arbitrary contents, as the checks below read header fields and do not
    // decode anything.
    std::vector<uint8_t> blocks(level.dataSize, 0x5A);
    level.data = blocks.data();
    Compressed chain;
    chain.format = FormatBc7;
    chain.bytes.push_back(blocks);
    // The record still points at the local vector blocks and not at the copy in chain.bytes, so
    // blocks must live as long as the chain is used.
    chain.levels.push_back(level);
    for (int32_t srgb : {0, 1}) {
        // The options ask for the legacy header, yet the extended one must come, since BC7 has no
        // legacy code to fall back on.
        const std::vector<uint8_t> dds = Write(WriteDds, chain, Container(srgb));
        ASSERT_GE(dds.size(), 148u);
        EXPECT_EQ(U32(dds, 84), texcodec::assets::FourCc('D', 'X', '1', '0'));
        EXPECT_EQ(U32(dds, 128), srgb ? 99u : 98u);
        const std::vector<uint8_t> ktx = Write(WriteKtx2, chain, Container(srgb));
        EXPECT_EQ(U32(ktx, 12), srgb ? 146u : 145u);
    }
}

// ---- KTX2 ---------------------------------------------------------------

// Offsets and alignment as the layout rules give them: index after the
// 80-byte header, DFD right after, key/value data right after it (sorted
// keys, 4-byte padding), levels smallest first on block-size boundaries.
TEST(Ktx2, LayoutFollowsTheRules) {
    // Levels of 16, 8, 4, 2 and 1 pixels. The last three each take one 16-byte DXT5 block, so the
    // sizes are 256, 64, 16, 16 and 16.
    const Compressed chain = CompressChain(FormatDxt5, 16, 5);
    const std::vector<uint8_t> ktx = Write(WriteKtx2, chain, Container(1));
    const uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    ASSERT_EQ(0, std::memcmp(ktx.data(), identifier, 12));
    EXPECT_EQ(U32(ktx, 12), 138u);  // BC3_SRGB
    EXPECT_EQ(U32(ktx, 16), 1u);
    EXPECT_EQ(U32(ktx, 40), 5u);
    // Five index entries of 24 bytes follow the 80-byte header, which puts the descriptor at 200.
    // Its 60 bytes, for two samples, put the key/value data at 260.
    EXPECT_EQ(U32(ktx, 48), 80u + 5 * 24);  // DFD after the index
    EXPECT_EQ(U32(ktx, 52), 60u);
    EXPECT_EQ(U32(ktx, 56), 80u + 5 * 24 + 60);
    const uint32_t kvdLength = U32(ktx, 60);
    EXPECT_EQ(kvdLength % 4, 0u);
    // Level 4 (smallest) first, level 0 last and ending the file.
    uint64_t previous = 0;
    // Walks the levels in file order, which is the reverse of index order: the entry of level 4 is
    // at 80 + 96 = 176. An entry begins with the offset and then the stored length, 8 bytes each.
    for (int level = 4; level >= 0; --level) {
        const uint64_t offset = U64(ktx, 80 + 24 * size_t(level));
        EXPECT_EQ(offset % 16, 0u) << level;
        // Padding between levels is allowed but overlap is not, because previous is the end of the
        // level before.
        EXPECT_GE(offset, previous);
        EXPECT_EQ(U64(ktx, 80 + 24 * size_t(level) + 8), chain.bytes[size_t(level)].size());
        EXPECT_TRUE(std::equal(chain.bytes[size_t(level)].begin(), chain.bytes[size_t(level)].end(),
                               ktx.begin() + long(offset)));
        previous = offset + chain.bytes[size_t(level)].size();
    }
    EXPECT_EQ(previous, ktx.size());
    // The loop starts with previous at 0, so this is the check that keeps the first stored level
    // clear of the key/value data.
    EXPECT_GE(U64(ktx, 80 + 24 * 4), 80u + 5 * 24 + 60 + kvdLength);
}

// ktx-parse, if the npm install step put it there; the test skips naming it.
std::string KtxParse() {
    const fs::path module = fs::path(TEXCODEC_NODE_MODULES) / "ktx-parse";
    TempFolder folder;
    // Node is started if the module folder exists, not otherwise. An empty result means that one
    // of the two is missing, and the caller skips.
    if (!fs::exists(module) || RunProgram(folder.path(), {"node", "--version"}).status != 0) return "";
    return module.string();
}

// Runs ktx-parse on file: prints the header fields, the DFD, the key/value
// entries and each level's offset and lengths, and writes each level's bytes
// as it holds them to level<N>.bin beside the file.
std::map<std::string, std::string> ReadWithKtxParse(const fs::path& file) {
    // With node -e there is no script name in argv, so argv[1] is the module path and argv[2] the
    // texture. Offsets are taken relative to the start of the whole file's array, which makes them
    // comparable with the level index.
    const std::string script =
        "const fs = require('fs'); const path = require('path');\n"
        "const k = require(process.argv[1]);\n"
        "const bytes = new Uint8Array(fs.readFileSync(process.argv[2]));\n"
        "const t = k.read(bytes);\n"
        "const out = [];\n"
        "for (const f of ['vkFormat','typeSize','pixelWidth','pixelHeight','pixelDepth','layerCount','faceCount',"
        "'levelCount','supercompressionScheme']) out.push(f + ' ' + t[f]);\n"
        "const d = t.dataFormatDescriptor[0];\n"
        "out.push('dfd ' + [d.vendorId, d.descriptorType, d.versionNumber, d.colorModel, d.colorPrimaries,"
        " d.transferFunction, d.flags, d.texelBlockDimension.join(':'), d.bytesPlane.join(':')].join(' '));\n"
        "out.push('samples ' + d.samples.map(s => [s.bitOffset, s.bitLength, s.channelType, s.sampleLower,"
        " s.sampleUpper].join(':')).join(' '));\n"
        "for (const key of Object.keys(t.keyValue).sort()) { const v = t.keyValue[key];"
        " out.push('kv ' + key + ' ' + (typeof v === 'string' ? v : Buffer.from(v).toString())); }\n"
        "t.levels.forEach((l, i) => { out.push('level' + i + ' ' + (l.levelData.byteOffset - bytes.byteOffset) + ' ' +"
        " l.levelData.byteLength + ' ' + l.uncompressedByteLength);"
        " fs.writeFileSync(path.join(path.dirname(process.argv[2]), 'level' + i + '.bin'), l.levelData); });\n"
        "console.log(out.join('\\n'));\n";
    const RunResult run = RunProgram(file.parent_path(), {"node", "-e", script, KtxParse(), file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(run.out);
    // Splits each line at its first space, except that kv lines take two words as the key: "kv
    // KTXorientation rd" is stored as "kv KTXorientation" with the value "rd".
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space);
        fields[key == "kv" ? "kv " + line.substr(space + 1, line.find(' ', space + 1) - space - 1) : key] =
            key == "kv" ? line.substr(line.find(' ', space + 1) + 1) : line.substr(space + 1);
    }
    return fields;
}

struct Ktx2Case {
    const char* name;
    int32_t format;
    // Decides both what the writer is given and how the level files are read back, through
    // zstdLevel.
    ContainerOptions options;
    uint32_t vkFormat;
    const char* dfd;      // vendor type version model primaries transfer flags dims planes
    const char* samples;  // offset:bits-1:channel:lower:upper each
    const char* swizzle;  // or null
};

// Each file read by ktx-parse: header and DFD as written, the level offsets
// where the levels are, and the blocks it hands back (inflated by the zstd
// program where compressed) decoding through texcodec to the level compressed.
TEST(Ktx2ReadByKtxParse, HeaderDescriptorAndBlocks) {
    // Without the reader there is nothing to compare, so the whole test is skipped. A missing zstd
    // program fails just the compressed cases, and the others still run.
    if (KtxParse().empty())
        GTEST_SKIP() << "the npm package ktx-parse (scripts/install-deps.sh with TEXCODEC_WITH_INTEROP=1) or node "
                        "(Debian package nodejs) is missing";
    TempFolder zstdProbe;
    const bool haveZstd = RunProgram(zstdProbe.path(), {"zstd", "--version"}).status == 0;
    // In the dfd strings the sixth number is 2 for sRGB and 1 otherwise, and the seventh is 1 for
    // premultiplied alpha. The swizzle agb1 takes red from the stored alpha, keeps green and blue,
    // and sets alpha to 1.
    const Ktx2Case cases[] = {
        {"dxt1 sRGB", FormatDxt1, Container(1), 134, "0 0 2 128 1 2 0 3:3:0:0 8:0:0:0:0:0:0:0", "0:63:1:0:4294967295",
         nullptr},
        {"dxt3", FormatDxt3, Container(), 135, "0 0 2 129 1 1 0 3:3:0:0 16:0:0:0:0:0:0:0",
         "0:63:15:0:4294967295 64:63:0:0:4294967295", nullptr},
        {"dxt5 sRGB premultiplied, zstd", FormatDxt5, Container(1, 1, DdsLegacy, 19), 138,
         "0 0 2 130 1 2 1 3:3:0:0 16:0:0:0:0:0:0:0", "0:63:31:0:4294967295 64:63:0:0:4294967295", nullptr},
        {"single channel", FormatSingleChannel, Container(), 139, "0 0 2 131 1 1 0 3:3:0:0 8:0:0:0:0:0:0:0",
         "0:63:0:0:4294967295", nullptr},
        {"two channels green first, zstd", FormatTwoChannelGreenFirst, Container(0, 0, DdsLegacy, 3), 141,
         "0 0 2 132 1 1 0 3:3:0:0 16:0:0:0:0:0:0:0", "0:63:0:0:4294967295 64:63:1:0:4294967295", nullptr},
        {"red in alpha", FormatDxt5RedInAlpha, Container(), 137, "0 0 2 130 1 1 0 3:3:0:0 16:0:0:0:0:0:0:0",
         "0:63:15:0:4294967295 64:63:0:0:4294967295", "agb1"},
    };
    TempFolder folder;
    for (const Ktx2Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool zstd = c.options.zstdLevel != 0;
        if (zstd && !haveZstd) {
            ADD_FAILURE() << "the zstd program (Debian package zstd) is missing";
            continue;
        }
        const Compressed chain = CompressChain(c.format, 64);
        const fs::path file = folder.path() / "texture.ktx2";
        const std::vector<uint8_t> bytes = Write(WriteKtx2, chain, c.options);
        Save(file, bytes);
        // Not const, since operator[] adds a missing key with an empty value. An absent field then
        // fails its comparison, and an absent KTXwriterScParams matches the empty text expected
        // without zstd.
        auto fields = ReadWithKtxParse(file);
        EXPECT_EQ(fields["vkFormat"], std::to_string(c.vkFormat));
        EXPECT_EQ(fields["typeSize"], "1");
        EXPECT_EQ(fields["pixelWidth"], "64");
        EXPECT_EQ(fields["pixelHeight"], "64");
        EXPECT_EQ(fields["pixelDepth"], "0");
        EXPECT_EQ(fields["layerCount"], "0");
        EXPECT_EQ(fields["faceCount"], "1");
        EXPECT_EQ(fields["levelCount"], "7");
        EXPECT_EQ(fields["supercompressionScheme"], zstd ? "2" : "0");
        EXPECT_EQ(fields["dfd"], c.dfd);
        EXPECT_EQ(fields["samples"], c.samples);
        EXPECT_EQ(fields["kv KTXorientation"], "rd");
        // rfind with position 0 tests for a prefix, which leaves the version after the name free
        // to change.
        EXPECT_EQ(fields["kv KTXwriter"].rfind("texcodec_assets ", 0), 0u) << fields["kv KTXwriter"];
        EXPECT_EQ(fields["kv KTXwriterScParams"], zstd ? "--zstd " + std::to_string(c.options.zstdLevel) : "");
        // Counted before operator[] is used on this key, because that would insert it and hide its
        // absence.
        EXPECT_EQ(fields.count("kv KTXswizzle"), c.swizzle ? 1u : 0u);
        if (c.swizzle) {
            EXPECT_EQ(fields["kv KTXswizzle"], c.swizzle);
        }
        for (size_t level = 0; level < chain.levels.size(); ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            std::istringstream entry(fields["level" + std::to_string(level)]);
            uint64_t offset = 0, length = 0, inflated = 0;
            entry >> offset >> length >> inflated;
            EXPECT_EQ(offset, U64(bytes, 80 + 24 * level));
            if (!zstd) {
                // Uncompressed levels start on a multiple of their block size, 8 or 16 bytes.
                // Levels packed with zstd are left out, as their data is not made of blocks.
                EXPECT_EQ(offset % (c.format == FormatDxt1 || c.format == FormatSingleChannel ? 8 : 16), 0u);
            }
            EXPECT_EQ(inflated, chain.bytes[level].size());
            const fs::path stored = folder.path() / ("level" + std::to_string(level) + ".bin");
            std::vector<uint8_t> blocks = Load(stored);
            EXPECT_EQ(blocks.size(), length);
            if (zstd) {
                const fs::path inflatedPath = folder.path() / "inflated.bin";
                // zstd does not overwrite an existing output unless it is forced to, and the name
                // is used again for each level.
                fs::remove(inflatedPath);
                const RunResult run =
                    RunProgram(folder.path(), {"zstd", "-d", "-q", stored.string(), "-o", inflatedPath.string()});
                ASSERT_EQ(run.status, 0) << run.err;
                blocks = Load(inflatedPath);
            }
            // Has to hold before the halves are swapped and the blocks decoded, as both go by the
            // full block count.
            ASSERT_EQ(blocks.size(), chain.bytes[level].size());
            if (c.format == FormatTwoChannelGreenFirst) {
                // Stored red first, as BC5 is read: the halves come back exchanged.
                for (size_t b = 0; b < blocks.size(); b += 16)
                    std::swap_ranges(blocks.begin() + long(b), blocks.begin() + long(b + 8), blocks.begin() + long(b + 8));
            }
            const uint32_t w = chain.levels[level].width, h = chain.levels[level].height;
            // Compares decoded pixels, which shows that the level was not just stored but belongs
            // to this size and format.
            EXPECT_EQ(Decode(blocks, w, h, c.format), Decode(chain.bytes[level], w, h, c.format));
        }
    }
}

// ---- DDS read by Pillow -------------------------------------------------

std::string PythonWithPil() {
    TempFolder folder;
    // The system interpreter is tried first, as that is the one a distribution's Pillow package
    // serves. The import itself is the test, so a Python without Pillow is passed over.
    for (const std::string candidate : {"/usr/bin/python3", "python3"})
        if (RunProgram(folder.path(), {candidate, "-c", "import PIL.Image"}).status == 0) return candidate;
    return "";
}

// Pillow's RGBA bytes of file, or an error.
RunResult ReadWithPil(const std::string& python, const fs::path& file) {
    // Writes through sys.stdout.buffer, since the text layer would re-encode the pixel bytes. They
    // come back in the out string of the result.
    return RunProgram(file.parent_path(),
                      {python, "-c",
                       "import sys, PIL.Image\n"
                       "sys.stdout.buffer.write(PIL.Image.open(sys.argv[1]).convert('RGBA').tobytes())",
                       file.string()});
}

// texcodec's 8-bit words (bytes B, G, R, A) against Pillow's R, G, B, A: the
// largest difference over the first channels (red first).
int LargestDifference(const std::vector<uint8_t>& ours, const std::string& theirs, int channels) {
    int worst = 0;
    for (size_t i = 0; i + 3 < ours.size() && i + 3 < theirs.size(); i += 4) {
        // The cast matters where char is signed: a byte of 200 would otherwise count as -56. The
        // loop ends with the shorter input, so the size has to be checked by the caller.
        const int pairs[4][2] = {{ours[i + 2], uint8_t(theirs[i])}, {ours[i + 1], uint8_t(theirs[i + 1])},
                                 {ours[i], uint8_t(theirs[i + 2])}, {ours[i + 3], uint8_t(theirs[i + 3])}};
        for (int c = 0; c < channels; ++c) worst = std::max(worst, std::abs(pairs[c][0] - pairs[c][1]));
    }
    return worst;
}

// Pillow opens the default headers, red in alpha among them (as 'DXT5', the
// stored channels), and decodes them as texcodec does within one step of
// rounding; 'RXGB' it refuses, which is why it is not the default.
TEST(DdsReadByPillow, DefaultHeaders) {
    const std::string python = PythonWithPil();
    if (python.empty()) GTEST_SKIP() << "no Python with PIL (Debian package python3-pil)";
    TempFolder folder;
    struct Case {
        const char* name;
        int32_t format;
        ContainerOptions options;
        int32_t decodeAs;  // what Pillow's pixels are compared with
        bool opens;
    };
    // Red in alpha is decoded as plain DXT5 for the comparison, because Pillow sees the stored
    // channels and does not move red back.
    const Case cases[] = {
        {"dxt1", FormatDxt1, Container(), FormatDxt1, true},
        {"dxt5", FormatDxt5, Container(), FormatDxt5, true},
        {"red in alpha", FormatDxt5RedInAlpha, Container(), FormatDxt5, true},
        {"red in alpha as RXGB", FormatDxt5RedInAlpha, Container(0, 0, DdsRxgb), FormatDxt5, false},
        {"two channels, DX10", FormatTwoChannelRedFirst, Container(0, 0, DdsDx10), FormatTwoChannelRedFirst, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Compressed chain = CompressChain(c.format, 64);
        const fs::path file = folder.path() / "texture.dds";
        Save(file, Write(WriteDds, chain, c.options));
        const RunResult run = ReadWithPil(python, file);
        // Checks both directions, so the RXGB row also fails if Pillow begins to open such files.
        ASSERT_EQ(run.status == 0, c.opens) << run.err;
        if (!c.opens) continue;
        ASSERT_EQ(run.out.size(), 64u * 64 * 4);
        // Two-channel blocks: red and green (texcodec rebuilds blue, Pillow does not).
        const int channels = c.decodeAs == FormatTwoChannelRedFirst ? 2 : 4;
        EXPECT_LE(LargestDifference(Decode(chain.bytes[0], 64, 64, c.decodeAs), run.out, channels), 1);
    }
}

// The sRGB DX10 files, read where Pillow has their decoder (Debian 12's 9.4
// reads only BC5, BC6H and BC7 behind a DX10 header, and says so).
TEST(DdsReadByPillow, SrgbHeaders) {
    const std::string python = PythonWithPil();
    if (python.empty()) GTEST_SKIP() << "no Python with PIL (Debian package python3-pil)";
    TempFolder folder;
    // Formats that Pillow cannot read are passed over one by one, and the test counts as skipped
    // if none of the three opened.
    int opened = 0;
    std::string refusal;
    for (int32_t format : {FormatDxt1, FormatDxt3, FormatDxt5}) {
        const Compressed chain = CompressChain(format, 64);
        const fs::path file = folder.path() / "srgb.dds";
        Save(file, Write(WriteDds, chain, Container(1)));
        const RunResult run = ReadWithPil(python, file);
        if (run.status != 0) {
            // Keeps the last line of the error output. The search starts two from the end to step
            // over the final line break: "a\nb\n" gives "b\n". With no earlier break, npos + 1
            // wraps to 0 and the whole text is kept.
            refusal = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
            continue;
        }
        ++opened;
        EXPECT_LE(LargestDifference(Decode(chain.bytes[0], 64, 64, format), run.out, 4), 1) << format;
    }
    if (opened == 0) GTEST_SKIP() << "this Pillow has no decoder for DXGI BC1-BC3 sRGB: " << refusal;
}

}  // namespace
