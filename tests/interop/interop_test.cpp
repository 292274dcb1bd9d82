// Files written by texcodec's tools, read by other programs: DDS files decoded
// by ImageMagick's convert (DXT1, DXT3, DXT5) and by Python's PIL and
// nvdecompress (every format), compared with texcodec's own decoder, each
// reader skipped where it is not installed; the DDS headers; the mipmap
// chain; and mrbpack run end to end, its MURB read back by texdump.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_order.h"
#include "dds_writer.h"
#include "mipmaps.h"
#include "texture_record.h"
#include "murb_writer.h"
#include "test_helpers.h"
#include "test_images.h"
#include "texcodec.h"

namespace {

namespace fs = std::filesystem;
using texcodec_test::ReadFile;
using texcodec_test::RunProgram;
using texcodec_test::RunResult;
using texcodec_test::TempFolder;
using texcodec::tools::TextureRecord;
using texcodec::tools::ImageArgb8;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string text = ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool HaveConvert() {
    static const bool found = [] {
        TempFolder folder;
        return RunProgram(folder.path(), {"convert", "-version"}).out.find("ImageMagick") != std::string::npos;
    }();
    return found;
}

// A Python with PIL, or empty. The system interpreter comes first: a
// version manager's python3 earlier in PATH often lacks the Debian modules.
std::string PythonWithPil() {
    static const std::string found = [] {
        TempFolder folder;
        for (const std::string candidate : {"/usr/bin/python3", "python3"})
            if (RunProgram(folder.path(), {candidate, "-c", "import PIL.Image"}).status == 0) return candidate;
        return std::string();
    }();
    return found;
}

std::vector<uint8_t> Compress(const ImageArgb8& image, int32_t format) {
    std::vector<uint32_t> pixels = image.pixels;
    Texture source = TextureRecord(image.width, image.height, FormatArgb8, pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
    Texture destination = TextureRecord(image.width, image.height, format);
    std::vector<uint8_t> blocks(CalculateBufferSize(&destination));
    destination.data = blocks.data();
    destination.dataSize = static_cast<uint32_t>(blocks.size());
    EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);
    return blocks;
}

std::vector<uint32_t> Decompress(std::vector<uint8_t> blocks, uint32_t width, uint32_t height, int32_t format) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    Texture source = TextureRecord(width, height, format, blocks.data(), static_cast<uint32_t>(blocks.size()));
    Texture destination = TextureRecord(width, height, FormatArgb8, pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
    EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);
    return pixels;
}

// The whole mip chain of image in format, level 1 first.
std::vector<std::vector<uint8_t>> CompressChain(const ImageArgb8& image, int32_t format) {
    std::vector<std::vector<uint8_t>> levels;
    for (const ImageArgb8& level :
         texcodec::tools::BuildMipChain(image, texcodec::tools::MipLevelCount(image.width, image.height)))
        levels.push_back(Compress(level, format));
    return levels;
}

// Largest difference per channel (red, green, blue, alpha) between texcodec's
// 0xAARRGGBB words and a reader's bytes, `stride` bytes a pixel, whose channel
// c sits at byte offset[c] (-1: channel not compared).
struct ChannelDiff {
    int max[4] = {0, 0, 0, 0};
};

ChannelDiff CompareChannels(const std::vector<uint32_t>& ours, const std::vector<uint8_t>& theirs, size_t stride,
                            const int offset[4]) {
    ChannelDiff diff;
    for (size_t i = 0; i < ours.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            if (offset[c] < 0) continue;
            const int shift = c == 3 ? 24 : 16 - 8 * c;
            const int mine = static_cast<int>((ours[i] >> shift) & 0xFF);
            const int other = theirs[i * stride + static_cast<size_t>(offset[c])];
            diff.max[c] = std::max(diff.max[c], std::abs(mine - other));
        }
    }
    return diff;
}

// Test images: the horse's real alpha has hard edges and few levels, so the
// coffee photograph, opaque on disk, gets its own red channel as alpha to give
// every alpha palette entry some use.
const ImageArgb8* TestImage(const char* name) {
    if (std::strcmp(name, "coffee-red-as-alpha") != 0) {
        const texcodec_test::NamedImage* named = texcodec_test::FindTestImage(name);
        return named != nullptr ? &named->image : nullptr;
    }
    static const ImageArgb8 coffee = [] {
        ImageArgb8 image;
        if (const texcodec_test::NamedImage* named = texcodec_test::FindTestImage("coffee.png")) {
            image = named->image;
            for (uint32_t& p : image.pixels) p = (p & 0x00FFFFFFu) | ((p >> 16) & 0xFF) << 24;
        }
        return image;
    }();
    return coffee.pixels.empty() ? nullptr : &coffee;
}

