// Golden tests of texdump: the built program runs as a child process on
// containers written by murb_writer into a fresh folder per test, and its
// standard output, standard error, exit status and BMP files are checked.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "byte_order.h"
#include "dxt1_pattern.h"
#include "murb_walker.h"
#include "murb_writer.h"
#include "test_helpers.h"
#include "texcodec.h"
#include "report.h"

namespace {

namespace fs = std::filesystem;
using texcodec_test::ReadFile;
using texcodec_test::RunProgram;
using texcodec_test::RunResult;
using texcodec_test::TempFolder;
using texcodec::tools::AppendDxt1Block;
using texcodec::tools::MurbFile;
using texcodec::tools::MurbFormat;
using texcodec::tools::MurbLevel;

#if defined(__SANITIZE_ADDRESS__)
// Tells the memory-limit tests whether AddressSanitizer is built in: one of them is skipped then
// and the other runs without its cap.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
// Where __has_feature exists it expands to 0 or 1, so it can initialise the constant directly.
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Runs texdump in folder with argv[0] "texdump". limitDataBytes, when non-zero,
// caps the child's data segment so that a large allocation fails.
RunResult RunTexdump(const fs::path& folder, const std::vector<std::string>& args, rlim_t limitDataBytes = 0) {
    // The caller passes only what follows the program name. The binary itself comes from
    // TEXDUMP_PATH, so no search through PATH decides which texdump is tested.
    std::vector<std::string> argv = {"texdump"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(folder, argv, limitDataBytes, TEXDUMP_PATH);
}

// Writes bytes as they are, for files that no MurbFile describes: a wrong magic, a truncated
// container, or old output waiting to be replaced. An empty vector leaves an empty file, and an
// existing file is cut to the new length.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The ASSERT returns from this helper only, so after a failed write the calling test is marked as
// failed but still goes on to run texdump.
void WriteContainer(const fs::path& path, const MurbFile& file) {
    std::string error;
    ASSERT_TRUE(texcodec::tools::WriteMurbFile(path.string(), file, &error)) << error;
}

// Returns bare names in a set, so comparisons do not depend on the order in which the folder is
// listed. The length test comes first because size() - 4 would wrap for a shorter name.
std::set<std::string> BmpFiles(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0) names.insert(name);
    }
    return names;
}

// Builds one 8-byte block. The indices hold two bits per pixel, lowest bits first, starting at the
// top left: a row byte of 0xE4 reads entries 0, 1, 2, 3 from left to right, and 0x1B reads 3, 2,
// 1, 0.
std::vector<uint8_t> Block(uint16_t colour0, uint16_t colour1, uint32_t indices) {
    std::vector<uint8_t> out;
    AppendDxt1Block(&out, colour0, colour1, indices);
    return out;
}

// Level data of `blocks` copies of one block.
std::vector<uint8_t> RepeatedBlock(uint32_t blocks, uint16_t colour0, uint16_t colour1, uint32_t indices) {
    // The result is 8 x blocks bytes long. Callers must work out the number of 4x4 tiles
    // themselves, rounding partial tiles up, for the level to hold what its dimensions need.
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < blocks; ++i) AppendDxt1Block(&out, colour0, colour1, indices);
    return out;
}

// Builds a container with one record from ready level data. Leaving the second member of MurbLevel
// empty makes the size field follow the data, and the tests that need a false size or count set it
// afterwards. The dimensions are not checked against the data, which several tests rely on.
MurbFile OneFormat(uint32_t width, uint32_t height, std::vector<std::vector<uint8_t>> levels) {
    MurbFile file;
    file.width = width;
    file.height = height;
    MurbFormat format;
    for (std::vector<uint8_t>& data : levels) format.levels.push_back(MurbLevel{std::move(data), std::nullopt});
    file.formats.push_back(std::move(format));
    return file;
}

// 8x4 then 4x2: 24-byte header, record at 24, chunk sizes at 32 and 52,
// level data at 36 (16 bytes) and 56 (8 bytes), 64 bytes in all.
MurbFile TwoLevelFile() {
    // The 8x4 level needs two blocks and the 4x2 level one. The broken-file and truncation tests
    // spell out the resulting offsets as plain numbers, so a change of size here must be carried
    // into their expected messages and thresholds.
    return OneFormat(8, 4, {RepeatedBlock(2, 0xF800, 0x001F, 0xE4E4E4E4), Block(0xFFFF, 0x0000, 0x1B1B1B1B)});
}

// Reference DXT1 decoder, written from the block layout: endpoints RGB 5:6:5
// widened by repeating their top bits, four-colour mode when colour0 > colour1.
void DecodeReferenceBlock(const uint8_t* block, uint32_t out[16]) {
    const uint32_t c0 = texcodec::tools::ReadU16LE(block);
    const uint32_t c1 = texcodec::tools::ReadU16LE(block + 2);
    const uint32_t indices = texcodec::tools::ReadU32LE(block + 4);
    uint32_t e[2][3];
    // Worked example: 0x4241 splits into r 8, g 18, b 1, which widen to 64 | 2 = 0x42, 72 | 1 =
    // 0x49 and 8 | 0 = 0x08. Full-scale 31 and 63 both reach 255.
    for (int i = 0; i < 2; ++i) {
        const uint32_t c = i == 0 ? c0 : c1;
        const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        e[i][0] = r << 3 | r >> 2;
        e[i][1] = g << 2 | g >> 4;
        e[i][2] = b << 3 | b >> 2;
    }
    uint32_t palette[4][4];  // r, g, b, a
    for (int ch = 0; ch < 3; ++ch) {
        palette[0][ch] = e[0][ch];
        palette[1][ch] = e[1][ch];
        // Adding 1 before dividing by 3 rounds to the nearest value. For red 0xF800 and blue
        // 0x001F, entry 2 has red 511 / 3 = 170 and blue 256 / 3 = 85, which gives 0xFFAA0055;
        // entry 3 is the mirror image, 0xFF5500AA.
        if (c0 > c1) {
            palette[2][ch] = (2 * e[0][ch] + e[1][ch] + 1) / 3;
            palette[3][ch] = (e[0][ch] + 2 * e[1][ch] + 1) / 3;
        } else {
            // The midpoint is truncated, so 255 and 0 give 127.
            palette[2][ch] = (e[0][ch] + e[1][ch]) / 2;
            palette[3][ch] = 0;
        }
    }
    for (int i = 0; i < 4; ++i) palette[i][3] = 255;
    // Equal endpoints count as three-colour mode too. Entry 3 already has zero colour there, so
    // clearing its alpha makes the whole word 0x00000000.
    if (c0 <= c1) palette[3][3] = 0;
    for (int k = 0; k < 16; ++k) {
        // Pixel k takes bits 2k and 2k + 1, so pixel 0 is the top left and pixel 4 starts the
        // second row.
        const uint32_t* p = palette[(indices >> (2 * k)) & 3];
        out[k] = p[3] << 24 | p[0] << 16 | p[1] << 8 | p[2];
    }
}

