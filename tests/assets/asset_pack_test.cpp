// The tools' layer over texcodec_assets: names, which container holds what,
// and the default chain in a MURB container byte for byte as today's.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "asset_pack.h"
#include "mipmaps.h"
#include "murb_writer.h"
#include "texture_record.h"

namespace {

using texcodec::tools::Container;

// Each filter name must survive the trip to its number and back. For paths, the extension counts
// in either case and is taken from the last component, so the folder in "a.ktx2/c" does not make
// it a KTX2 file.
TEST(AssetPack, NamesAndPaths) {
    int32_t filter = -1;
    for (const char* name : {"box", "triangle", "mitchell", "catmull-rom", "lanczos3", "kaiser"}) {
        ASSERT_TRUE(texcodec::tools::ParseFilterName(name, &filter)) << name;
        EXPECT_STREQ(texcodec::tools::FilterName(filter), name);
    }
    EXPECT_FALSE(texcodec::tools::ParseFilterName("Lanczos", &filter));
    // Starts at a container that neither successful call expects, so the value has to come from
    // the call.
    Container c = Container::Murb;
    EXPECT_TRUE(texcodec::tools::ContainerOfPath("out/a.KTX2", &c));
    EXPECT_EQ(c, Container::Ktx2);
    EXPECT_TRUE(texcodec::tools::ContainerOfPath("a.b/c.dds", &c));
    EXPECT_EQ(c, Container::Dds);
    EXPECT_FALSE(texcodec::tools::ContainerOfPath("a.ktx2/c", &c));
    EXPECT_FALSE(texcodec::tools::ContainerOfPath("c.ktx", &c));
}

TEST(AssetPack, WhichContainerHoldsWhat) {
    struct Case {
        Container container;
        int32_t format;
        bool srgb, premultiplied, holds;
    };
    // The answer depends on the combination and not on the format alone: KTX2 takes red-first
    // two-channel blocks, but not when they are marked premultiplied.
    const Case cases[] = {
        {Container::Murb, FormatDxt1, false, false, true},   {Container::Murb, FormatDxt1, true, false, true},
        {Container::Murb, FormatDxt5, false, false, false},  {Container::Dds, FormatDxt5, true, true, true},
        {Container::Dds, FormatSingleChannel, true, false, false},
        {Container::Ktx2, FormatTwoChannelRedFirst, false, false, true},
        {Container::Ktx2, FormatTwoChannelRedFirst, false, true, false},
        {Container::Ktx2, FormatDxt5RedInAlpha, true, false, false}, {Container::Dds, FormatArgb8, false, false, false},
    };
    for (const Case& k : cases) {
        std::string error;
        EXPECT_EQ(texcodec::tools::ContainerHolds(k.container, k.format, k.srgb, k.premultiplied, &error), k.holds)
            << texcodec::tools::ContainerName(k.container) << " " << k.format;
        // An error text goes with a refusal and with nothing else, and it must fit on one line.
        EXPECT_EQ(error.empty(), k.holds);
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// The default options make the MURB file that today's box chain makes.
TEST(AssetPack, DefaultMurbIsTodaysFile) {
    texcodec::tools::ImageArgb8 image;
    image.width = 19;
    image.height = 12;
    // The standard fixes the output of mt19937 for a given seed, so the picture is the same on
    // every platform.
    std::mt19937 random(9);
    for (int i = 0; i < 19 * 12; ++i) image.pixels.push_back(uint32_t(random()));
    // The record borrows image.pixels, which must therefore outlive it and keep its size. 19 * 12
    // * 4 is 912 bytes.
    Texture source = texcodec::tools::TextureRecord(19, 12, FormatArgb8, image.pixels.data(), 19 * 12 * 4);
    MipOptions mips = {};
    mips.size = TEXCODEC_MIP_OPTIONS_SIZE;
    CompressOptions compress = {};
    compress.size = TEXCODEC_COMPRESS_OPTIONS_SIZE;
    std::vector<std::vector<uint8_t>> blocks;
    std::string error;
    ASSERT_TRUE(texcodec::tools::CompressChain(source, mips, FormatDxt1, compress, &blocks, &error)) << error;
    ContainerOptions container = {};
    container.size = TEXCODEC_CONTAINER_OPTIONS_SIZE;
    std::vector<uint8_t> file;
    ASSERT_TRUE(texcodec::tools::ContainerBytes(Container::Murb, FormatDxt1, 19, 12, blocks, container, &file, &error));

    // Builds the expected file by the longer path: box chain, one conversion per level with null
    // options, then BuildMurb.
    texcodec::tools::MurbFile today;
    today.width = 19;
    today.height = 12;
    texcodec::tools::MurbFormat record;
    for (const auto& level : texcodec::tools::BuildMipChain(image, texcodec::tools::MipLevelCount(19, 12))) {
        std::vector<uint32_t> pixels = level.pixels;
        Texture in = texcodec::tools::TextureRecord(level.width, level.height, FormatArgb8, pixels.data(),
                                                   uint32_t(pixels.size() * 4));
        // Made without data first, since the buffer can be allocated once the size is known.
        Texture out = texcodec::tools::TextureRecord(level.width, level.height, FormatDxt1);
        std::vector<uint8_t> bytes(CalculateBufferSize(&out));
        out.data = bytes.data();
        out.dataSize = uint32_t(bytes.size());
        ASSERT_EQ(ConvertTexture(&in, &out, nullptr, nullptr, 0, 0), ConvertOk);
        record.levels.push_back({bytes, std::nullopt});
    }
    today.formats.push_back(record);
    EXPECT_EQ(file, texcodec::tools::BuildMurb(today));
    // The container refuses by format. This comes after the comparison, so whatever it does to
    // file no longer matters.
    EXPECT_FALSE(texcodec::tools::ContainerBytes(Container::Murb, FormatDxt5, 19, 12, blocks, container, &file, &error));
}

}  // namespace