// ImageMagick rounds the interpolated palette entries its own way: measured
// over both images, the colour entries of all three formats and the six
// interpolated alpha entries of DXT5 differ from ours by at most one step.
// Endpoints, the transparent entry of DXT1 and DXT3's explicit alpha (n x 17)
// leave nothing to round, and agree exactly.
struct ConvertCase {
    const char* image;
    const char* name;
    int32_t format;
    int tolerance[4];  // red, green, blue, alpha
};

const ConvertCase kConvertCases[] = {
    {"horse-alpha.png", "dxt1", FormatDxt1, {1, 1, 1, 0}},
    {"horse-alpha.png", "dxt3", FormatDxt3, {1, 1, 1, 0}},
    {"horse-alpha.png", "dxt5", FormatDxt5, {1, 1, 1, 1}},
    {"coffee-red-as-alpha", "dxt1", FormatDxt1, {1, 1, 1, 0}},
    {"coffee-red-as-alpha", "dxt3", FormatDxt3, {1, 1, 1, 0}},
    {"coffee-red-as-alpha", "dxt5", FormatDxt5, {1, 1, 1, 1}},
};

TEST(ImageMagickReadsDds, Dxt1Dxt3Dxt5DecodeLikeTexcodec) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    TempFolder folder;
    for (const ConvertCase& c : kConvertCases) {
        SCOPED_TRACE(std::string(c.image) + ", " + c.name);
        const ImageArgb8* image = TestImage(c.image);
        ASSERT_NE(image, nullptr);
        const std::vector<std::vector<uint8_t>> levels = CompressChain(*image, c.format);
        const fs::path dds = folder.path() / (std::string(c.name) + ".dds");
        std::string error;
        ASSERT_TRUE(texcodec::tools::WriteDdsFile(dds.string(), c.format, image->width, image->height, levels, &error))
            << error;
        const RunResult run = RunProgram(folder.path(), {"convert", dds.string(), "-depth", "8", "RGBA:out.rgba"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> decoded = ReadBytes(folder.path() / "out.rgba");
        ASSERT_EQ(decoded.size(), image->pixels.size() * 4);
        const int offsets[4] = {0, 1, 2, 3};
        const ChannelDiff diff =
            CompareChannels(Decompress(levels[0], image->width, image->height, c.format), decoded, 4, offsets);
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            EXPECT_LE(diff.max[ch], c.tolerance[ch]);
        }
    }
}

bool HaveNvdecompress() {
    static const bool found = [] {
        TempFolder folder;
        return RunProgram(folder.path(), {"nvdecompress"}).out.find("usage: nvdecompress") != std::string::npos;
    }();
    return found;
}

// A reader's decoding of a DDS file, level 1, as RGBA bytes; empty (and a
// reason in *error) when it refuses the file.
std::vector<uint8_t> ReadWithPil(const fs::path& dds, std::string* error) {
    const RunResult run = RunProgram(dds.parent_path(),
                                     {PythonWithPil(), "-c",
                                      "import sys, PIL.Image\n"
                                      "sys.stdout.buffer.write(PIL.Image.open(sys.argv[1]).convert('RGBA').tobytes())",
                                      dds.string()});
    if (run.status != 0) {
        *error = run.err;
        return {};
    }
    return std::vector<uint8_t>(run.out.begin(), run.out.end());
}

// nvdecompress writes the picture beside its input as a TGA file, with alpha
// only when the format has it.
std::vector<uint8_t> ReadWithNvdecompress(const fs::path& dds, std::string* error) {
    fs::path tga = dds;
    tga.replace_extension(".tga");
    fs::remove(tga);
    const RunResult run = RunProgram(dds.parent_path(), {"nvdecompress", dds.string()});
    ImageArgb8 image;
    if (run.status != 0 || !texcodec::tools::LoadImageArgb8(tga.string(), image, *error)) {
        *error += run.out + run.err;
        return {};
    }
    std::vector<uint8_t> bytes;
    for (const uint32_t p : image.pixels)
        for (const int shift : {16, 8, 0, 24}) bytes.push_back(static_cast<uint8_t>(p >> shift));
    return bytes;
}

// Every format in a form the readers open, and which texcodec decoding of the
// same blocks each reader's picture should match. The channel-moving DXT5
// formats are plain DXT5 to a reader, so they are held against texcodec's
// DXT5 decoding; under 'RXGB' a reader moves red back out of alpha itself,
// as texcodec does. One- and two-channel readers fill the channels that are
// not stored their own way (grey, opaque, blue 0), so only the stored ones
// are compared. PIL has no decoder for 'RXGB' nor for the DX10 single-channel
// form; nvdecompress decodes the DX10 one- and two-channel forms as something
// else, so neither is listed for it.
enum Reader { kPil = 1, kNvdecompress = 2 };

struct ReaderCase {
    const char* name;
    int32_t format;
    texcodec::tools::DdsHeader header;
    int32_t decodeAs;
    int offsets[4];  // where the reader's RGBA bytes hold decodeAs's red, green, blue, alpha (-1: not compared)
    int readers;
};

