// mrbpack with the chain and container options: its files are the ones the
// library builds from the same options (8-bit and 16-bit images), and a bad
// image, an unwritable output or a container that cannot hold the format
// gives one line, status 1, and no file.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset_pack.h"
#include "test_helpers.h"
#include "texcodec_assets.h"
#include "texture_record.h"

namespace {

namespace fs = std::filesystem;
using texcodec::tools::Container;
using texcodec_test::RunProgram;
using texcodec_test::RunResult;

// Each test works in its own folder_ holding one input, horse.png. Pack runs the program there,
// Expected builds the same file in-process through the library, and the tests compare the two byte
// for byte.
class MrbpackAssets : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(fs::path(TEXCODEC_TEST_DATA_DIR) / "horse-alpha.png", folder_.path() / "horse.png");
    }
    // args is taken by value, so putting the program name in front leaves the caller's list
    // unchanged. The tests rely on this when they use c.args again after the run.
    RunResult Pack(std::vector<std::string> args) {
        args.insert(args.begin(), "mrbpack");
        return RunProgram(folder_.path(), args, 0, MRBPACK_PATH);
    }
    fs::path Path(const std::string& name) const { return folder_.path() / name; }
    // Sorted because directory_iterator promises no order, and two listings are compared with ==.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The file the library makes of path with these options.
    std::string Expected(const std::string& image, const MipOptions& mips, int32_t format, Container container,
                         const ContainerOptions& containerOptions) {
        // The record starts with no size, format or buffer. The first read is there to fill in
        // dataSize, which sizes pixels, and the second delivers the data into it. No format is
        // asked for, so a 16-bit image stays 16-bit.
        Texture info = texcodec::tools::TextureRecord(0, 0, 0);
        // EXPECT rather than ASSERT: the fatal macros return void, which a function returning a
        // string cannot do.
        EXPECT_EQ(ReadImageFile(Path(image).c_str(), UINT64_MAX, &info), AssetsOk);
        std::vector<uint8_t> pixels(info.dataSize);
        // info only borrows this buffer, so pixels must stay alive and keep its size until
        // CompressChain is done.
        info.data = pixels.data();
        EXPECT_EQ(ReadImageFile(Path(image).c_str(), UINT64_MAX, &info), AssetsOk);
        CompressOptions compress = {};
        compress.size = TEXCODEC_COMPRESS_OPTIONS_SIZE;
        std::vector<std::vector<uint8_t>> blocks;
        std::string error;
        EXPECT_TRUE(texcodec::tools::CompressChain(info, mips, format, compress, &blocks, &error)) << error;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(texcodec::tools::ContainerBytes(container, format, info.width, info.height, blocks,
                                                    containerOptions, &bytes, &error))
            << error;
        // Built from iterators, so zero bytes inside the file are kept.
        return std::string(bytes.begin(), bytes.end());
    }

    texcodec_test::TempFolder folder_{"mrbpack_assets"};
};

// Fields not set here stay zero, and a test that needs more, such as alphaCutoff or edge, sets it
// on the returned copy.
MipOptions Mips(int32_t filter, int32_t space = MipAsStored) {
    MipOptions o = {};
    o.size = TEXCODEC_MIP_OPTIONS_SIZE;
    o.filter = filter;
    o.colourSpace = space;
    return o;
}

ContainerOptions Containers(int32_t srgb = 0, int32_t zstd = 0) {
    ContainerOptions o = {};
    o.size = TEXCODEC_CONTAINER_OPTIONS_SIZE;
    o.srgb = srgb;
    o.zstdLevel = zstd;
    return o;
}

