// mrbpack and murbwrite run as programs: number parsing, batches with broken
// inputs, outputs that appear whole or not at all, and the options that
// reach the library and the DDS writer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "dds_writer.h"
#include "image_io.h"
#include "mipmaps.h"
#include "murb_layout.h"
#include "murb_writer.h"
#include "test_helpers.h"
#include "texcodec.h"

namespace {

namespace fs = std::filesystem;
using texcodec_test::ReadFile;
using texcodec_test::RunProgram;
using texcodec_test::RunResult;
using texcodec_test::TempFolder;
using texcodec::tools::ImageArgb8;

// Opens in binary mode and truncates, so the PNG, BMP and TGA bytes built below reach the disk
// unchanged, zero bytes and newlines included, and an older file of that name is replaced.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Lists the direct children of folder by bare name. Dot names are included, which is how the tests
// notice a leftover temporary, and the sorted set makes comparisons independent of directory
// order.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// A PNG whose header claims width x height RGBA pixels and whose data holds
// none: enough for a reader that looks at the header before decoding.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
    // The CRC that ends a PNG chunk, computed bit by bit: start from all ones, shift right with
    // the reflected polynomial, complement at the end.
    const auto crc32 = [](const std::string& bytes) {
        uint32_t crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            // Plain char may be signed. Without the cast a byte such as 0x89 would be
            // sign-extended and flip the upper 24 bits of crc as well.
            crc ^= static_cast<uint8_t>(c);
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return ~crc;
    };
    // PNG stores its integers with the most significant byte first: 40000 is 0x9C40 and becomes 00
    // 00 9C 40.
    const auto bigEndian = [](uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // A chunk is length, type, data and CRC. The length counts the data alone, while the CRC
    // covers type and data but not the length.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return bigEndian(static_cast<uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
    };
    // Thirteen bytes: width, height, then bit depth 8, colour type 6 (RGBA), and zero for the
    // compression, filter and interlace methods.
    const std::string header = bigEndian(width) + bigEndian(height) + std::string{8, 6, 0, 0, 0};
    // The length is passed explicitly because the stream contains zero bytes; built from the bare
    // literal, the string would stop after three bytes.
    const std::string emptyStream("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);  // zlib, no bytes
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", emptyStream) +
           chunk("IEND", "");
}

// Counts newline characters, so text after the last newline is not counted. The batch test uses it
// to show that nothing is printed beyond the lines it expects.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// An uncompressed 32-bit TGA of size x size pixels drawn from seed: small
// inputs whose outputs take a few hundred bytes.
void WriteTga(const fs::path& path, uint16_t size, uint32_t seed) {
    // The 18-byte TGA header starts as zeros, so the fields not set below, such as the id length,
    // the colour map and the origin, stay zero and the pixels follow the header directly.
    std::string bytes(18, '\0');
    bytes[2] = 2;  // uncompressed true colour
    // Width is little-endian in two bytes: a size of 16 is stored as 10 00 in hexadecimal. The
    // height bytes then copy it, since the image is square.
    bytes[12] = static_cast<char>(size & 0xFF);
    bytes[13] = static_cast<char>(size >> 8);
    bytes[14] = bytes[12];
    bytes[15] = bytes[13];
    bytes[16] = 32;
    bytes[17] = 8;  // eight bits of alpha
    // The standard fixes the output sequence of mt19937, so the same seed and size give the same
    // file in every run.
    std::mt19937 random(seed);
    // Four bytes per pixel: a size of 16 appends 1024 bytes after the header.
    for (uint32_t i = 0; i < 4u * size * size; ++i) bytes.push_back(static_cast<char>(random() & 0xFF));
    WriteText(path, bytes);
}

// The chain of image in format, compressed by the library with the given
// search form, search level and flags, level 1 first.
std::vector<std::vector<uint8_t>> CompressChain(const ImageArgb8& image, int32_t format, int32_t searchForm,
                                                int32_t searchLevel = 0, uint32_t flags = 0) {
    std::vector<std::vector<uint8_t>> levels;
    // The full chain is built, as many levels as MipLevelCount gives for the image. The loop
    // variable is a non-const reference because Texture takes a writable data pointer.
    for (ImageArgb8& level :
         texcodec::tools::BuildMipChain(image, texcodec::tools::MipLevelCount(image.width, image.height))) {
        // The source borrows the level's pixels without copying them. dataSize is in bytes, hence
        // four times the number of 32-bit pixels.
        Texture source = {TEXCODEC_TEXTURE_SIZE, level.width, level.height, 0, FormatArgb8,
                          static_cast<uint32_t>(level.pixels.size() * 4), reinterpret_cast<uint8_t*>(level.pixels.data())};
        // The destination is filled in two steps: with no data yet it describes the level to
        // CalculateBufferSize, and then it receives a buffer of exactly that size. The size must
        // be known before the vector is allocated.
        Texture destination = {TEXCODEC_TEXTURE_SIZE, level.width, level.height, 0, format, 0, nullptr};
        std::vector<uint8_t> blocks(CalculateBufferSize(&destination));
        destination.dataSize = static_cast<uint32_t>(blocks.size());
        destination.data = blocks.data();
        // The record is zeroed first, so the fields not named below hold zero rather than stack
        // contents.
        CompressOptions options = {};
        options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
        options.searchForm = searchForm;
        options.level = searchLevel;
        options.flags = flags;
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function
        // returning void. A failed conversion marks the test as failed and the loop goes on.
        EXPECT_EQ(ConvertTexture(&source, &destination, &options, nullptr, 0, 0), ConvertOk);
        // Moving is right only after the conversion: until then destination.data points into this
        // vector.
        levels.push_back(std::move(blocks));
    }
    return levels;
}

// Builds the container a run should produce, with the tools' own BuildMurb. Comparing against it
// checks that the program passes on the right pixels, levels and options; it is not a separate
// check of the container layout. The bytes come back as a string so that they compare directly
// with ReadFile.
std::string MurbOf(const ImageArgb8& image, const std::vector<std::vector<uint8_t>>& levels) {
    texcodec::tools::MurbFile file;
    file.width = image.width;
    file.height = image.height;
    // One format entry holds all levels, in the order given, which for CompressChain is largest
    // first.
    file.formats.resize(1);
    for (const std::vector<uint8_t>& level : levels) file.formats[0].levels.push_back({level, std::nullopt});
    const std::vector<uint8_t> bytes = texcodec::tools::BuildMurb(file);
    return std::string(bytes.begin(), bytes.end());
}

// A folder of its own holding copies of the two images kept in tests/data.
class PackTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with these two images
    // and an empty folder out, whatever an earlier test wrote.
    void SetUp() override {
        for (const char* name : {"coffee.png", "horse-alpha.png"})
            fs::copy_file(fs::path(TEXCODEC_TEST_DATA_DIR) / name, folder_.path() / name);
        fs::create_directory(folder_.path() / "out");
    }
    // Runs mrbpack with the test's folder handed to RunProgram, so arguments and expected messages
    // use relative names. The program's name is put in front here, and callers pass just the
    // arguments. args is taken by value, so the caller's vector stays as it was.
    RunResult Pack(std::vector<std::string> args, const std::function<void()>& inChild = nullptr) {
        args.insert(args.begin(), "mrbpack");
        return RunProgram(folder_.path(), args, 0, MRBPACK_PATH, inChild);
    }
    // Decodes an image on first use and keeps it for the rest of the test; empty pixels mean not
    // loaded yet. Pass only the names of the two copied images: any name other than coffee.png
    // selects the horse's slot. The reference stays valid as long as the fixture.
    const ImageArgb8& Image(const std::string& name) {
        ImageArgb8& image = name == "coffee.png" ? coffee_ : horse_;
        std::string error;
        if (image.pixels.empty()) {
            EXPECT_TRUE(texcodec::tools::LoadImageArgb8((folder_.path() / name).string(), image, error)) << error;
        }
        return image;
    }
    // What a plain run should write for one of the two images: a full DXT1 chain at search level 0
    // with no flags, where only the search form can be varied.
    std::string ExpectedMurb(const std::string& name, int32_t searchForm = SearchDefault) {
        return MurbOf(Image(name), CompressChain(Image(name), FormatDxt1, searchForm));
    }
    fs::path Path(const std::string& name) const { return folder_.path() / name; }