using texcodec::tools::DdsHeader;

const ReaderCase kReaderCases[] = {
    {"dxt1", FormatDxt1, DdsHeader::Legacy, FormatDxt1, {0, 1, 2, 3}, kPil | kNvdecompress},
    {"dxt3", FormatDxt3, DdsHeader::Legacy, FormatDxt3, {0, 1, 2, 3}, kPil | kNvdecompress},
    {"dxt5", FormatDxt5, DdsHeader::Legacy, FormatDxt5, {0, 1, 2, 3}, kPil | kNvdecompress},
    {"red in alpha, RXGB", FormatDxt5RedInAlpha, DdsHeader::Rxgb, FormatDxt5RedInAlpha, {0, 1, 2, 3},
     kNvdecompress},
    {"red in alpha, plain DXT5", FormatDxt5RedInAlpha, DdsHeader::Legacy, FormatDxt5, {0, 1, 2, 3},
     kPil | kNvdecompress},
    {"green in alpha", FormatDxt5GreenInAlpha, DdsHeader::Legacy, FormatDxt5, {0, 1, 2, 3}, kPil | kNvdecompress},
    {"green in alpha, blue in green", FormatDxt5GreenInAlphaBlueInGreen, DdsHeader::Legacy, FormatDxt5,
     {0, 1, 2, 3}, kPil | kNvdecompress},
    {"green in alpha, red in green", FormatDxt5GreenInAlphaRedInGreen, DdsHeader::Legacy, FormatDxt5,
     {0, 1, 2, 3}, kPil | kNvdecompress},
    {"blue in alpha", FormatDxt5BlueInAlpha, DdsHeader::Legacy, FormatDxt5, {0, 1, 2, 3}, kPil | kNvdecompress},
    {"red in alpha, no blue", FormatDxt5RedInAlphaNoBlue, DdsHeader::Legacy, FormatDxt5, {0, 1, 2, 3},
     kPil | kNvdecompress},
    {"dxt5 two channels", FormatDxt5TwoChannel, DdsHeader::Legacy, FormatDxt5, {0, 1, 2, 3}, kPil | kNvdecompress},
    {"single channel, ATI1", FormatSingleChannel, DdsHeader::Legacy, FormatSingleChannel, {0, 1, 2, -1},
     kPil | kNvdecompress},
    {"two channels, red first, ATI2", FormatTwoChannelRedFirst, DdsHeader::Legacy, FormatTwoChannelRedFirst,
     {0, 1, -1, -1}, kPil | kNvdecompress},
    {"two channels, green first, ATI2", FormatTwoChannelGreenFirst, DdsHeader::Legacy, FormatTwoChannelGreenFirst,
     {0, 1, -1, -1}, kPil | kNvdecompress},
    {"two channels, red first, DX10 BC5", FormatTwoChannelRedFirst, DdsHeader::Dx10, FormatTwoChannelRedFirst,
     {0, 1, -1, -1}, kPil},
    {"two channels, green first, DX10 BC5", FormatTwoChannelGreenFirst, DdsHeader::Dx10,
     FormatTwoChannelGreenFirst, {0, 1, -1, -1}, kPil},
};

// Both readers round the interpolated palette entries (colour and alpha) their
// own way: measured, every compared channel of every case is within one step
// of texcodec, and the endpoints, emptied channels and opaque alpha agree
// exactly. A channel read from the wrong place is off by far more.
constexpr int kReaderTolerance = 1;

void CheckReader(Reader reader, std::vector<uint8_t> (*read)(const fs::path&, std::string*)) {
    const ImageArgb8* image = TestImage("coffee-red-as-alpha");
    ASSERT_NE(image, nullptr);
    TempFolder folder;
    for (const ReaderCase& c : kReaderCases) {
        if ((c.readers & reader) == 0) continue;
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<uint8_t>> levels = CompressChain(*image, c.format);
        const fs::path dds = folder.path() / "texture.dds";
        std::string error;
        ASSERT_TRUE(texcodec::tools::WriteDdsFile(dds.string(), c.format, image->width, image->height, levels, &error,
                                                 c.header))
            << error;
        const std::vector<uint8_t> decoded = read(dds, &error);
        ASSERT_EQ(decoded.size(), image->pixels.size() * 4) << error;
        const ChannelDiff diff =
            CompareChannels(Decompress(levels[0], image->width, image->height, c.decodeAs), decoded, 4, c.offsets);
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            EXPECT_LE(diff.max[ch], kReaderTolerance);
        }
    }
}

TEST(PilReadsDds, EveryFormatDecodesLikeTexcodec) {
    if (PythonWithPil().empty()) GTEST_SKIP() << "no Python with PIL (Debian package python3-pil)";
    CheckReader(kPil, ReadWithPil);
}