TEST_F(MrbpackAssets, FilesAreTheLibrarysChains) {
    MipOptions kaiser = Mips(MipFilterKaiser, MipSrgb);
    // 0.5 is exact in binary, so the value parsed from "--alpha-coverage 0.5" can match it bit for
    // bit.
    kaiser.alphaCutoff = 0.5f;
    MipOptions normal = Mips(MipFilterMitchell);
    normal.normalMap = 1;
    MipOptions wrapped = Mips(MipFilterLanczos3);
    wrapped.edge = MipEdgeWrap;
    struct Case {
        // The output name must come last, because the loop finds the file through args.back().
        std::vector<std::string> args;
        MipOptions mips;
        int32_t format;
        Container container;
        ContainerOptions options;
    };
    // Between them the cases cover both "--filter kaiser" and "--filter=mitchell", a container
    // chosen by the extension (.ktx2, .mrb, .dds) and one forced by --container on out.tex. They
    // also fix defaults: without --format the result is DXT1, without --filter it is the box
    // filter. --srgb has to reach both the mip filtering (MipSrgb) and the container
    // (Containers(1)), while --linear must give the same bytes as MipAsStored.
    const Case cases[] = {
        {{"--filter", "kaiser", "--srgb", "--alpha-coverage", "0.5", "--format", "dxt5", "horse.png", "out.ktx2"},
         kaiser, FormatDxt5, Container::Ktx2, Containers(1)},
        {{"--normal", "--filter=mitchell", "--format", "two-channel-red-first", "--container", "ktx2", "--zstd", "9",
          "horse.png", "out.tex"},
         normal, FormatTwoChannelRedFirst, Container::Ktx2, Containers(0, 9)},
        {{"--filter", "lanczos3", "--wrap", "--linear", "horse.png", "out.mrb"}, wrapped, FormatDxt1, Container::Murb,
         Containers()},
        {{"--srgb", "--format", "dxt1", "horse.png", "out.dds"}, Mips(MipFilterBox, MipSrgb), FormatDxt1,
         Container::Dds, Containers(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const RunResult run = Pack(c.args);
        // Fatal, since after a failed run there may be no output to compare.
        ASSERT_EQ(run.status, 0) << run.err;
        // EXPECT_TRUE on == keeps two binary files out of the failure message.
        EXPECT_TRUE(texcodec_test::ReadFile(Path(c.args.back())) ==
                    Expected("horse.png", c.mips, c.format, c.container, c.options));
        fs::remove(Path(c.args.back()));
    }
}

// A 16-bit image keeps its 16 bits into the compression, default options
// included: the file is the one made from the 16-bit chain, not the 8-bit one.
TEST_F(MrbpackAssets, SixteenBitImagesAreCompressedFromSixteenBitLevels) {
    // Neither 37 nor 21 is a multiple of four, so the 4x4 blocks overhang the right and bottom
    // edges.
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGBA16, 37, 21);
    for (unsigned y = 0; y < 21; ++y) {
        FIRGBA16* row = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(bitmap, int(y)));
        // The ramps change the low bytes too, so cutting to 8 bits loses something. Only blue
        // needs the mask: at x = 36, y = 20 it is 69840, which wraps to 4304, while red reaches
        // 64016, green 62632, and alpha falls no lower than 33135.
        for (unsigned x = 0; x < 37; ++x)
            row[x] = {WORD(x * 1771 + y * 13), WORD(y * 3119 + x * 7), WORD((x * y * 97) & 0xFFFF), WORD(65535 - x * 900)};
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, Path("deep.png").c_str(), 0));
    FreeImage_Unload(bitmap);
    const RunResult run = Pack({"--format", "dxt5", "deep.png", "deep.dds"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string file = texcodec_test::ReadFile(Path("deep.dds"));
    EXPECT_TRUE(file == Expected("deep.png", Mips(MipFilterBox), FormatDxt5, Container::Dds, Containers()));
    // The 8-bit reading of the same file would give other blocks.
    Texture info = texcodec::tools::TextureRecord(37, 21, FormatArgb8);
    // Here the caller fixes size and format, so one read is enough: four bytes a pixel, 3108 in
    // all.
    info.dataSize = 37 * 21 * 4;
    std::vector<uint8_t> eight(info.dataSize);
    info.data = eight.data();
    ASSERT_EQ(ReadImageFile(Path("deep.png").c_str(), UINT64_MAX, &info), AssetsOk);
    CompressOptions compress = {};
    compress.size = TEXCODEC_COMPRESS_OPTIONS_SIZE;
    std::vector<std::vector<uint8_t>> blocks;
    std::string error;
    // Same filter, format and container as the run above, so the pixel depth is the only
    // difference.
    ASSERT_TRUE(texcodec::tools::CompressChain(info, Mips(MipFilterBox), FormatDxt5, compress, &blocks, &error));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(texcodec::tools::ContainerBytes(Container::Dds, FormatDxt5, 37, 21, blocks, Containers(), &bytes, &error));
    // Without this check the test would still pass if the program and Expected both dropped to 8
    // bits.
    EXPECT_FALSE(file == std::string(bytes.begin(), bytes.end()));
}

TEST_F(MrbpackAssets, RefusalsAreOneLineAndLeaveNoFile) {
    const std::string whole = texcodec_test::ReadFile(Path("horse.png"));
    // The temporary stream closes at the end of the statement, so the data is on disk before the
    // program runs.
    std::ofstream(Path("truncated.png"), std::ios::binary) << whole.substr(0, whole.size() / 3);
    {
        // A header claiming 50000 x 50000 pixels (checksum mended) over the real data.
        std::string bytes = whole;
        // 0x0000C350 is 50000, written big-endian as PNG requires. Width and height start at byte
        // 16, after the 8-byte signature and the chunk's 4-byte length and 4-byte type.
        const unsigned char size[8] = {0, 0, 0xC3, 0x50, 0, 0, 0xC3, 0x50};
        bytes.replace(16, 8, reinterpret_cast<const char*>(size), 8);
        uint32_t crc = 0xFFFFFFFFu;
        // The PNG checksum covers the chunk type and its 13 data bytes, 12 to 28, but not the
        // length.
        for (size_t i = 12; i < 29; ++i) {
            crc ^= uint8_t(bytes[i]);
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
        // Stored high byte first in bytes 29 to 32. With a wrong checksum the reader could refuse
        // the file before the pixel count mattered.
        for (int k = 0; k < 4; ++k) bytes[29 + size_t(k)] = char(crc >> (24 - 8 * k));
        std::ofstream(Path("lying.png"), std::ios::binary) << bytes;
    }
    struct Case {
        std::vector<std::string> args;
        const char* message;  // the start of the one line
    };
    // The first three cases fail on files: a cut image, an oversized one and an output folder that
    // does not exist, where the message still names the input. The others are options that clash
    // or values that are not accepted.
    const Case cases[] = {
        {{"--srgb", "truncated.png", "out.ktx2"}, "mrbpack: truncated.png: "},
        {{"--filter", "triangle", "lying.png", "out.ktx2"}, "mrbpack: lying.png: the image has more pixels"},
        {{"--srgb", "horse.png", "missing/out.ktx2"}, "mrbpack: horse.png: "},
        {{"--srgb", "--format", "single-channel", "horse.png", "out.dds"}, "mrbpack: --srgb: DDS has an sRGB form"},
        {{"--premultiplied", "--format", "two-channel-red-first", "horse.png", "out.ktx2"},
         "mrbpack: --premultiplied: KTX2 marks"},
        {{"--format", "dxt5", "--container", "mrb", "horse.png", "out.ktx2"}, "mrbpack: a MURB container holds only"},
        {{"--zstd", "3", "horse.png", "out.dds"}, "mrbpack: --zstd applies to KTX2"},
        {{"--srgb", "--linear", "horse.png", "out.dds"}, "mrbpack: --srgb and --linear"},
        {{"--normal", "--srgb", "horse.png", "out.dds"}, "mrbpack: --normal and --srgb"},
        {{"--alpha-coverage", "1", "horse.png", "out.dds"}, "mrbpack: --alpha-coverage takes"},
        {{"--filter", "gauss", "horse.png", "out.dds"}, "mrbpack: --filter takes box,"},
        {{"--container", "ktx", "horse.png", "out.dds"}, "mrbpack: --container takes"},
    };
    // Taken after the broken images are written, so they belong to the expected listing.
    const std::vector<std::string> before = Entries();
    for (const Case& c : cases) {
        // The last argument but one is the input image, which tells apart cases that start with
        // the same option.
        SCOPED_TRACE(c.args.front() + " " + c.args[c.args.size() - 2]);
        const RunResult run = Pack(c.args);
        EXPECT_EQ(run.status, 1);
        // rfind from position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(Entries(), before);  // no output, no temporary
    }
}

// Every option is in --help.
TEST_F(MrbpackAssets, HelpNamesEveryOption) {
    const RunResult run = Pack({"--help"});
    ASSERT_EQ(run.status, 0);
    for (const char* option : {"--container", "--dds-header", "--zstd", "--levels", "--filter", "--srgb", "--linear",
                               "--normal", "--alpha-coverage", "--premultiplied", "--wrap", "--format", "--search",
                               "--jobs", "--output-dir"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    // The filter names have to be listed as well as the option; one of them stands for the rest.
    EXPECT_NE(run.out.find("lanczos3"), std::string::npos);
}

}  // namespace