    TempFolder folder_{"mrbpack_test"};
    ImageArgb8 coffee_, horse_;
};

// Runs both programs over one table. An accepted number is proved by the header field it sets in
// out.mrb, a refused one by its message, status 1 and the absence of out.mrb.
TEST_F(PackTest, NumbersAreDecimalAndAMalformedOneIsRefused) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        uint64_t fieldOffset;  // header field to check in out.mrb
        uint32_t field;
        const char* refusal;  // null when the run succeeds
    };
    // The texts are picked to expose a parser that guesses the base or stops early: 010 would be 8
    // if read as octal, 08 is not valid octal, 0x10 would be 16 as hexadecimal, and 1e2 would pass
    // as 1 if the rest were ignored.
    const Case cases[] = {
        {MRBPACK_PATH, {"--levels", "010", "coffee.png", "out.mrb"}, texcodec::tools::kMurbMipmapCountOffset, 10,
         nullptr},
        {MRBPACK_PATH, {"--levels=08", "coffee.png", "out.mrb"}, texcodec::tools::kMurbMipmapCountOffset, 8, nullptr},
        {MRBPACK_PATH, {"--levels", "0x10", "coffee.png", "out.mrb"}, 0, 0,
         "mrbpack: --levels needs a whole number from 1 to 32 in decimal digits, not '0x10'\n"},
        {MRBPACK_PATH, {"-j", "1e2", "coffee.png", "out.mrb"}, 0, 0,
         "mrbpack: -j needs a whole number from 1 to 1024 in decimal digits, not '1e2'\n"},
        {MURBWRITE_PATH, {"--levels", "010", "out.mrb"}, texcodec::tools::kMurbMipmapCountOffset, 10, nullptr},
        {MURBWRITE_PATH, {"--size", "010x8", "out.mrb"}, texcodec::tools::kMurbWidthOffset, 10, nullptr},
        {MURBWRITE_PATH, {"--version", "-1", "out.mrb"}, 0, 0,
         "murbwrite: --version needs a whole number from 0 to 4294967295 in decimal digits, not '-1'\n"},
        {MURBWRITE_PATH, {"--truncate", "0x20", "out.mrb"}, 0, 0,
         "murbwrite: --truncate needs a whole number from 0 to 18446744073709551615 in decimal digits, not '0x20'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> argv = c.args;
        // RunProgram takes the whole argument vector, so the program's own name has to come first.
        argv.insert(argv.begin(), fs::path(c.program).filename().string());
        const RunResult run = RunProgram(folder_.path(), argv, 0, c.program);
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.status, 1);
            // Compares the first line alone, so more text may follow the refusal. With no newline
            // in the output, find gives npos, npos + 1 wraps to 0, and the empty string fails the
            // comparison.
            EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.refusal);
            EXPECT_FALSE(fs::exists(Path("out.mrb")));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadFile(Path("out.mrb"));
        // Fatal on purpose: the next check reads four bytes at a header offset, which would run
        // past the end of a shorter file.
        ASSERT_GE(bytes.size(), texcodec::tools::kMurbHeaderBytes);
        EXPECT_EQ(texcodec::tools::ReadU32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + c.fieldOffset), c.field);
        // Removed after each success, so that a later case which expects no out.mrb is not misled
        // by this one.
        fs::remove(Path("out.mrb"));
    }
}

// A BMP whose header asks for JPEG-compressed pixels, which FreeImage does
// not decode.
std::string BmpWithJpegPixels() {
    // BMP integers are little-endian, the reverse of the PNG helper above: 54 becomes 36 00 00 00
    // in hexadecimal.
    const auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    const auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    const std::string pixels = "\xff\xd8 no pixels";
    // The info header is 40 bytes, as its first field says: a 4x4 image, one plane, 24 bits per
    // pixel, compression type 4, the size of the pixel data, two resolutions and two zero colour
    // counts.
    const std::string info = u32(40) + u32(4) + u32(4) + u16(1) + u16(24) + u32(4 /* BI_JPEG */) +
                             u32(static_cast<uint32_t>(pixels.size())) + u32(2835) + u32(2835) + u32(0) + u32(0);
    // The file header takes 14 bytes, so the pixels start at 14 + 40 = 54. With 12 bytes of pixel
    // data the recorded file size is 14 + 40 + 12 = 66, which matches the real length, so the
    // compression type is what makes the file unreadable.
    return "BM" + u32(static_cast<uint32_t>(14 + info.size() + pixels.size())) + u32(0) + u32(54) + info + pixels;
}