// DXT1 with one-bit alpha: the reader decodes the punch-through texels with
// alpha 0 and the others opaque, as texcodec does, at the default level and
// a fast one; texcodec's alpha is 0 exactly where the source's is below 128.
void CheckOneBitAlpha(std::vector<uint8_t> (*read)(const fs::path&, std::string*)) {
    const ImageArgb8* image = TestImage("coffee-red-as-alpha");
    ASSERT_NE(image, nullptr);
    TempFolder folder;
    for (const int32_t level : {TEXCODEC_LEVEL_DEFAULT, TEXCODEC_LEVEL_FASTEST}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::vector<uint32_t> pixels = image->pixels;
        Texture source = TextureRecord(image->width, image->height, FormatArgb8, pixels.data(),
                                       static_cast<uint32_t>(pixels.size() * 4));
        Texture destination = TextureRecord(image->width, image->height, FormatDxt1);
        std::vector<uint8_t> blocks(CalculateBufferSize(&destination));
        destination.data = blocks.data();
        destination.dataSize = static_cast<uint32_t>(blocks.size());
        CompressOptions options = {};
        options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
        options.level = level;
        options.flags = CompressDxt1OneBitAlpha;
        ASSERT_EQ(ConvertTexture(&source, &destination, &options, nullptr, 0, 0), ConvertOk);
        const fs::path dds = folder.path() / "one_bit_alpha.dds";
        std::string error;
        ASSERT_TRUE(texcodec::tools::WriteDdsFile(dds.string(), FormatDxt1, image->width, image->height, {blocks},
                                                 &error))
            << error;
        const std::vector<uint8_t> decoded = read(dds, &error);
        ASSERT_EQ(decoded.size(), image->pixels.size() * 4) << error;
        const std::vector<uint32_t> ours = Decompress(blocks, image->width, image->height, FormatDxt1);
        size_t wrongAlpha = 0, transparent = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const uint32_t want = (image->pixels[i] >> 24) < 128 ? 0 : 255;
            transparent += want == 0;
            wrongAlpha += (ours[i] >> 24) != want || decoded[4 * i + 3] != want;
        }
        EXPECT_GT(transparent, 0u);
        EXPECT_EQ(wrongAlpha, 0u);
        const int offsets[4] = {0, 1, 2, 3};
        const ChannelDiff diff = CompareChannels(ours, decoded, 4, offsets);
        for (int ch = 0; ch < 3; ++ch) EXPECT_LE(diff.max[ch], kReaderTolerance) << "channel " << ch;
    }
}

TEST(PilReadsDds, OneBitAlphaDxt1DecodesLikeTexcodec) {
    if (PythonWithPil().empty()) GTEST_SKIP() << "no Python with PIL (Debian package python3-pil)";
    CheckOneBitAlpha(ReadWithPil);
}

TEST(NvdecompressReadsDds, EveryFormatDecodesLikeTexcodec) {
    if (!HaveNvdecompress()) GTEST_SKIP() << "nvdecompress is not installed (Debian package libnvtt-bin)";
    CheckReader(kNvdecompress, ReadWithNvdecompress);
}

TEST(NvdecompressReadsDds, OneBitAlphaDxt1DecodesLikeTexcodec) {
    if (!HaveNvdecompress()) GTEST_SKIP() << "nvdecompress is not installed (Debian package libnvtt-bin)";
    CheckOneBitAlpha(ReadWithNvdecompress);
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
    return texcodec::tools::ReadU32LE(&bytes[offset]);
}

// A level of `blocks` blocks of blockBytes each; block i is filled with i + 1
// in its first half and 0x80 + i in its second, so moved halves show.
std::vector<uint8_t> MarkedLevel(uint32_t blocks, uint32_t blockBytes) {
    std::vector<uint8_t> level;
    for (uint32_t i = 0; i < blocks; ++i)
        for (uint32_t b = 0; b < blockBytes; ++b)
            level.push_back(static_cast<uint8_t>(b < blockBytes / 2 || blockBytes == 8 ? i + 1 : 0x80 + i));
    return level;
}

struct HeaderCase {
    const char* name;
    int32_t format;
    DdsHeader header;
    const char* fourCc;
    uint32_t dxgiFormat;  // 0: no DX10 header
    uint32_t blockBytes;
};