// Rows top to bottom, partial edge tiles clipped.
std::vector<uint32_t> DecodeReferenceLevel(const std::vector<uint8_t>& data, uint32_t width, uint32_t height) {
    // The widening comes before the multiplication, so the pixel count is not computed in 32 bits.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // Rounds up to whole tiles: 5 pixels need two tiles and 1 pixel needs one.
    const uint32_t across = (width + 3) / 4;
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            uint32_t tile[16];
            // Blocks lie in rows of `across`, 8 bytes each. The data must hold a block for each
            // tile, since nothing here checks its length.
            DecodeReferenceBlock(&data[8 * (static_cast<size_t>(by) * across + bx)], tile);
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t x = bx * 4 + k % 4, y = by * 4 + k / 4;
                // Tiles at the right and bottom edges reach past the level. In an 8x5 level the
                // second row of tiles covers y = 4 to 7, and only its top pixel row is kept.
                if (x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = tile[k];
            }
        }
    }
    return pixels;
}

// Every pixel of the BMP against the expected 0xAARRGGBB words. The image
// library counts scan lines from the bottom, so level row y (0 = top) must be
// scan line height - 1 - y: the picture is the right way up.
void ExpectBmpPixels(const fs::path& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& expected) {
    // As in WriteContainer, an ASSERT in this helper ends the helper and not the test that called
    // it.
    FIBITMAP* bitmap = FreeImage_Load(FIF_BMP, path.c_str(), 0);
    ASSERT_NE(bitmap, nullptr) << path;
    EXPECT_EQ(FreeImage_GetWidth(bitmap), width);
    EXPECT_EQ(FreeImage_GetHeight(bitmap), height);
    // The loop below steps 4 bytes per pixel, so any other depth has to stop here.
    ASSERT_EQ(FreeImage_GetBPP(bitmap), 32u);
    int mismatches = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
        for (uint32_t x = 0; x < width; ++x) {
            const BYTE* p = row + 4 * x;
            // FreeImage's channel order in memory depends on the platform. Going through its
            // FI_RGBA indices builds the same 0xAARRGGBB word in either order.
            const uint32_t actual = static_cast<uint32_t>(p[FI_RGBA_ALPHA]) << 24 |
                                    static_cast<uint32_t>(p[FI_RGBA_RED]) << 16 |
                                    static_cast<uint32_t>(p[FI_RGBA_GREEN]) << 8 | p[FI_RGBA_BLUE];
            const uint32_t want = expected[static_cast<size_t>(y) * width + x];
            // The counter moves only on a mismatch, because && skips the increment for equal
            // pixels. The first five are printed and the rest only counted, so a wholly wrong
            // picture does not flood the log.
            if (actual != want && ++mismatches <= 5) {
                ADD_FAILURE() << path.filename() << " pixel (" << x << ", " << y << "): 0x" << std::hex << actual
                              << " instead of 0x" << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    FreeImage_Unload(bitmap);
}

// Pads the expected dump rows: a missing byte takes three columns in the hex part and one in the
// character part.
std::string Spaces(size_t n) { return std::string(n, ' '); }

// Redirects the descriptor under stdout to a temporary file while body runs, for functions called
// inside the test process rather than through the texdump program.
std::string CaptureStdout(const std::function<void()>& body) {
    // Text still buffered from before must reach the real output first, or it would land in the
    // capture.
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    // Keeps a second descriptor on the real output, since the dup2 on the next line closes the
    // original one.
    const int saved = dup(fileno(stdout));
    dup2(fileno(capture), fileno(stdout));
    body();
    // Without this flush before the restore, buffered text would go to the real output and be
    // missing from the result.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string text;
    // Both descriptors share one file position, which stands after the written text, so reading
    // has to go back to the start.
    std::rewind(capture);
    // c is an int so that a byte of 0xFF is not mistaken for EOF.
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

// Pins the whole report, blank lines included. The container is 24 + 8 + 4 + 32 = 68 bytes, and
// the 8x8 picture is 8 x 8 x 4 = 256 bytes once decoded.
TEST(Texdump, ReportOfOneLevelMatchesByteForByte) {
    TempFolder folder;
    // The first block's bytes cover the character column's cases: letters,
    // space, '!', zero, 0x7F, '~' and 0x80.
    std::vector<uint8_t> level = {0x41, 0x42, 0x20, 0x21, 0x00, 0x7F, 0x7E, 0x80};
    // An 8x8 level has four tiles, so three plain blocks follow the hand-made one to make 32
    // bytes.
    const std::vector<uint8_t> rest = RepeatedBlock(3, 0xFFFF, 0x0000, 0xE4E4E4E4);
    level.insert(level.end(), rest.begin(), rest.end());
    MurbFile file = OneFormat(8, 8, {level});
    // A version other than the default has to come through unchanged in the first line, and the
    // file is still dumped.
    file.version = 3;
    WriteContainer(folder.path() / "t.mrb", file);

    // Each dump shows just the first 16 bytes of its data. In the character column zero prints as
    // a space, while 0x7F, 0x80 and the higher bytes here print as dots.
    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    // Pixel 0 is entry 0 of the first block: 0x4241 widens to 0xFF424908.
    EXPECT_EQ(run.out,
              "t.mrb: MURB file version 3, 8x8, 1 mipmaps, 1 formats, 68 bytes\n"
              "dxt1 format\n"
              "mipmapsize: 32 level: 1 8x8\n"
              "Compressed src: \n"
              "\n"
              "0000 : 41 42 20 21 00 7f 7e 80 ff ff 00 00 e4 e4 e4 e4 : AB ! .~...  ....\n"
              "\n"
              "Zol: 32 me: 32\n"
              "Uncompressed texture size is 256 : 256\n"
              "\n"
              "Decompressed: \n"
              "\n"
              "0000 : 08 49 42 ff 08 49 42 ff 08 49 42 ff 08 49 42 ff : .IB..IB..IB..IB.\n"
              "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // The BMP name is the input name, a two-digit level number counted from 1, and the size of the
    // level.
    EXPECT_EQ(BmpFiles(folder.path()), std::set<std::string>{"t.mrb_01_8x8.bmp"});
}

TEST(Texdump, OnePixelLevelDecodesOneWholeBlockAndPadsShortDumps) {
    // Separates the two sizes in the report: "me" is the chunk's own size field, 12, and "Zol" the
    // 8 bytes the library needs for a single tile. The compressed dump follows the 8.
    TempFolder folder;
    std::vector<uint8_t> level = Block(0xF800, 0x001F, 0x00000000);
    level.insert(level.end(), {0xAA, 0xBB, 0xCC, 0xDD});  // the file's size says 12, the library reads 8
    WriteContainer(folder.path() / "t.mrb", OneFormat(1, 1, {level}));

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    // Pixels are dumped in memory order, blue first, so the red pixel 0xFFFF0000 reads 00 00 ff
    // ff. Rows with fewer than 16 bytes are padded so that the character column keeps its place.
    EXPECT_EQ(run.out, "t.mrb: MURB file version 1, 1x1, 1 mipmaps, 1 formats, 48 bytes\n"
                       "dxt1 format\n"
                       "mipmapsize: 12 level: 1 1x1\n"
                       "Compressed src: \n"
                       "\n"
                       "0000 : 00 f8 1f 00 00 00 00 00 " + Spaces(8 * 3) + ": " + " ..     " + Spaces(8) + "\n"
                       "\n"
                       "Zol: 8 me: 12\n"
                       "Uncompressed texture size is 4 : 4\n"
                       "\n"
                       "Decompressed: \n"
                       "\n"
                       "0000 : 00 00 ff ff " + Spaces(12 * 3) + ": " + "  .." + Spaces(12) + "\n"
                       "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(BmpFiles(folder.path()), std::set<std::string>{"t.mrb_01_1x1.bmp"});
}

// One run of texdump that has to fail, with the exact text expected on both outputs.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<uint8_t> fileBytes;  // written as t.mrb when non-empty
    std::string out;
    std::string err;
    int status;
};

TEST(Texdump, FatalConditionsPrintTheirMessageAndExitWithOne) {
    // Long enough to be a whole 24-byte header, so the fourth letter alone decides the refusal.
    const std::vector<uint8_t> badMagic = {'M', 'U', 'R', 'X', 1, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0,
                                           0,   0,   0,   0,   0, 0, 0, 0};
    const FailureCase cases[] = {
        {"no argument", {}, {}, "", "usage: texdump <file.mrb>", 1},
        {"two arguments", {"t.mrb", "u.mrb"}, {}, "", "usage: texdump <file.mrb>", 1},
        {"missing file prints only its path", {"missing.mrb"}, {}, "", "missing.mrb", 1},
        {"wrong magic", {"t.mrb"}, badMagic, "", "File t.mrb is not an MURB file\n", 1},
        {"file shorter than the magic", {"t.mrb"}, {'M', 'U'}, "", "File t.mrb is not an MURB file\n", 1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Empty bytes mean that no file is created, which the missing-file case needs. A file that
        // exists but holds nothing is therefore tested separately.
        if (!c.fileBytes.empty()) WriteBytes(folder.path() / "t.mrb", c.fileBytes);
        const RunResult run = RunTexdump(folder.path(), c.args);
        EXPECT_EQ(run.out, c.out);
        // Compared exactly, line end included: the usage text and the bare path end without one,
        // the magic message ends with one.
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(Texdump, HelpAndVersionAloneAnswerAndAnythingElseIsAFileName) {
    TempFolder folder;
    const RunResult version = RunTexdump(folder.path(), {"--version"});
    EXPECT_EQ(version.out, "texdump (texcodec) " TEXCODEC_VERSION_STRING "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.status, 0);
    const RunResult help = RunTexdump(folder.path(), {"--help"});
    // rfind with position 0 can match only at the very start, so this checks how the help begins
    // and leaves the rest of its wording free.
    EXPECT_EQ(help.out.rfind("usage: texdump <file.mrb>\n", 0), 0u) << help.out;
    EXPECT_EQ(help.status, 0);
    // With another argument, or spelt as a path, they are files as before.
    const RunResult twoArguments = RunTexdump(folder.path(), {"--help", "t.mrb"});
    // The option is recognised only as the sole argument; with a second one the count is wrong and
    // the usage line goes to standard error.
    EXPECT_EQ(twoArguments.err, "usage: texdump <file.mrb>");
    EXPECT_EQ(twoArguments.status, 1);
    const RunResult path = RunTexdump(folder.path(), {"./--version"});
    EXPECT_EQ(path.out, "");
    EXPECT_EQ(path.err, "./--version");
    EXPECT_EQ(path.status, 1);
}

TEST(Texdump, EmptyFileIsNotAContainer) {
    TempFolder folder;
    // The file does exist here, so the answer is the message about the magic and not the bare path
    // printed for a missing file.
    WriteBytes(folder.path() / "t.mrb", {});
    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "File t.mrb is not an MURB file\n");
    EXPECT_EQ(run.status, 1);
}

TEST(Texdump, RgbRecordEndsTheRunWithSuccessAfterEarlierFiles) {
    TempFolder folder;
    // Three records share one size: red DXT1, then RGB, then blue DXT1. Output names carry no
    // record number, so a run that went past the RGB record would leave a blue BMP, and the pixel
    // check at the end would catch it.
    MurbFile file = OneFormat(4, 8, {RepeatedBlock(2, 0xF800, 0x0000, 0)});  // red
    MurbFormat rgb;
    rgb.formatType = texcodec::tools::MurbFormatRgb24;
    // 96 bytes are 4 x 8 pixels of three bytes each.
    rgb.levels.push_back(MurbLevel{std::vector<uint8_t>(96, 0x7F), std::nullopt});
    file.formats.push_back(rgb);
    MurbFormat after;  // would overwrite the same file in blue
    after.levels.push_back(MurbLevel{RepeatedBlock(2, 0x001F, 0x0000, 0), std::nullopt});
    file.formats.push_back(after);
    WriteContainer(folder.path() / "t.mrb", file);

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    const std::string tail = "24bit RGB format\nignoring\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    // The first and the last occurrence being the same position means that there is no second
    // heading.
    EXPECT_EQ(run.out.find("dxt1 format\n"), run.out.rfind("dxt1 format\n")) << "only the first record is dumped";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(BmpFiles(folder.path()), std::set<std::string>{"t.mrb_01_4x8.bmp"});
    ExpectBmpPixels(folder.path() / "t.mrb_01_4x8.bmp", 4, 8, std::vector<uint32_t>(32, 0xFFFF0000));
}

TEST(Texdump, UnknownFormatTypeIsReportedAndDecodedAsDxt1) {
    TempFolder folder;
    const std::vector<uint8_t> level = Block(0x07E0, 0x0000, 0x00000000);
    MurbFile file = OneFormat(4, 4, {level});
    // Any value without a meaning of its own would do; it has to appear in the report in place of
    // the format heading.
    file.formats[0].formatType = 7;
    WriteContainer(folder.path() / "t.mrb", file);

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    // Position 0 ties the text to the start of the output. The size is 24 + 8 + 4 + 8 = 44 bytes.
    EXPECT_EQ(run.out.find("t.mrb: MURB file version 1, 4x4, 1 mipmaps, 1 formats, 44 bytes\n"
                           "unknown format: 7\n"
                           "mipmapsize: 8 level: 1 4x4\n"),
              0u)
        << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // 0x07E0 has all six green bits set and nothing else, so the level is opaque green if it was
    // read as DXT1.
    ExpectBmpPixels(folder.path() / "t.mrb_01_4x4.bmp", 4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
}

TEST(Texdump, ConvertFailureStopsAfterTheLineEnd) {
    TempFolder folder;
    // 65536 x 65536 is beyond the library's range: it sizes both textures as
    // 0 bytes and refuses the source.
    WriteContainer(folder.path() / "t.mrb", OneFormat(65536, 65536, {{}}));

    // The level carries no data at all, so the file ends right after its size field, at 24 + 8 + 4
    // = 36 bytes.
    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    // The report breaks off before the "Decompressed" heading. With a size of 0 the compressed
    // dump has no rows, only its blank lines.
    EXPECT_EQ(run.out,
              "t.mrb: MURB file version 1, 65536x65536, 1 mipmaps, 1 formats, 36 bytes\n"
              "dxt1 format\n"
              "mipmapsize: 0 level: 1 65536x65536\n"
              "Compressed src: \n"
              "\n"
              "\n"
              "Zol: 0 me: 0\n"
              "Uncompressed texture size is 0 : 0\n"
              "\n");
    EXPECT_EQ(run.err, "me: error while trying to compress texture: 2");
    EXPECT_EQ(run.status, 1);
    // The conversion comes before the save, so a refused level leaves no file behind.
    EXPECT_TRUE(BmpFiles(folder.path()).empty());
}

TEST(Texdump, NoLevelIsProcessedWhenMipmapCountIsZeroOrWrapsToZero) {
    // mipmapCount + 1 is compared unsigned, so 0xFFFFFFFF wraps to no level too.
    for (const uint32_t mipmapCount : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mipmapCount);
        TempFolder folder;
        MurbFile file = OneFormat(4, 4, {Block(0xF800, 0x001F, 0)});
        // A second record shows that the walk still goes through the records and prints a heading
        // for each when neither has a level to process.
        file.formats.push_back(file.formats[0]);
        file.mipmapCount = mipmapCount;
        WriteContainer(folder.path() / "t.mrb", file);

        const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

        // The count is printed as a signed number, so 0xFFFFFFFF appears as -1. The levels are in
        // the file even though none is read: 24 + 2 x 8 + 2 x 12 = 64 bytes.
        EXPECT_EQ(run.out, "t.mrb: MURB file version 1, 4x4, " + std::to_string(static_cast<int32_t>(mipmapCount)) +
                               " mipmaps, 2 formats, 64 bytes\n"
                               "dxt1 format\n"
                               "dxt1 format\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(BmpFiles(folder.path()).empty());
    }
}

TEST(Texdump, LevelDimensionsHalveWithTruncationDownToOnePixel) {
    TempFolder folder;
    struct Level { uint32_t width, height; };
    // The height reaches 1 at level 7, two levels before the width does, so the last levels show
    // that each side stops at 1 on its own.
    const Level levels[] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    MurbFile file;
    file.width = 256;
    file.height = 64;
    MurbFormat format;
    for (const Level& l : levels) {
        // Tiles are rounded up, so the 8x2, 4x1, 2x1 and 1x1 levels still store whole blocks: 2,
        // 1, 1 and 1.
        const uint32_t blocks = ((l.width + 3) / 4) * ((l.height + 3) / 4);
        format.levels.push_back(MurbLevel{RepeatedBlock(blocks, 0xF800, 0x001F, 0x1B1B1B1B), std::nullopt});
    }
    file.formats.push_back(format);
    WriteContainer(folder.path() / "t.mrb", file);

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    // The checks below need a complete run, so a failure stops here and shows the program's
    // message.
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> expectedFiles;
    for (uint32_t i = 0; i < 9; ++i) {
        const Level& l = levels[i];
        const uint32_t bytes = ((l.width + 3) / 4) * ((l.height + 3) / 4) * 8;
        const std::string heading = "mipmapsize: " + std::to_string(bytes) + " level: " + std::to_string(i + 1) + " " +
                                    std::to_string(l.width) + "x" + std::to_string(l.height) + "\n";
        SCOPED_TRACE(heading);
        EXPECT_NE(run.out.find(heading), std::string::npos);
        char name[64];
        // Levels are numbered from 1 in file names and headings, while this loop counts from 0.
        std::snprintf(name, sizeof name, "t.mrb_%02u_%ux%u.bmp", i + 1, l.width, l.height);
        expectedFiles.insert(name);
    }
    EXPECT_EQ(BmpFiles(folder.path()), expectedFiles);
    // Indices 0x1B read entries 3, 2, 1, 0 from left to right.
    ExpectBmpPixels(folder.path() / "t.mrb_07_4x1.bmp", 4, 1, {0xFF5500AA, 0xFFAA0055, 0xFF0000FF, 0xFFFF0000});
}

TEST(Texdump, OutputNamesKeepTheWholeInputNameAndLevelSize) {
    TempFolder folder;
    // 64x32 is 16 x 8 = 128 blocks, and 32x16 is 8 x 4 = 32.
    WriteContainer(folder.path() / "a.mrb",
                   OneFormat(64, 32, {RepeatedBlock(128, 0xF800, 0x001F, 0), RepeatedBlock(32, 0xF800, 0x001F, 0)}));

    const RunResult run = RunTexdump(folder.path(), {"a.mrb"});

    EXPECT_EQ(run.status, 0) << run.err;
    // The extension stays inside the output name: a.mrb gives a.mrb_01_64x32.bmp.
    EXPECT_EQ(BmpFiles(folder.path()), (std::set<std::string>{"a.mrb_01_64x32.bmp", "a.mrb_02_32x16.bmp"}));
}

TEST(Texdump, PathWithFolderWritesFilesBesideTheInput) {
    TempFolder folder;
    // The child runs in the outer folder and gets a relative path with a folder in it, so output
    // written to the working folder would be missing from the check below.
    fs::create_directory(folder.path() / "in");
    WriteContainer(folder.path() / "in" / "b.mrb", OneFormat(4, 4, {Block(0xF800, 0x001F, 0)}));

    const RunResult run = RunTexdump(folder.path(), {"in/b.mrb"});

    EXPECT_EQ(run.status, 0) << run.err;
    // The report repeats the path exactly as it was given, folder included.
    EXPECT_EQ(run.out.find("in/b.mrb: MURB file version 1, 4x4"), 0u);
    EXPECT_EQ(BmpFiles(folder.path() / "in"), std::set<std::string>{"b.mrb_01_4x4.bmp"});
}

TEST(Texdump, LaterRecordWithSameDimensionsReplacesEarlierFiles) {
    TempFolder folder;
    MurbFile file = OneFormat(4, 4, {Block(0xF800, 0x0000, 0)});  // red
    // Left at the default format type, so this record is dumped as DXT1 like the first and reaches
    // the same output name.
    MurbFormat second;
    second.levels.push_back(MurbLevel{Block(0x001F, 0x0000, 0), std::nullopt});  // blue
    file.formats.push_back(second);
    WriteContainer(folder.path() / "t.mrb", file);

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(BmpFiles(folder.path()), std::set<std::string>{"t.mrb_01_4x4.bmp"});
    // Blue proves that the later record was written last; the file name alone could not tell the
    // two apart.
    ExpectBmpPixels(folder.path() / "t.mrb_01_4x4.bmp", 4, 4, std::vector<uint32_t>(16, 0xFF0000FF));
}

// Checks the decoded pixels against the reference decoder above instead of the library that
// texdump itself uses, so an error in that library cannot confirm itself.
TEST(Texdump, BmpFilesHoldTheDecodedPixelsOfEveryLevel) {
    TempFolder folder;
    MurbFile file;
    file.width = 64;
    file.height = 40;
    MurbFormat format;
    uint32_t width = 64, height = 40;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (uint32_t level = 0; level < 7; ++level) {
        format.levels.push_back(MurbLevel{texcodec::tools::Dxt1PatternLevel(width, height), std::nullopt});
        sizes.emplace_back(width, height);
        // The chain is 64x40, 32x20, 16x10, 8x5, 4x2, 2x1 and 1x1. From the third level on, at
        // least one side is no multiple of 4, so clipped edge tiles are covered as well.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    file.formats.push_back(format);
    WriteContainer(folder.path() / "t.mrb", file);

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    ASSERT_EQ(run.status, 0) << run.err;
    // The pattern is expected to hold no transparent pixel, since a single one would bring the
    // warning line.
    EXPECT_EQ(run.out.find("WARNING"), std::string::npos);
    for (uint32_t level = 0; level < 7; ++level) {
        const uint32_t w = sizes[level].first, h = sizes[level].second;
        char name[64];
        std::snprintf(name, sizeof name, "t.mrb_%02u_%ux%u.bmp", level + 1, w, h);
        SCOPED_TRACE(name);
        // The stored blocks are decoded at the size worked out here, so a wrong level size in
        // texdump shows up as well as a wrong pixel.
        ExpectBmpPixels(folder.path() / name, w, h, DecodeReferenceLevel(format.levels[level].data, w, h));
    }
}

TEST(Texdump, TransparentPixelsWarnAndKeepZeroAlphaInTheBmp) {
    TempFolder folder;
    // Equal endpoints select three-colour mode; index 3 in rows 1 to 3 is 0x00000000.
    const std::vector<uint8_t> level = Block(0x07E0, 0x07E0, 0xFFFFFF00);
    WriteContainer(folder.path() / "t.mrb", OneFormat(4, 4, {level}));

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    EXPECT_EQ(run.status, 0) << run.err;
    // The warning names the input and counts the level from 1. It has to be the last line of the
    // report.
    const std::string warning = "WARNING: t.mrb : mipmap 1 has transparent bits\n";
    ASSERT_GE(run.out.size(), warning.size());
    EXPECT_EQ(run.out.substr(run.out.size() - warning.size()), warning);
    // The lowest index byte, 0x00, is the top row and picks entry 0, opaque green. The other three
    // bytes are 0xFF, entry 3 throughout, so those twelve words stay zero, alpha included.
    std::vector<uint32_t> expected(16, 0);
    for (int x = 0; x < 4; ++x) expected[x] = 0xFF00FF00;
    ExpectBmpPixels(folder.path() / "t.mrb_01_4x4.bmp", 4, 4, expected);
}

TEST(Texdump, ShortLevelDataInsideTheFileIsDecodedAsStored) {
    TempFolder folder;
    // Level 1 (4x4) stores 4 bytes; the library's 8 bytes reach into the
    // next chunk's size field, which is still inside the file.
    MurbFile file = OneFormat(4, 4, {{0x00, 0xF8, 0x1F, 0x00}, Block(0xF800, 0x001F, 0)});
    WriteContainer(folder.path() / "t.mrb", file);

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    EXPECT_EQ(run.status, 0) << run.err;
    // The chunk's own size, 4, still leads to the next chunk. The missing four index bytes are
    // that chunk's size field, 8, so pixel 1 of the first level reads entry 2 and the others entry
    // 0.
    EXPECT_NE(run.out.find("Zol: 8 me: 4\n"), std::string::npos);
    EXPECT_EQ(BmpFiles(folder.path()), (std::set<std::string>{"t.mrb_01_4x4.bmp", "t.mrb_02_2x2.bmp"}));
}

// A way to damage the two-level container, with the message and the BMP files that must result.
// breakIt changes the description before it is written, so the file is laid out normally apart
// from the altered fields.
struct BrokenCase {
    const char* name;
    std::function<void(MurbFile*)> breakIt;
    std::string err;
    std::set<std::string> files;  // written before the stop
};

TEST(Texdump, BrokenFileStopsWithMessageAndKeepsEarlierFiles) {
    // Two messages differ by who asks for the bytes: "chunk data" is the length claimed by the
    // size field, "level data" the length the library needs. With the last level cut to 4 bytes
    // its size field is honest, but the library still needs 8. An offset of 0xFFFFFFFE plus the
    // 4-byte size field would wrap to 2 in 32-bit arithmetic and seem to lie inside the file.
    const BrokenCase cases[] = {
        {"huge formatCount ends at the first missing record",
         [](MurbFile* f) {
             // Without chunks the file ends at offset 32, right after record 0. Otherwise record 1
             // would be read out of the chunk bytes that follow.
             f->formats[0].levels.clear();
             // Record 0 must ask for no level, or the walk would stop there on a missing size
             // field before it came to record 1.
             f->mipmapCount = 0;
             f->formatCount = 0xFFFFFFFF;
         },
         "t.mrb: format record 1 at offset 32 lies beyond the end of the file (32 bytes read)\n",
         {}},
        {"dataOffset past the end",
         [](MurbFile* f) { f->formats[0].dataOffset = 1000; },
         "t.mrb: format record 0, level 1: chunk size field at offset 1000 lies beyond the end of the file "
         "(64 bytes read)\n",
         {}},
        {"dataOffset near 2^32 does not wrap around",
         [](MurbFile* f) { f->formats[0].dataOffset = 0xFFFFFFFE; },
         "t.mrb: format record 0, level 1: chunk size field at offset 4294967294 lies beyond the end of the file "
         "(64 bytes read)\n",
         {}},
        {"chunk size claims more than the file holds",
         [](MurbFile* f) { f->formats[0].levels[1].sizeField = 0xFFFFFFFF; },
         "t.mrb: format record 0, level 2: chunk data of 4294967295 bytes at offset 56 runs past the end of the "
         "file (64 bytes read)\n",
         {"t.mrb_01_8x4.bmp"}},
        {"last level shorter than the library decodes",
         [](MurbFile* f) { f->formats[0].levels[1].data.resize(4); },
         "t.mrb: format record 0, level 2: level data of 8 bytes at offset 56 runs past the end of the file "
         "(60 bytes read)\n",
         {"t.mrb_01_8x4.bmp"}},
        {"huge mipmapCount ends at the first missing chunk",
         [](MurbFile* f) { f->mipmapCount = 0xFFFFFFFE; },
         "t.mrb: format record 0, level 3: chunk size field at offset 64 lies beyond the end of the file "
         "(64 bytes read)\n",
         {"t.mrb_01_8x4.bmp", "t.mrb_02_4x2.bmp"}},
        {"second record's chunks lie beyond the end",
         [](MurbFile* f) {
             // A record without levels adds just its 8 bytes, hence 72 bytes in all. The first
             // record is still dumped completely, because a record's chunks are looked at only
             // when its turn comes.
             MurbFormat second;
             second.dataOffset = 5000;
             f->formats.push_back(second);
         },
         "t.mrb: format record 1, level 1: chunk size field at offset 5000 lies beyond the end of the file "
         "(72 bytes read)\n",
         {"t.mrb_01_8x4.bmp", "t.mrb_02_4x2.bmp"}},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Built anew for each case, since breakIt alters it.
        MurbFile file = TwoLevelFile();
        c.breakIt(&file);
        WriteContainer(folder.path() / "t.mrb", file);

        const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 1);
        // Levels are saved as the walk goes along, so those before the damage must be on disk even
        // though the run fails.
        EXPECT_EQ(BmpFiles(folder.path()), c.files);
    }
}

TEST(Texdump, EveryTruncationOfAValidFileStopsCleanly) {
    const std::vector<uint8_t> whole = texcodec::tools::BuildMurb(TwoLevelFile());
    ASSERT_EQ(whole.size(), 64u);
    // Runs from 0 to 64 inclusive: 64 shortened files and the whole one, which has to succeed.
    for (size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        TempFolder folder;
        WriteBytes(folder.path() / "t.mrb", std::vector<uint8_t>(whole.begin(), whole.begin() + length));

        const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

        const std::string n = std::to_string(length);
        const std::string tail = " (" + n + " bytes read)\n";
        const std::string level1 = "t.mrb: format record 0, level 1: ";
        const std::string level2 = "t.mrb: format record 0, level 2: ";
        std::string err;
        // Each limit is the end of the next piece to be read: magic 4, header 24, record 32, first
        // size field 36, its data 52, second size field 56, its data 64. A file cut exactly at a
        // limit has that piece and misses the next, so length 36 already complains about data and
        // not about the size field.
        if (length < 4) {
            err = "File t.mrb is not an MURB file\n";
        } else if (length < 24) {
            err = "t.mrb: file of " + n + " bytes is shorter than the 24-byte header\n";
        } else if (length < 32) {
            err = "t.mrb: format record 0 at offset 24 lies beyond the end of the file" + tail;
        } else if (length < 36) {
            err = level1 + "chunk size field at offset 32 lies beyond the end of the file" + tail;
        } else if (length < 52) {
            err = level1 + "chunk data of 16 bytes at offset 36 runs past the end of the file" + tail;
        } else if (length < 56) {
            err = level2 + "chunk size field at offset 52 lies beyond the end of the file" + tail;
        } else if (length < 64) {
            err = level2 + "chunk data of 8 bytes at offset 56 runs past the end of the file" + tail;
        }
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(run.status, length < 64 ? 1 : 0);
        std::set<std::string> files;
        // The first level is complete from 52 bytes on and is saved even though the second one is
        // then found to be cut.
        if (length >= 52) files.insert("t.mrb_01_8x4.bmp");
        if (length >= 64) files.insert("t.mrb_02_4x2.bmp");
        EXPECT_EQ(BmpFiles(folder.path()), files);
    }
}

TEST(Texdump, UnwritableOutputFileStopsWithMessage) {
    TempFolder folder;
    // The second level is there to show that the run stops at the failed save and does not move
    // on.
    WriteContainer(folder.path() / "t.mrb", OneFormat(4, 4, {Block(0xF800, 0x001F, 0), Block(0xF800, 0x001F, 0)}));
    fs::create_directory(folder.path() / "t.mrb_01_4x4.bmp");  // a folder cannot be opened as a file

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    EXPECT_EQ(run.err, "Failed to save t.mrb_01_4x4.bmp\n");
    EXPECT_EQ(run.status, 1);
    // The image library's own complaint arrives through the registered handler.
    EXPECT_NE(run.out.find("\n*** BMP Format\n"), std::string::npos) << run.out;
    // Only the frame around the library's message is checked, as the wording between is
    // FreeImage's own.
    EXPECT_EQ(run.out.substr(run.out.size() - 5), " ***\n");
    EXPECT_EQ(run.out.find("level: 2"), std::string::npos) << "nothing after the failed level";
}

// Existing files are replaced in place, not truncated first; what is left
// must be exactly the BMP, whether the old file was longer or shorter.
TEST(Texdump, ExistingOutputFilesAreReplacedWhole) {
    // A run into an empty folder provides the reference bytes for the two replacement runs.
    TempFolder fresh;
    const MurbFile file = OneFormat(4, 4, {Block(0xF800, 0x001F, 0)});
    WriteContainer(fresh.path() / "t.mrb", file);
    ASSERT_EQ(RunTexdump(fresh.path(), {"t.mrb"}).status, 0);
    const std::string bmp = ReadFile(fresh.path() / "t.mrb_01_4x4.bmp");
    // Rules out an empty or tiny reference, against which the comparison below would say little.
    ASSERT_GT(bmp.size(), 54u);
    // The longer old file would show leftovers after the picture's end, the 5-byte one a file that
    // was not extended. Both list elements must be size_t for the loop's type to be deduced.
    for (const size_t oldBytes : {bmp.size() * 3, size_t{5}}) {
        SCOPED_TRACE(oldBytes);
        TempFolder folder;
        WriteContainer(folder.path() / "t.mrb", file);
        // The filler byte differs from the picture's data, so any part left unwritten makes the
        // comparison fail.
        WriteBytes(folder.path() / "t.mrb_01_4x4.bmp", std::vector<uint8_t>(oldBytes, 0xEE));
        const RunResult run = RunTexdump(folder.path(), {"t.mrb"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(folder.path() / "t.mrb_01_4x4.bmp"), bmp);
    }
}

TEST(Texdump, FolderGivenAsInputIsRefused) {
    TempFolder folder;
    fs::create_directory(folder.path() / "d.mrb");
    const RunResult run = RunTexdump(folder.path(), {"d.mrb"});
    // The refusal comes before anything is reported, so standard output stays empty.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d.mrb: not a regular file\n");
    EXPECT_EQ(run.status, 1);
}

TEST(Texdump, FailedPixelAllocationStopsWithMessage) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator does not run under a data limit";
    TempFolder folder;
    // 2048 x 2048: 2 MiB of blocks in the file, 16 MiB of pixels to allocate.
    WriteContainer(folder.path() / "t.mrb", OneFormat(2048, 2048, {std::vector<uint8_t>(2048 * 2048 / 2, 0)}));

    // The cap of 12 MiB leaves room for the 2 MiB file but not for 2048 x 2048 x 4 = 16777216
    // bytes of pixels, so it is the pixel buffer that fails.
    const RunResult run = RunTexdump(folder.path(), {"t.mrb"}, 12u << 20);

    EXPECT_EQ(run.err, "t.mrb: format record 0, level 1: out of memory for the 16777216-byte pixel buffer\n");
    EXPECT_EQ(run.status, 1);
}

// Header values and the amount of level data for a container far smaller than the picture it
// announces.
struct UnsizeableCase {
    const char* name;
    uint32_t width, height, mipmapCount, dataBytes;
    std::string report;  // from the level heading on
};

// A level too large for the library to size is refused by the conversion
// before the destination is looked at: the pixels (w x h x 4 bytes, up to
// 4 GB for a file of 44 bytes) are never allocated, and the run ends as the
// refusal ends. Under a data limit an allocation would fail instead.
TEST(Texdump, LevelTheLibraryCannotSizeEndsWithoutAllocatingItsPixels) {
    // The uncompressed sizes are printed as signed 32-bit numbers: 0x3FFFFFFF x 4 = 0xFFFFFFFC
    // shows as -4, and 2 x 314572800 x 4 = 2516582400 shows as -1778384896.
    const UnsizeableCase cases[] = {
        {"44 bytes asking for 4 GB", 1, 0x3FFFFFFF, 1, 8,
         "mipmapsize: 8 level: 1 1x1073741823\n"
         "Compressed src: \n\n\n"
         "Zol: 0 me: 8\n"
         "Uncompressed texture size is -4 : -4\n"
         "\n"},
        {"76 bytes asking for 2.4 GB", 2, 314572800, 2, 40,
         "mipmapsize: 40 level: 1 2x314572800\n"
         "Compressed src: \n\n\n"
         "Zol: 0 me: 40\n"
         "Uncompressed texture size is -1778384896 : -1778384896\n"
         "\n"},
        // w x 4 wraps to 4 in 32 bits; the record's size is then 0, not 4.
        {"row wider than 32 bits", 0x40000001, 1, 1, 8,
         "mipmapsize: 8 level: 1 1073741825x1\n"
         "Compressed src: \n\n\n"
         "Zol: 0 me: 8\n"
         "Uncompressed texture size is 0 : 4\n"
         "\n"},
    };
    for (const UnsizeableCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        MurbFile file = OneFormat(c.width, c.height, {std::vector<uint8_t>(c.dataBytes, 0)});
        // Set apart from the single level supplied: the second case announces two levels, but the
        // run ends at the first and never looks for the other.
        file.mipmapCount = c.mipmapCount;
        WriteContainer(folder.path() / "t.mrb", file);

        // 256 MiB is ample for these small files and far below the announced pixels, so an attempt
        // to allocate them would end in the out-of-memory message instead. A limit of 0 means no
        // cap.
        const RunResult run = RunTexdump(folder.path(), {"t.mrb"}, kSanitized ? 0 : 256u << 20);

        // Header, one record, one size field and the level data, for example 24 + 8 + 4 + 40 = 76.
        const std::string size = std::to_string(24 + 8 + 4 + c.dataBytes);
        EXPECT_EQ(run.out, "t.mrb: MURB file version 1, " + std::to_string(static_cast<int32_t>(c.width)) + "x" +
                               std::to_string(static_cast<int32_t>(c.height)) + ", " + std::to_string(c.mipmapCount) +
                               " mipmaps, 1 formats, " + size + " bytes\n"
                               "dxt1 format\n" + c.report);
        EXPECT_EQ(run.err, "me: error while trying to compress texture: 2");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(BmpFiles(folder.path()).empty());
    }
}

// A zero header dimension makes levels of one pixel across or down.
TEST(Texdump, ZeroHeaderDimensionsDumpOnePixelLevels) {
    TempFolder folder;
    // Width 0 becomes 1, and 1x5 needs two tiles, which is why two blocks are supplied.
    WriteContainer(folder.path() / "t.mrb", OneFormat(0, 5, {RepeatedBlock(2, 0xF800, 0x001F, 0)}));

    const RunResult run = RunTexdump(folder.path(), {"t.mrb"});

    // The first line shows the header's 0x5 as stored, while the level heading shows the adjusted
    // 1x5.
    const std::string head = "t.mrb: MURB file version 1, 0x5, 1 mipmaps, 1 formats, 52 bytes\n"
                             "dxt1 format\n"
                             "mipmapsize: 16 level: 1 1x5\n";
    EXPECT_EQ(run.out.substr(0, head.size()), head);
    // Two blocks are 16 bytes, and 1 x 5 pixels of four bytes are 20.
    EXPECT_NE(run.out.find("Zol: 16 me: 16\nUncompressed texture size is 20 : 20\n"), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(BmpFiles(folder.path()), std::set<std::string>{"t.mrb_01_1x5.bmp"});
}

// level counts from 1, so level 1 is the full size and the divisor is 2 to the power of level - 1.
struct DimensionCase {
    uint32_t width, height, level;
    uint32_t expectedWidth, expectedHeight;
};

TEST(MurbLevelDimensions, HalveWithTruncationAndStopAtOnePixel) {
    // Level 7 of 256x64 divides by 64, giving 4 and 1. Level 31 divides 0xFFFFFFFF by 2^30 and
    // truncates to 3. From level 33 on a 32-bit shift would be undefined in C++, so the result has
    // to be 1 without one.
    const DimensionCase cases[] = {
        {256, 64, 1, 256, 64},
        {256, 64, 7, 4, 1},
        {256, 64, 9, 1, 1},
        {5, 3, 2, 2, 1},
        {0, 0, 1, 1, 1},                          // a zero header dimension still gives 1
        {0x80000000u, 0xFFFFFFFFu, 32, 1, 1},     // divisor 2^31
        {0xFFFFFFFFu, 0xFFFFFFFFu, 32, 1, 1},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 31, 3, 3},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 33, 1, 1},     // divisor 2^32 no longer fits
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1},
    };
    for (const DimensionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " level " + std::to_string(c.level));
        const texcodec::tools::MurbLevelSize size = texcodec::tools::MurbLevelDimensions(c.width, c.height, c.level);
        EXPECT_EQ(size.width, c.expectedWidth);
        EXPECT_EQ(size.height, c.expectedHeight);
    }
}

TEST(MurbView, RangesNearTheTopOfSixtyFourBitsDoNotWrap) {
    const uint8_t bytes[8] = {};
    const texcodec::tools::MurbView container(bytes, sizeof bytes);
    EXPECT_TRUE(container.Contains(0, 8));
    // An empty range may start exactly at the end but not past it, as the check with offset 9
    // shows.
    EXPECT_TRUE(container.Contains(8, 0));
    EXPECT_FALSE(container.Contains(4, 5));
    EXPECT_FALSE(container.Contains(9, 0));
    // In 64 bits 4 + UINT64_MAX wraps to 3, and UINT64_MAX + 2 in the next check wraps to 1. A
    // plain comparison of the sum with the size would accept both.
    EXPECT_FALSE(container.Contains(4, UINT64_MAX));
    EXPECT_FALSE(container.Contains(UINT64_MAX, 2));
}

TEST(ReadU32LE, AssemblesLowByteFirst) {
    // The bytes are all different, so any other order gives another number.
    const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(texcodec::tools::ReadU32LE(bytes), 0x12345678u);
}

TEST(ReportProgress, PrintsOneOverwritingLineAndNeverCancels) {
    uint32_t level = 3;
    // Starts as true so that the final check can pass only if the call really returned false.
    bool cancel = true;
    // The level number travels as a pointer packed into an integer, so the variable must outlive
    // the call.
    const std::string text = CaptureStdout(
        [&] { cancel = texcodec::texdump::ReportProgress(37.5f, reinterpret_cast<intptr_t>(&level), 0); });
    // The leading carriage return, with no line end after it, lets the next report write over this
    // one.
    EXPECT_EQ(text, "\r37.5% of mipmap 3");
    EXPECT_FALSE(cancel);
}

TEST(PrintImageMessage, FramesTheMessageWithoutInterpretingIt) {
    struct Case { const char* name; const char* formatName; const char* message; const char* text; };
    // The %d has to come out as it went in, so the message must not serve as a format string. A
    // null name is replaced by "unknown" and a null message by nothing, with the frame kept.
    const Case cases[] = {
        {"message with a percent sign", "BMP", "disk full 100%d", "\n*** BMP Format\ndisk full 100%d ***\n"},
        {"format without a name", nullptr, nullptr, "\n*** unknown Format\n ***\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureStdout([&] { texcodec::texdump::PrintImageMessage(c.formatName, c.message); }), c.text);
    }
}

TEST(HexDump, RowsPastTheFirstAreNumberedAndPadded) {
    uint8_t bytes[17];
    // Bytes 0x30 to 0x40 are the printable characters '0' to '@', so each one appears as itself in
    // the character column.
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<uint8_t>(0x30 + i);
    // 17 bytes are one more than a row holds. The row label is the offset in hexadecimal, so the
    // second row starts with 0010, and its 15 missing bytes are filled with spaces in both
    // columns.
    const std::string text = CaptureStdout([&] { texcodec::texdump::HexDump(bytes, 17); });
    EXPECT_EQ(text, "\n"
                    "0000 : 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f : 0123456789:;<=>?\n"
                    "0010 : 40 " + Spaces(15 * 3) + ": @" + Spaces(15) + "\n"
                    "\n");
}

}  // namespace