// Mixes two good images with seven broken inputs in one run. The status must be 1, yet both good
// outputs must be whole and each broken input must get one line of its own.
TEST_F(PackTest, BatchWritesTheGoodInputsAndNamesEachBrokenOne) {
    const std::string png = ReadFile(Path("coffee.png"));
    WriteText(Path("broken.png"), "not an image\n");
    // The claimed 40000 x 40000 is 1,600,000,000 pixels, above the limit of 1,073,741,823 named in
    // the message, although the file itself is tiny.
    WriteText(Path("huge.png"), PngHeaderOnly(40000, 40000));
    // The first 5000 bytes keep the PNG signature and header, so the file is recognised as a PNG
    // and fails later, in decoding, unlike broken.png.
    WriteText(Path("truncated.png"), png.substr(0, 5000));
    WriteText(Path("empty.png"), "");
    WriteText(Path("jpeg-pixels.bmp"), BmpWithJpegPixels());
    const std::vector<std::string> lines = {
        "mrbpack: broken.png: not a readable PNG file: its first bytes match no image format\n",
        "mrbpack: missing.png: cannot open: No such file or directory\n",
        "mrbpack: huge.png: image of 40000x40000 is too large (at most 1073741823 pixels)\n",
        "mrbpack: truncated.png: cannot read the PNG image: Read error: invalid or corrupted PNG file (truncated: the "
        "file ends after 5000 bytes without its IEND chunk)\n",
        "mrbpack: empty.png: empty file, not an image\n",
        "mrbpack: jpeg-pixels.bmp: cannot read the BMP image: Invalid file format\n",
        "mrbpack: folder.png: is a folder, not an image file\n",
    };
    // A folder with an image's name: opening a directory for reading can succeed on Linux, so it
    // needs a message of its own.
    fs::create_directory(Path("folder.png"));
    const RunResult run = Pack({"-o", "out", "coffee.png", "broken.png", "missing.png", "horse-alpha.png", "huge.png",
                                "truncated.png", "empty.png", "jpeg-pixels.bmp", "folder.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The number of lines together with the search below means that each of the seven distinct
    // messages appears once and nothing else is printed. Their order is left open.
    EXPECT_EQ(Lines(run.err), static_cast<int>(lines.size())) << run.err;
    for (const std::string& line : lines) EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    // The exact set also shows that no broken input left an output or a dot-named temporary
    // behind.
    EXPECT_EQ(Entries(Path("out")), (std::set<std::string>{"coffee.mrb", "horse-alpha.mrb"}));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two binary containers to the log.
    // The other tests on large outputs do the same.
    EXPECT_TRUE(ReadFile(Path("out/coffee.mrb")) == ExpectedMurb("coffee.png"));
    EXPECT_TRUE(ReadFile(Path("out/horse-alpha.mrb")) == ExpectedMurb("horse-alpha.png"));
}

TEST_F(PackTest, TheOutputNameOrAnOptionPicksTheContainerAndANameOfNoContainerIsRefused) {
    const std::string murb = ExpectedMurb("coffee.png");
    struct Case {
        std::vector<std::string> args;
        const char* output;
        const char* written;  // "murb", "dds", or null when refused with refusal
        const char* refusal;
    };
    // The refusals cover an unknown extension, a folder name that contains a dot (the extension
    // reported is .tex, not the .v2 part), and two options that contradict each other. The
    // accepted cases cover an option overriding the name, upper-case extensions and no extension
    // at all.
    const Case cases[] = {
        {{"coffee.png", "out.png"}, "out.png", nullptr,
         "mrbpack: out.png: mrbpack writes MURB containers (.mrb), DDS files (.dds) and KTX2 files (.ktx2), not .png "
         "files; name the output .mrb, .dds or .ktx2, or give --container\n"},
        {{"coffee.png", "textures.v2/out.tex"}, "textures.v2/out.tex", nullptr,
         "mrbpack: textures.v2/out.tex: mrbpack writes MURB containers (.mrb), DDS files (.dds) and KTX2 files "
         "(.ktx2), not .tex files; name the output .mrb, .dds or .ktx2, or give --container\n"},
        {{"--murb", "--dds", "coffee.png", "out.mrb"}, "out.mrb", nullptr,
         "mrbpack: --murb and --dds ask for different containers; give one\n"},
        {{"--murb", "coffee.png", "out.png"}, "out.png", "murb", nullptr},
        {{"--dds", "coffee.png", "out.tex"}, "out.tex", "dds", nullptr},
        {{"coffee.png", "OUT.MRB"}, "OUT.MRB", "murb", nullptr},
        {{"coffee.png", "out.DDS"}, "out.DDS", "dds", nullptr},
        {{"coffee.png", "out"}, "out", "murb", nullptr},  // no extension: a MURB container, as always
    };
    fs::create_directory(Path("textures.v2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // Clears whatever holds the output's name. This matters for the last case: SetUp made a
        // folder called out, and the run has to write a file of that name.
        fs::remove_all(Path(c.output));
        const RunResult run = Pack(c.args);
        if (c.written == nullptr) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.refusal);
            EXPECT_FALSE(fs::exists(Path(c.output)));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadFile(Path(c.output));
        // A MURB output is compared in full. For DDS the four magic bytes are enough here, since
        // the choice of container is what is being tested.
        if (std::string(c.written) == "murb") EXPECT_TRUE(bytes == murb);
        else EXPECT_EQ(bytes.substr(0, 4), "DDS ");
        fs::remove(Path(c.output));
    }
}

// The first folder needs three new levels. The second finds new already there and ends in a slash,
// so existing parents and a trailing separator are covered too.
TEST_F(PackTest, AMissingOutputFolderIsCreatedWithItsParentsOrRefusedInOneLine) {
    for (const char* folder : {"new/deeper/textures", "new/other/"}) {
        SCOPED_TRACE(folder);
        const RunResult run = Pack({"-o", folder, "coffee.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadFile(Path(folder) / "coffee.mrb") == ExpectedMurb("coffee.png"));
    }
    WriteText(Path("a-file"), "x");
    struct Case {
        const char* folder;
        const char* refusal;
    };
    // Two different failures: the named folder is itself a regular file, or a regular file stands
    // where a parent folder is needed, which the system reports as Not a directory.
    const Case refusals[] = {
        {"a-file", "mrbpack: output folder a-file exists and is not a folder\n"},
        {"a-file/textures", "mrbpack: cannot create output folder a-file/textures: Not a directory\n"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.folder);
        const RunResult run = Pack({"-o", c.folder, "coffee.png"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.refusal);
    }
}

// The version must agree wherever it can be read: the library's functions, the header's string and
// number, the three parts joined with dots, and the output of both programs.
TEST_F(PackTest, ToolsTellTheLibraryVersion) {
    EXPECT_STREQ(TexcodecVersionString(), TEXCODEC_VERSION_STRING);
    EXPECT_EQ(TexcodecVersion(), static_cast<uint32_t>(TEXCODEC_VERSION));
    EXPECT_EQ(std::to_string(TEXCODEC_VERSION_MAJOR) + "." + std::to_string(TEXCODEC_VERSION_MINOR) + "." +
                  std::to_string(TEXCODEC_VERSION_PATCH),
              TEXCODEC_VERSION_STRING);
    for (const char* program : {MRBPACK_PATH, MURBWRITE_PATH}) {
        const std::string name = fs::path(program).filename().string();
        SCOPED_TRACE(name);
        const RunResult run = RunProgram(folder_.path(), {name, "--version"}, 0, program);
        EXPECT_EQ(run.status, 0) << run.err;
        // The text is joined at compile time, which works because TEXCODEC_VERSION_STRING is a
        // string literal. It must arrive on standard output, with standard error empty.
        EXPECT_EQ(run.out, name + " (texcodec) " TEXCODEC_VERSION_STRING "\n");
        EXPECT_EQ(run.err, "");
    }
    // murbwrite's --version with a number still sets the header field, as
    // does its other name.
    for (const char* option : {"--version", "--header-version"}) {
        SCOPED_TRACE(option);
        const RunResult run = RunProgram(folder_.path(), {"murbwrite", option, "7", "out.mrb"}, 0, MURBWRITE_PATH);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadFile(Path("out.mrb"));
        ASSERT_GE(bytes.size(), texcodec::tools::kMurbHeaderBytes);
        EXPECT_EQ(texcodec::tools::ReadU32LE(reinterpret_cast<const uint8_t*>(bytes.data()) + texcodec::tools::kMurbVersionOffset), 7u);
    }
}

TEST_F(PackTest, AFileSizeLimitFailsOneImageAndTheBatchGoesOn) {
    // Files may not grow past 4 KiB, with the size signal at its default
    // (which ends the process): coffee's container is larger, small's fits.
    WriteTga(Path("small.tga"), 16, 1);
    // Passed to Pack as inChild, so that the limit applies to the run of mrbpack and not to the
    // test, which goes on writing files of its own. Since SIGXFSZ is set back to its default, the
    // program itself has to keep that signal from ending it if it is to report File too large.
    const auto limitFileSize = [] {
        const rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
    };
    // A run without the limit gives the reference bytes for the small image.
    const RunResult alone = Pack({"small.tga", "small.mrb"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string small = ReadFile(Path("small.mrb"));
    for (const bool hadOldFile : {false, true}) {
        SCOPED_TRACE(hadOldFile ? "over an old file" : "new file");
        // Deleted before each round, so that a correct small.mrb afterwards can only come from
        // this round's run.
        fs::remove(Path("out/small.mrb"));
        // Stands in for the result of an earlier batch: a failed write must leave these bytes as
        // they were.
        if (hadOldFile) WriteText(Path("out/coffee.mrb"), "the previous container");
        const RunResult run = Pack({"-o", "out", "coffee.png", "small.tga"}, limitFileSize);
        EXPECT_EQ(run.status, 1);
        // The whole error output is compared: one line for coffee.png and nothing about small.tga,
        // which comes after it in the batch and must still be written.
        EXPECT_EQ(run.err, "mrbpack: coffee.png: cannot write out/coffee.mrb: File too large\n");
        EXPECT_EQ(ReadFile(Path("out/small.mrb")), small);
        if (hadOldFile) {
            EXPECT_EQ(Entries(Path("out")), (std::set<std::string>{"coffee.mrb", "small.mrb"}));
            EXPECT_EQ(ReadFile(Path("out/coffee.mrb")), "the previous container");
        } else {
            // The failed image leaves neither a cut-off coffee.mrb nor its temporary.
            EXPECT_EQ(Entries(Path("out")), std::set<std::string>{"small.mrb"});
        }
    }
}

// Only a regular file is ever replaced. A link leads to the file that is
// written (its temporary beside that file); a FIFO or character device is
// written straight through; a directory is refused in one line.
TEST_F(PackTest, SpecialOutputsAreWrittenThroughOrRefusedNeverReplaced) {
    WriteTga(Path("small.tga"), 16, 2);
    ASSERT_EQ(Pack({"small.tga", "expected.mrb"}).status, 0);
    const std::string expected = ReadFile(Path("expected.mrb"));
    fs::create_directory(Path("sub"));
    // Temporaries have names that begin with a dot, so an output folder must hold none once the
    // runs are over.
    const auto onlyOutputsIn = [this](const std::string& folder) {
        for (const std::string& name : Entries(Path(folder))) EXPECT_NE(name[0], '.') << folder << "/" << name;
    };
    // Checks that the link itself survived with its original target. Renaming a finished file onto
    // the link would have turned it into a regular file. read_symlink throws on anything but a
    // link, hence the guard.
    const auto isLink = [this](const char* name, const char* to) {
        EXPECT_TRUE(fs::is_symlink(Path(name))) << name;
        if (fs::is_symlink(Path(name))) {
            EXPECT_EQ(fs::read_symlink(Path(name)), to);
        }
    };

    // A link into another folder, over an old file.
    WriteText(Path("sub/real.mrb"), "old");
    fs::create_symlink("sub/real.mrb", Path("link.mrb"));
    RunResult run = Pack({"small.tga", "link.mrb"});
    EXPECT_EQ(run.status, 0) << run.err;
    isLink("link.mrb", "sub/real.mrb");
    EXPECT_EQ(ReadFile(Path("sub/real.mrb")), expected);
    // real.mrb alone remains, so the temporary made beside it is gone.
    EXPECT_EQ(Entries(Path("sub")), std::set<std::string>{"real.mrb"});

    // A chain of links, relative to each link's folder, to a file not there yet.
    fs::create_symlink("sub/second.mrb", Path("first.mrb"));
    // The target is relative to sub, where this link lives, so the chain first.mrb,
    // sub/second.mrb, new.mrb ends at sub/new.mrb and not at new.mrb in the top folder.
    fs::create_symlink("new.mrb", Path("sub/second.mrb"));
    run = Pack({"small.tga", "first.mrb"});
    EXPECT_EQ(run.status, 0) << run.err;
    isLink("first.mrb", "sub/second.mrb");
    isLink("sub/second.mrb", "new.mrb");
    EXPECT_EQ(ReadFile(Path("sub/new.mrb")), expected);

    // A FIFO: the test holds both ends, so the bytes wait in the pipe.
    ASSERT_EQ(mkfifo(Path("pipe.mrb").c_str(), 0600), 0);
    // Opening for both reading and writing does not wait for a partner on Linux, and it gives
    // mrbpack a reader, so its own open does not block. The small container fits in the pipe's
    // buffer, which lets the run finish before anything is read.
    const int pipe = open(Path("pipe.mrb").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    run = Pack({"small.tga", "pipe.mrb"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string piped;
    char buffer[4096];
    // The test still holds a write end, so the pipe never reports end of file. O_NONBLOCK makes
    // read return -1 once the pipe is empty, and that ends the loop.
    for (ssize_t got; (got = read(pipe, buffer, sizeof buffer)) > 0;) piped.append(buffer, static_cast<size_t>(got));
    close(pipe);
    EXPECT_EQ(piped, expected);
    struct stat info;
    // lstat looks at the name itself, which must still be a FIFO and not a regular file put in its
    // place.
    EXPECT_TRUE(lstat(Path("pipe.mrb").c_str(), &info) == 0 && S_ISFIFO(info.st_mode));

    // Character devices, through a link and by their own path: the null
    // device takes the bytes, the full one refuses them.
    fs::create_symlink("/dev/null", Path("null.mrb"));
    run = Pack({"small.tga", "null.mrb"});
    EXPECT_EQ(run.status, 0) << run.err;
    isLink("null.mrb", "/dev/null");
    // Writes to /dev/full fail with ENOSPC, so this shows that an error on a device written
    // straight through is still reported and gives status 1.
    fs::create_symlink("/dev/full", Path("full.mrb"));
    run = Pack({"small.tga", "full.mrb"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mrbpack: small.tga: cannot write full.mrb: No space left on device\n");
    isLink("full.mrb", "/dev/full");
    // Making a device node needs privileges, so the block is skipped where mknod is refused. The
    // node lies in the test's own folder, where a rename could replace it, and so the type check
    // afterwards carries weight.
    if (mknod(Path("node.mrb").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {  // a null device of our own
        run = Pack({"small.tga", "node.mrb"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(lstat(Path("node.mrb").c_str(), &info) == 0 && S_ISCHR(info.st_mode));
    }

    // A directory, and a link to one: refused before the image is read.
    fs::create_directory(Path("folder.mrb"));
    fs::create_symlink("folder.mrb", Path("to-folder.mrb"));
    for (const char* name : {"folder.mrb", "to-folder.mrb"}) {
        SCOPED_TRACE(name);
        // missing.tga does not exist. Getting the message about the output instead of one about
        // opening the input proves which check comes first.
        run = Pack({"missing.tga", name});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "mrbpack: missing.tga: cannot write " + std::string(name) + ": Is a directory\n");
        // Also shows that nothing was left inside the folder, neither an output nor a temporary.
        EXPECT_TRUE(fs::is_directory(Path("folder.mrb")) && fs::is_empty(Path("folder.mrb")));
    }
    isLink("to-folder.mrb", "folder.mrb");
    onlyOutputsIn(".");
    onlyOutputsIn("sub");
}

// A single run with a well-placed signal: the test waits until a temporary is visible, interrupts
// the program, and then demands that what remains is complete.
TEST_F(PackTest, AnInterruptedBatchLeavesOnlyWholeOutputs) {
    const std::string expected = ExpectedMurb("coffee.png");
    const std::vector<std::string> inputs = {"a.png", "b.png", "c.png", "d.png", "e.png"};
    for (const std::string& input : inputs) fs::copy_file(Path("coffee.png"), Path(input));

    // One job handles the five copies one after another, so there is still work ahead when the
    // first temporary shows up.
    std::vector<std::string> args = {MRBPACK_PATH, "-j", "1", "-o", "out"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must stay unchanged until execv has
    // run. The null pointer added below ends the list, as execv requires.
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // Flushes the stdio buffers before fork, so that the child does not start with a copy of
    // output not yet written.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child either becomes mrbpack or leaves with _exit, which skips the exit handlers
    // inherited from the test. Status 127 would then fail the check below that expects death by
    // signal.
    if (pid == 0) {
        if (chdir(folder_.path().c_str()) != 0) _exit(127);
        execv(MRBPACK_PATH, argv.data());
        _exit(127);
    }
    // Interrupt it while a temporary is open (the first appears before the
    // first image is decoded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool sawTemporary = false;
    // Polls every millisecond, which is short beside the work on one image, and gives up at the
    // deadline so that a run without temporaries fails instead of hanging.
    while (!sawTemporary && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : Entries(Path("out"))) sawTemporary = sawTemporary || name[0] == '.';
        if (!sawTemporary) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sawTemporary);
    kill(pid, SIGINT);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    // The program must die of SIGINT itself, not exit with a status of its own, so that whoever
    // started it can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT);

    const std::set<std::string> left = Entries(Path("out"));
    // Fewer outputs than inputs confirms that the signal really cut the batch short.
    EXPECT_LT(left.size(), inputs.size());
    for (const std::string& name : left) {
        SCOPED_TRACE(name);
        EXPECT_NE(name[0], '.');
        EXPECT_TRUE(ReadFile(Path("out") / name) == expected);
    }
}

// Hundreds of batches of small images, several at once, each sent SIGINT,
// SIGTERM or SIGHUP at a random moment of its run: each run completes or ends
// by its signal, and leaves only whole outputs and no temporary.
TEST_F(PackTest, InterruptedBatchesLeaveNoTemporaryAndNoPartialOutput) {
    std::vector<std::string> inputs;
    for (uint16_t i = 0; i < 12; ++i) {
        inputs.push_back("i" + std::to_string(i) + ".tga");
        // Sizes cycle through 8, 16, 24 and 32 pixels, for example 16 for i = 5, and i is also the
        // seed. Images of equal size therefore differ in content, and an output under the wrong
        // name would show.
        WriteTga(Path(inputs.back()), static_cast<uint16_t>(8 * (1 + i % 4)), i);
    }
    const auto batch = [&inputs](const std::string& folder) {
        std::vector<std::string> args = {"mrbpack", "-o", folder};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return args;
    };
    // An undisturbed run supplies two things: the reference bytes of every output, and the running
    // time from which the signal delays are scaled.
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> wholeArgs = batch("out");
    wholeArgs.erase(wholeArgs.begin());  // Pack names the program itself
    const RunResult whole = Pack(wholeArgs);
    const auto runTime = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::map<std::string, std::string> expected;
    for (const std::string& name : Entries(Path("out"))) expected[name] = ReadFile(Path("out") / name);
    // The whole-output checks below look names up in this map, so it has to be complete before any
    // interrupted run is judged.
    ASSERT_EQ(expected.size(), inputs.size());

    constexpr int kRuns = 300;
    constexpr size_t kAtOnce = 12;
    const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    // The fixed seed repeats the same random sequence, but the delays still differ between
    // machines because their range follows the measured run time.
    std::mt19937 random(20261225);
    // Signals land from the start of the process to half as long again as an
    // undisturbed run takes.
    std::uniform_int_distribution<int64_t> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count() * 3 / 2);
    // One started process that has not been waited for yet. at is the moment its signal is due,
    // and sent keeps it from being signalled twice.
    struct Run {
        pid_t pid;
        int index;
        int signal;
        std::chrono::steady_clock::time_point at;
        bool sent;
    };
    std::vector<Run> running;
    int launched = 0, completed = 0, interrupted = 0, outputs = 0, temporaries = 0, partial = 0;
    // Judges one ended process and removes its folder. Status 0 means it finished before the
    // signal took effect, and then all twelve outputs must be there. Otherwise it must have died
    // of the very signal it was sent. Whatever lies in the folder must be whole in both cases.
    const auto finish = [&](const Run& run, int wstatus) {
        SCOPED_TRACE(testing::Message() << "run " << run.index << ", signal " << run.signal);
        const fs::path folder = Path("runs") / std::to_string(run.index);
        const std::set<std::string> left = Entries(folder);
        if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) {
            ++completed;
            EXPECT_EQ(left.size(), inputs.size());
        } else {
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == run.signal) << "status " << wstatus;
            ++interrupted;
        }
        for (const std::string& name : left) {
            if (name[0] == '.') {
                ++temporaries;
                ADD_FAILURE() << "temporary " << name << " left";
            } else if (expected.count(name) == 0 || ReadFile(folder / name) != expected[name]) {
                ++partial;
                ADD_FAILURE() << "output " << name << " is not whole";
            } else {
                ++outputs;
            }
        }
        // Each run has a folder of its own, deleted as soon as it is judged, so hundreds of runs
        // do not pile up on disk.
        fs::remove_all(folder);
    };
    // Tops up to twelve processes, then passes over them to send due signals and collect those
    // that ended, until all 300 were started and none is left.
    while (launched < kRuns || !running.empty()) {
        while (launched < kRuns && running.size() < kAtOnce) {
            const std::string folder = "runs/" + std::to_string(launched);
            fs::create_directories(Path(folder));
            std::vector<std::string> args = batch(folder);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            std::fflush(nullptr);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Standard error goes to the null device, so messages from hundreds of runs do not
                // flood the test log.
                const int null = open("/dev/null", O_WRONLY);
                if (chdir(folder_.path().c_str()) != 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(127);
                execv(MRBPACK_PATH, argv.data());
                _exit(127);
            }
            // The delay counts from just after the fork. If the undisturbed run took 20 ms,
            // signals fall between 0 and 30 ms, and the last third mostly meets runs that are
            // already done.
            const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(delay(random));
            // The run's number picks the signal: run 0 gets SIGINT, run 1 SIGTERM, run 2 SIGHUP,
            // and run 3 SIGINT again.
            running.push_back({pid, launched, kSignals[launched % 3], at, false});
            ++launched;
        }
        const auto now = std::chrono::steady_clock::now();
        // The index advances only when the entry stays: erasing one moves the next into its place,
        // and stepping on would skip it.
        for (size_t i = 0; i < running.size();) {
            Run& run = running[i];
            if (!run.sent && now >= run.at) {
                // The process has not been waited for at this point, so its id cannot have passed
                // to another process; if it has already ended, the signal has no effect.
                kill(run.pid, run.signal);
                run.sent = true;
            }
            int wstatus = 0;
            // WNOHANG makes the call return 0 while the process is still running, so one slow
            // batch does not hold up the signals for the others.
            const pid_t ended = waitpid(run.pid, &wstatus, WNOHANG);
            if (ended == run.pid) {
                // Must come before the erase, because run is a reference into the vector and would
                // no longer name this entry afterwards.
                finish(run, wstatus);
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
        // A short pause between passes keeps the loop from taking a whole processor away from the
        // batches it is timing.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::printf("%d interrupted batches: %d ended by their signal, %d completed first; %d whole outputs left, "
                "%d temporaries, %d partial outputs\n",
                kRuns, interrupted, completed, outputs, temporaries, partial);
    EXPECT_EQ(temporaries, 0);
    EXPECT_EQ(partial, 0);
    // The moments are spread enough to catch batches mid-way.
    EXPECT_GT(interrupted, kRuns / 4);
}

// Each accepted form, and no option at all, must give the container the library produces when
// called directly with that form. An unknown form is refused before any output exists.
TEST_F(PackTest, SearchFormReachesTheLibrary) {
    struct Case {
        std::vector<std::string> args;
        int32_t searchForm;
    };
    // The options appear in both spellings, as two arguments and joined by an equals sign.
    const Case cases[] = {
        {{}, SearchDefault},
        {{"--search", "one-at-a-time"}, SearchOneAtATime},
        {{"--search=four-wide"}, SearchFourWide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searchForm);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"horse-alpha.png", "out.mrb"});
        const RunResult run = Pack(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadFile(Path("out.mrb")) == ExpectedMurb("horse-alpha.png", c.searchForm));
    }
    const RunResult refused = Pack({"--search", "eight-wide", "horse-alpha.png", "refused.mrb"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "mrbpack: --search takes one-at-a-time or four-wide, not 'eight-wide'\n");
    EXPECT_FALSE(fs::exists(Path("refused.mrb")));
}

// Packs the same two images with one job and with seven and compares the files byte by byte, once
// as default MURB containers and once as DXT5 in DDS.
TEST_F(PackTest, ThreadCountDoesNotChangeABit) {
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--dds", "--format", "dxt5"}}) {
        std::vector<std::string> names;
        for (const char* jobs : {"1", "7"}) {
            const std::string folder = std::string("out/j") + jobs;
            fs::create_directories(Path(folder));
            std::vector<std::string> args = {"-j", jobs, "-o", folder, "coffee.png", "horse-alpha.png"};
            args.insert(args.begin(), format.begin(), format.end());
            const RunResult run = Pack(args);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        const std::set<std::string> written = Entries(Path("out/j1"));
        // Checked first, so that two empty folders cannot pass as equal.
        EXPECT_EQ(written.size(), 2u);
        EXPECT_EQ(Entries(Path("out/j7")), written);
        for (const std::string& name : written) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(ReadFile(Path("out/j1") / name) == ReadFile(Path("out/j7") / name));
        }
        // The second round writes into folders of the same names; leftover .mrb files would
        // otherwise be counted along with its .dds files.
        fs::remove_all(Path("out/j1"));
        fs::remove_all(Path("out/j7"));
    }
}

TEST_F(PackTest, DdsHeaderChoiceReachesTheWriter) {
    using texcodec::tools::DdsHeader;
    struct Case {
        std::vector<std::string> args;
        DdsHeader header;
    };
    const Case cases[] = {
        {{}, DdsHeader::Legacy},
        {{"--dds-header", "legacy"}, DdsHeader::Legacy},
        {{"--dds-header=dx10"}, DdsHeader::Dx10},
        {{"--dds-header", "rxgb"}, DdsHeader::Rxgb},
    };
    // Compressed once for all cases, since the option changes the header and not the blocks.
    const std::vector<std::vector<uint8_t>> levels = CompressChain(Image("horse-alpha.png"), FormatSingleChannel, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.header));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "single-channel", "horse-alpha.png", "out.dds"});
        const RunResult run = Pack(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<uint8_t> expected;
        std::string error;
        // 400 x 328 is the size of horse-alpha.png. The expected file comes from the writer
        // itself, called with the header the option should select, so any other choice reaching it
        // shows up as a difference.
        ASSERT_TRUE(texcodec::tools::BuildDds(FormatSingleChannel, 400, 328, levels, &expected, &error, c.header))
            << error;
        EXPECT_TRUE(ReadFile(Path("out.dds")) == std::string(expected.begin(), expected.end()));
    }
    const RunResult refused = Pack({"--dds-header", "dx9", "horse-alpha.png", "refused.dds"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "mrbpack: --dds-header takes legacy, dx10 or rxgb, not 'dx9'\n");
}

// Decodes one level's blocks into 0xAARRGGBB words.
std::vector<uint32_t> Decode(const uint8_t* blocks, uint32_t width, uint32_t height, int32_t format) {
    // blocks may point at the start of a longer chain: dataSize is computed from the size and
    // format, so the source spans one level and the rest is left out. The const_cast is needed
    // because Texture has a single, writable data pointer for both directions.
    Texture source = {TEXCODEC_TEXTURE_SIZE, width, height, 0, format, 0, const_cast<uint8_t*>(blocks)};
    source.dataSize = CalculateBufferSize(&source);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    Texture destination = {TEXCODEC_TEXTURE_SIZE, width,         height, 0, FormatArgb8,
                           static_cast<uint32_t>(pixels.size() * 4), reinterpret_cast<uint8_t*>(pixels.data())};
    EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);
    return pixels;
}

// --level reaches the library in a size-56 record, for DXT1 into a MURB
// container and for BC7 into a DX10 DDS file: the file holds the library's
// chain at that level. BC7's level 0 is its level 2; different levels give
// different blocks, so a level that went astray shows.
TEST_F(PackTest, Bc7DdsHasTheDx10HeaderAndEachLevelsBlocks) {
    const ImageArgb8& horse = Image("horse-alpha.png");
    std::map<int32_t, std::string> files;
    for (const int32_t level : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(level);
        std::vector<std::string> args = {"--format", "BC7", "horse-alpha.png", "out.dds"};
        // Level 0 is run without the option, so this case covers the default.
        if (level != 0) args.insert(args.begin(), {"--level", std::to_string(level)});
        const RunResult run = Pack(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadFile(Path("out.dds"));
        const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
        // The DX10 form has 148 bytes before the blocks: 4 of magic, 124 of header and 20 of
        // extension. The fixed offsets below are read only after this fatal check.
        ASSERT_GT(bytes.size(), 148u);
        EXPECT_EQ(bytes.substr(84, 4), "DX10");
        // The image is 400 / 4 = 100 blocks wide and 328 / 4 = 82 high, at 16 bytes a block for
        // BC7: 131200 bytes.
        EXPECT_EQ(texcodec::tools::ReadU32LE(file + 20), 100u * 82 * 16);  // linear size of level 1
        // Halving and rounding down, the width runs 400, 200, 100, 50, 25, 12, 6, 3, 1, which is
        // nine levels.
        EXPECT_EQ(texcodec::tools::ReadU32LE(file + 28), 9u);              // mipmap count
        EXPECT_EQ(texcodec::tools::ReadU32LE(file + 128), 98u);            // DXGI_FORMAT_BC7_UNORM
        EXPECT_EQ(texcodec::tools::ReadU32LE(file + 132), 3u);             // 2D texture
        EXPECT_EQ(texcodec::tools::ReadU32LE(file + 140), 1u);             // array size
        std::string blocks;
        // The levels follow one another without padding, largest first, so joining the library's
        // chain gives the exact rest of the file.
        for (const std::vector<uint8_t>& chain : CompressChain(horse, FormatBc7, SearchDefault, level))
            blocks.append(chain.begin(), chain.end());
        EXPECT_TRUE(bytes.substr(148) == blocks);
        // Decoded, level 1 is the picture: alpha 0 and 255 kept exactly.
        const std::vector<uint32_t> decoded = Decode(file + 148, horse.width, horse.height, FormatBc7);
        size_t alphaLost = 0;
        double error = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            const uint32_t alpha = horse.pixels[i] >> 24;
            // Adds 1 for each texel that was fully transparent or fully opaque and came back with
            // another alpha; values in between are left to the average error below.
            alphaLost += (alpha == 0 || alpha == 255) && (decoded[i] >> 24) != alpha;
            for (const int shift : {0, 8, 16, 24})
                error += std::abs(static_cast<int>((decoded[i] >> shift) & 0xFF) -
                                  static_cast<int>((horse.pixels[i] >> shift) & 0xFF));
        }
        EXPECT_EQ(alphaLost, 0u);
        // The mean absolute difference over all four channels of all texels must stay below 2
        // steps out of 255.
        EXPECT_LT(error / (4.0 * static_cast<double>(decoded.size())), 2.0);
        files[level] = bytes;
    }
    EXPECT_TRUE(files[0] == files[2]);
    EXPECT_FALSE(files[1] == files[4]);

    const RunResult refused = Pack({"--format", "bc7", "horse-alpha.png", "refused.mrb"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "mrbpack: a MURB container holds only dxt1, not bc7; write a DDS or KTX2 file instead (--container "
              "dds or ktx2, or an output name ending in .dds or .ktx2)\n");
    EXPECT_FALSE(fs::exists(Path("refused.mrb")));
}

// Both ends of the range and a leading zero are accepted; the first value past the end, a sign,
// hexadecimal, a word and an empty value are refused with the same sentence, which quotes the text
// given.
TEST_F(PackTest, LevelIsADecimalFromZeroToFourOrRefusedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        int32_t level;        // the level the container holds
        const char* refusal;  // null when the run succeeds
    };
    const Case cases[] = {
        {{"--level", "0"}, 0, nullptr},
        {{"--level=1"}, 1, nullptr},
        {{"--level", "03"}, 3, nullptr},
        {{"--level", "4"}, 4, nullptr},
        {{"--level", "5"}, 0, "mrbpack: --level needs a whole number from 0 to 4 in decimal digits, not '5'\n"},
        {{"--level", "-1"}, 0, "mrbpack: --level needs a whole number from 0 to 4 in decimal digits, not '-1'\n"},
        {{"--level", "0x2"}, 0, "mrbpack: --level needs a whole number from 0 to 4 in decimal digits, not '0x2'\n"},
        {{"--level", "best"}, 0, "mrbpack: --level needs a whole number from 0 to 4 in decimal digits, not 'best'\n"},
        {{"--level="}, 0, "mrbpack: --level needs a whole number from 0 to 4 in decimal digits, not ''\n"},
    };
    std::map<int32_t, std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"horse-alpha.png", "out.mrb"});
        const RunResult run = Pack(args);
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.refusal);
            EXPECT_FALSE(fs::exists(Path("out.mrb")));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        // Kept by level because the comparisons after the loop need the containers of levels 0 and
        // 1 again.
        if (expected.count(c.level) == 0)
            expected[c.level] = MurbOf(Image("horse-alpha.png"),
                                       CompressChain(Image("horse-alpha.png"), FormatDxt1, SearchDefault, c.level));
        EXPECT_TRUE(ReadFile(Path("out.mrb")) == expected[c.level]);
        fs::remove(Path("out.mrb"));
    }
    EXPECT_TRUE(expected[0] == ExpectedMurb("horse-alpha.png"));  // level 0: the default search
    // Makes sure the two levels give different containers; if they were equal, a lost option would
    // go unnoticed above.
    EXPECT_FALSE(expected[1] == expected[0]);
}

// --dxt1-alpha: the horse's texels of alpha below 128 decode transparent and
// the others opaque; without it DXT1 keeps every texel opaque. Other formats
// refuse the option in one line.
TEST_F(PackTest, Dxt1AlphaMakesTexelsBelowHalfTransparentAndIsForDxt1Alone) {
    const ImageArgb8& horse = Image("horse-alpha.png");
    for (const bool flagged : {false, true}) {
        SCOPED_TRACE(flagged);
        // With a single level the file is just the header and the blocks of the full-size picture,
        // so its length can be checked exactly.
        std::vector<std::string> args = {"--levels", "1", "horse-alpha.png", "out.dds"};
        if (flagged) args.insert(args.begin(), "--dxt1-alpha");
        const RunResult run = Pack(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadFile(Path("out.dds"));
        // 128 bytes of magic and header, then 100 x 82 blocks of 8 bytes each for DXT1: 128 +
        // 65600 = 65728.
        ASSERT_EQ(bytes.size(), 128u + 100 * 82 * 8);
        const std::vector<uint32_t> decoded =
            Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + 128, horse.width, horse.height, FormatDxt1);
        size_t wrong = 0, transparent = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            // The condition before the question mark is the whole conjunction. With the option,
            // alpha 127 wants 0 and alpha 128 wants 255; without it every texel wants 255.
            const uint32_t want = flagged && (horse.pixels[i] >> 24) < 128 ? 0 : 255;
            transparent += want == 0;
            wrong += (decoded[i] >> 24) != want;
        }
        EXPECT_EQ(wrong, 0u);
        // Shows that the picture really has texels below the threshold, so the round with the
        // option tests something, and that the other round expects none.
        EXPECT_EQ(transparent > 0, flagged);
        const std::vector<std::vector<uint8_t>> chain =
            CompressChain(horse, FormatDxt1, SearchDefault, 0, flagged ? CompressDxt1OneBitAlpha : 0);
        // Only chain[0] is compared, since the run was limited to one level while CompressChain
        // builds them all.
        EXPECT_TRUE(bytes.substr(128) == std::string(chain[0].begin(), chain[0].end()));
    }
    for (const char* format : {"dxt5", "bc7"}) {
        const RunResult refused = Pack({"--dxt1-alpha", "--format", format, "horse-alpha.png", "refused.dds"});
        EXPECT_EQ(refused.status, 1);
        // The refusal must name the format that was asked for, and no output may appear.
        EXPECT_EQ(refused.err, std::string("mrbpack: --dxt1-alpha is for dxt1 only, not ") + format + "\n");
        EXPECT_FALSE(fs::exists(Path("refused.dds")));
    }
}

}  // namespace