const HeaderCase kHeaderCases[] = {
    {"dxt1", FormatDxt1, DdsHeader::Legacy, "DXT1", 0, 8},
    {"dxt3", FormatDxt3, DdsHeader::Legacy, "DXT3", 0, 16},
    {"dxt5", FormatDxt5, DdsHeader::Legacy, "DXT5", 0, 16},
    {"red in alpha", FormatDxt5RedInAlpha, DdsHeader::Legacy, "DXT5", 0, 16},
    {"red in alpha, rxgb", FormatDxt5RedInAlpha, DdsHeader::Rxgb, "RXGB", 0, 16},
    {"green in alpha", FormatDxt5GreenInAlpha, DdsHeader::Legacy, "DXT5", 0, 16},
    {"green in alpha, blue in green", FormatDxt5GreenInAlphaBlueInGreen, DdsHeader::Legacy, "DXT5", 0, 16},
    {"green in alpha, red in green", FormatDxt5GreenInAlphaRedInGreen, DdsHeader::Legacy, "DXT5", 0, 16},
    {"blue in alpha", FormatDxt5BlueInAlpha, DdsHeader::Legacy, "DXT5", 0, 16},
    {"red in alpha, no blue", FormatDxt5RedInAlphaNoBlue, DdsHeader::Legacy, "DXT5", 0, 16},
    {"single channel", FormatSingleChannel, DdsHeader::Legacy, "ATI1", 0, 8},
    {"two channels, green first", FormatTwoChannelGreenFirst, DdsHeader::Legacy, "ATI2", 0, 16},
    {"two channels, red first", FormatTwoChannelRedFirst, DdsHeader::Legacy, "ATI2", 0, 16},
    {"dxt5 two channels", FormatDxt5TwoChannel, DdsHeader::Legacy, "DXT5", 0, 16},
    {"dx10: dxt1", FormatDxt1, DdsHeader::Dx10, "DXT1", 0, 8},
    {"dx10: red in alpha", FormatDxt5RedInAlpha, DdsHeader::Dx10, "DXT5", 0, 16},
    {"dx10: single channel", FormatSingleChannel, DdsHeader::Dx10, "DX10", 80, 8},
    {"dx10: two channels, green first", FormatTwoChannelGreenFirst, DdsHeader::Dx10, "DX10", 83, 16},
    {"dx10: two channels, red first", FormatTwoChannelRedFirst, DdsHeader::Dx10, "DX10", 83, 16},
    {"bc7", FormatBc7, DdsHeader::Legacy, "DX10", 98, 16},  // no legacy form: DX10 under either choice
    {"dx10: bc7", FormatBc7, DdsHeader::Dx10, "DX10", 98, 16},
};

// 8x4 with two levels: 2 blocks, then 1 block (4x2).
TEST(BuildDds, HeaderNamesEachFormatAndLevelsFollowIt) {
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<uint8_t>> levels = {MarkedLevel(2, c.blockBytes), MarkedLevel(1, c.blockBytes)};
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(texcodec::tools::BuildDds(c.format, 8, 4, levels, &bytes, &error, c.header)) << error;
        const size_t dataStart = c.dxgiFormat != 0 ? 148 : 128;
        ASSERT_EQ(bytes.size(), dataStart + 3 * c.blockBytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "DDS ");
        EXPECT_EQ(U32At(bytes, 4), 124u);
        EXPECT_EQ(U32At(bytes, 8), 0xA1007u);  // caps, height, width, pixel format, mipmap count, linear size
        EXPECT_EQ(U32At(bytes, 12), 4u);       // height
        EXPECT_EQ(U32At(bytes, 16), 8u);       // width
        EXPECT_EQ(U32At(bytes, 20), 2 * c.blockBytes);
        EXPECT_EQ(U32At(bytes, 28), 2u);  // mipmap count
        EXPECT_EQ(U32At(bytes, 76), 32u);
        EXPECT_EQ(U32At(bytes, 80), 4u);  // FourCC present
        EXPECT_EQ(std::string(bytes.begin() + 84, bytes.begin() + 88), c.fourCc);
        EXPECT_EQ(U32At(bytes, 108), 0x401008u);  // complex, texture, mipmap
        if (c.dxgiFormat != 0) {
            EXPECT_EQ(U32At(bytes, 128), c.dxgiFormat);
            EXPECT_EQ(U32At(bytes, 132), 3u);  // 2D texture
            EXPECT_EQ(U32At(bytes, 140), 1u);  // array size
        }
        // Level 2's one block follows level 1's two (its halves exchanged for green first).
        EXPECT_EQ(bytes[dataStart + 2 * c.blockBytes], c.format == FormatTwoChannelGreenFirst ? 0x80 : 1);
    }
}

TEST(BuildDds, LegacyIsTheDefault) {
    const std::vector<std::vector<uint8_t>> levels = {MarkedLevel(1, 8)};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(texcodec::tools::BuildDds(FormatSingleChannel, 4, 4, levels, &bytes, &error)) << error;
    EXPECT_EQ(std::string(bytes.begin() + 84, bytes.begin() + 88), "ATI1");
}

TEST(BuildDds, GreenFirstHalvesAreExchangedIntoRedFirstOrder) {
    for (const DdsHeader header : {DdsHeader::Legacy, DdsHeader::Dx10}) {
        SCOPED_TRACE(header == DdsHeader::Legacy ? "legacy" : "dx10");
        const std::vector<std::vector<uint8_t>> levels = {MarkedLevel(2, 16)};
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(texcodec::tools::BuildDds(FormatTwoChannelGreenFirst, 8, 4, levels, &bytes, &error, header))
            << error;
        const size_t dataStart = header == DdsHeader::Dx10 ? 148 : 128;
        ASSERT_EQ(bytes.size(), dataStart + 32u);
        const std::vector<uint8_t> expected = {0x80, 1, 0x81, 2};  // first byte of each half, block by block
        EXPECT_EQ((std::vector<uint8_t>{bytes[dataStart], bytes[dataStart + 8], bytes[dataStart + 16],
                                        bytes[dataStart + 24]}),
                  expected);
        EXPECT_EQ(U32At(bytes, 8), 0x81007u);  // one level: no mipmap count flag
        EXPECT_EQ(U32At(bytes, 108), 0x1000u);
    }
}

struct DdsErrorCase {
    const char* name;
    int32_t format;
    uint32_t width, height;
    std::vector<size_t> levelBytes;
};

TEST(BuildDds, RefusesWhatNoDdsFileCanHold) {
    const DdsErrorCase cases[] = {
        {"uncompressed format", FormatArgb8, 4, 4, {64}},
        {"format beyond the table", FormatBc7 + 1, 4, 4, {16}},
        {"no level", FormatDxt1, 4, 4, {}},
        {"level one byte short", FormatDxt1, 8, 4, {15}},
        {"more levels than down to 1x1", FormatDxt1, 2, 2, {8, 8, 8}},
        {"zero width", FormatDxt1, 0, 4, {8}},
    };
    for (const DdsErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> levels;
        for (const size_t n : c.levelBytes) levels.emplace_back(n, 0);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(texcodec::tools::BuildDds(c.format, c.width, c.height, levels, &bytes, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(MipChain, LevelSizesHalveDownToOnePixel) {
    struct Case {
        uint32_t width, height;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    };
    const Case cases[] = {
        {1, 1, {{1, 1}}},
        {7, 5, {{7, 5}, {3, 2}, {1, 1}}},
        {1, 7, {{1, 7}, {1, 3}, {1, 1}}},
        {256, 64, {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(texcodec::tools::MipLevelCount(c.width, c.height), c.sizes.size());
        ImageArgb8 image;
        image.width = c.width;
        image.height = c.height;
        image.pixels.assign(static_cast<size_t>(c.width) * c.height, 0xFF000000u);
        const std::vector<ImageArgb8> chain =
            texcodec::tools::BuildMipChain(image, static_cast<uint32_t>(c.sizes.size()));
        ASSERT_EQ(chain.size(), c.sizes.size());
        for (size_t i = 0; i < chain.size(); ++i) {
            const uint32_t level = static_cast<uint32_t>(i + 1);
            EXPECT_EQ(chain[i].width, c.sizes[i].first);
            EXPECT_EQ(chain[i].height, c.sizes[i].second);
            EXPECT_EQ(texcodec::tools::MipLevelSize(c.width, level), c.sizes[i].first);
            EXPECT_EQ(texcodec::tools::MipLevelSize(c.height, level), c.sizes[i].second);
            EXPECT_EQ(chain[i].pixels.size(), static_cast<size_t>(c.sizes[i].first) * c.sizes[i].second);
        }
    }
}

// 5x3 to 2x1: the left pixel averages columns 0-1 of the three rows (six
// pixels), the right one columns 2-4 (nine pixels), since the last column and
// the last row have no partner. Blue holds 10 x column + row, green 255 in
// the last column only, red 1 in the bottom row only, alpha 3 at (0, 0) only.
TEST(MipChain, OddColumnAndRowJoinTheLastAverage) {
    ImageArgb8 image;
    image.width = 5;
    image.height = 3;
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            const uint32_t alpha = x == 0 && y == 0 ? 3 : 0;
            const uint32_t red = y == 2 ? 1 : 0;
            const uint32_t green = x == 4 ? 255 : 0;
            const uint32_t blue = 10 * x + y;
            image.pixels.push_back(alpha << 24 | red << 16 | green << 8 | blue);
        }
    }
    const ImageArgb8 next = texcodec::tools::DownsampleBox(image);
    ASSERT_EQ(next.width, 2u);
    ASSERT_EQ(next.height, 1u);
    // Left: blue (0+1+2+10+11+12 = 36 + 3) / 6 = 6; red (2 + 3) / 6 = 0; alpha (3 + 3) / 6 = 1.
    // Right: blue (20+21+22+30+31+32+40+41+42 = 279 + 4) / 9 = 31; green (765 + 4) / 9 = 85;
    // red (3 + 4) / 9 = 0.
    ASSERT_EQ(next.pixels.size(), 2u);
    EXPECT_EQ(next.pixels[0], 0x01000006u);
    EXPECT_EQ(next.pixels[1], 0x0000551Fu);
}

TEST(MipChain, HalvesRoundUpAndSingleColumnStandsAlone) {
    struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<uint32_t> pixels;
        uint32_t expected;
    };
    const Case cases[] = {
        {"2x2 sum 2 of 4 rounds up", 2, 2, {0, 0, 0, 0x02020202}, 0x01010101},
        {"2x2 sum 1 of 4 rounds down", 2, 2, {0, 0, 0, 0x01010101}, 0},
        {"1x2 averages the two rows alone", 1, 2, {0x000000FF, 0x00000000}, 0x00000080},
        {"1x3 averages all three rows", 1, 3, {0x00000003, 0x00000003, 0x00000004}, 0x00000003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageArgb8 image;
        image.width = c.width;
        image.height = c.height;
        image.pixels = c.pixels;
        const ImageArgb8 next = texcodec::tools::DownsampleBox(image);
        ASSERT_EQ(next.pixels.size(), 1u);
        EXPECT_EQ(next.pixels[0], c.expected);
    }
}

// mrbpack end to end, in a folder of its own with a copy of the image.
class Mrbpack : public ::testing::Test {
protected:
    void SetUp() override {
        const texcodec_test::NamedImage* named = texcodec_test::FindTestImage("horse-alpha.png");
        ASSERT_NE(named, nullptr);
        image_ = &named->image;
        fs::copy_file(texcodec_test::TestImagesFolder() + "/horse-alpha.png", folder_.path() / "horse.png");
    }
    RunResult Pack(std::vector<std::string> args) {
        args.insert(args.begin(), MRBPACK_PATH);
        return RunProgram(folder_.path(), args);
    }
    TempFolder folder_;
    const ImageArgb8* image_ = nullptr;
};

TEST_F(Mrbpack, MurbHoldsTheDxt1ChainAndTexdumpReadsIt) {
    const RunResult pack = Pack({"horse.png", "horse.mrb"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.err, "");  // no progress bar when standard error is not a terminal

    // 400x328: nine levels down to 1x1.
    const std::vector<std::vector<uint8_t>> levels = CompressChain(*image_, FormatDxt1);
    ASSERT_EQ(levels.size(), 9u);
    texcodec::tools::MurbFile expected;
    expected.width = 400;
    expected.height = 328;
    expected.formats.resize(1);
    for (const std::vector<uint8_t>& level : levels) expected.formats[0].levels.push_back({level, std::nullopt});
    EXPECT_TRUE(ReadBytes(folder_.path() / "horse.mrb") == texcodec::tools::BuildMurb(expected));

    const RunResult dump = RunProgram(folder_.path(), {TEXDUMP_PATH, "horse.mrb"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out.rfind("horse.mrb: MURB file version 1, 400x328, 9 mipmaps, 1 formats, ", 0), 0u);
    EXPECT_NE(dump.out.find("mipmapsize: 65600 level: 1 400x328\n"), std::string::npos);
    EXPECT_NE(dump.out.find("mipmapsize: 8 level: 9 1x1\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder_.path() / "horse.mrb_09_1x1.bmp"));
}

TEST_F(Mrbpack, LevelsOptionKeepsTheFirstLevels) {
    const RunResult pack = Pack({"--levels", "3", "horse.png", "horse.mrb"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    const RunResult dump = RunProgram(folder_.path(), {TEXDUMP_PATH, "horse.mrb"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out.rfind("horse.mrb: MURB file version 1, 400x328, 3 mipmaps, 1 formats, ", 0), 0u);
    EXPECT_NE(dump.out.find("level: 3 100x82\n"), std::string::npos);
}

TEST_F(Mrbpack, DdsOutputHoldsTheChosenFormat) {
    struct Case {
        std::vector<std::string> args;
        const char* output;
        int32_t format;
    };
    const Case cases[] = {
        {{"--format", "dxt5", "horse.png", "horse.dds"}, "horse.dds", FormatDxt5},
        {{"--dds", "--format=two-channel-green-first", "--levels=2", "horse.png", "horse.tex"}, "horse.tex",
         FormatTwoChannelGreenFirst},
        {{"horse.png", "HORSE.DDS"}, "HORSE.DDS", FormatDxt1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult pack = Pack(c.args);
        ASSERT_EQ(pack.status, 0) << pack.err;
        std::vector<std::vector<uint8_t>> levels = CompressChain(*image_, c.format);
        if (c.format == FormatTwoChannelGreenFirst) levels.resize(2);
        std::vector<uint8_t> expected;
        std::string error;
        ASSERT_TRUE(texcodec::tools::BuildDds(c.format, 400, 328, levels, &expected, &error)) << error;
        EXPECT_TRUE(ReadBytes(folder_.path() / c.output) == expected);
    }
}

// mrbpack's BC7 file at the fastest and the best level: PIL opens the DX10
// header and decodes every texel as texcodec does. BC7 decoding leaves
// nothing to round, so the two agree exactly; the horse's alpha takes the
// modes with alpha.
TEST_F(Mrbpack, PilDecodesTheBc7DdsExactlyAsTexcodec) {
    if (PythonWithPil().empty()) GTEST_SKIP() << "no Python with PIL (Debian package python3-pil)";
    for (const char* level : {"1", "4"}) {
        SCOPED_TRACE(std::string("level ") + level);
        const RunResult pack = Pack({"--format", "bc7", "--level", level, "--levels", "1", "horse.png", "horse.dds"});
        ASSERT_EQ(pack.status, 0) << pack.err;
        const std::vector<uint8_t> file = ReadBytes(folder_.path() / "horse.dds");
        ASSERT_EQ(file.size(), 148u + 100 * 82 * 16);
        std::string reason;
        const std::vector<uint8_t> decoded = ReadWithPil(folder_.path() / "horse.dds", &reason);
        ASSERT_EQ(decoded.size(), image_->pixels.size() * 4) << reason;
        const std::vector<uint32_t> ours =
            Decompress(std::vector<uint8_t>(file.begin() + 148, file.end()), 400, 328, FormatBc7);
        const int offsets[4] = {0, 1, 2, 3};
        const ChannelDiff diff = CompareChannels(ours, decoded, 4, offsets);
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(diff.max[ch], 0) << "channel " << ch;
        // Not a blank picture that both read alike: close to the source.
        double error = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            for (const int shift : {0, 8, 16, 24})
                error += std::abs(static_cast<int>((ours[i] >> shift) & 0xFF) -
                                  static_cast<int>((image_->pixels[i] >> shift) & 0xFF));
        EXPECT_LT(error / (4.0 * static_cast<double>(ours.size())), 2.0);
    }
}

TEST_F(Mrbpack, BadInputFailsWithOneLineAndStatus1) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "expected an input image and an output file"},
        {{"horse.png"}, "expected an input image and an output file"},
        {{"--format", "dxt5", "horse.png", "out.mrb"}, "a MURB container holds only dxt1"},
        {{"--format", "dxt9", "horse.png", "out.dds"}, "unknown format 'dxt9'"},
        {{"--levels", "0", "horse.png", "out.mrb"}, "--levels needs a whole number"},
        {{"--levels", "x", "horse.png", "out.mrb"}, "--levels needs a whole number"},
        {{"--levels", "10", "horse.png", "out.mrb"}, "--levels 10 is more than the 9 levels of a 400x328 image"},
        {{"horse.png", "out.mrb", "--levels"}, "--levels needs a value"},
        {{"--fast", "horse.png", "out.mrb"}, "unknown option --fast"},
        {{"--dds=yes", "horse.png", "out.mrb"}, "--dds takes no value"},
        {{"missing.png", "out.mrb"}, "missing.png"},
        {{"horse.png", "no-such-folder/out.mrb"}, "cannot create no-such-folder/out.mrb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult pack = Pack(c.args);
        EXPECT_EQ(pack.status, 1);
        EXPECT_EQ(pack.out, "");
        EXPECT_EQ(pack.err.rfind("mrbpack: ", 0), 0u) << pack.err;
        EXPECT_NE(pack.err.find(c.message), std::string::npos) << pack.err;
        EXPECT_EQ(std::count(pack.err.begin(), pack.err.end(), '\n'), 1) << pack.err;
        EXPECT_FALSE(fs::exists(folder_.path() / "out.mrb"));
        EXPECT_FALSE(fs::exists(folder_.path() / "out.dds"));
    }
}

TEST_F(Mrbpack, HelpPrintsUsageAndSucceeds) {
    const RunResult pack = Pack({"--help"});
    EXPECT_EQ(pack.status, 0);
    EXPECT_EQ(pack.out.rfind("usage: mrbpack ", 0), 0u);
    EXPECT_NE(pack.out.find("dxt5-two-channel"), std::string::npos);
    EXPECT_EQ(pack.err, "");
}

// On a terminal the progress line is redrawn in place and ends at 100 %.
TEST_F(Mrbpack, ProgressBarOnlyOnATerminal) {
    int master = -1;
    std::fflush(nullptr);
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(folder_.path().c_str()) != 0) _exit(127);
        execl(MRBPACK_PATH, MRBPACK_PATH, "horse.png", "horse.mrb", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        shown.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << shown;
    EXPECT_NE(shown.find('\r'), std::string::npos);
    EXPECT_NE(shown.find("0/1 images"), std::string::npos);
    const size_t last = shown.rfind("\r[");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(shown.find("1/1 images 100.0%", last), std::string::npos) << shown.substr(last);
    EXPECT_NE(shown.find(" MP/s", last), std::string::npos) << shown.substr(last);
}

}  // namespace
