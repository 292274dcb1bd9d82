// Helpers the tools share: command-line parsing, little-endian fields and
// image decoding.
#include "arguments.h"
#include "byte_order.h"
#include "image_io.h"
#include "test_helpers.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using texcodec::tools::ParseCommandLine;
using texcodec::tools::ParseDecimal;

TEST(ParseDecimal, TakesDecimalDigitsOnlyWithinTheRange) {
    struct Case {
        const char* text;
        // Both bounds are inclusive: with the range 1 to 100 the rows below accept "100" and
        // refuse "0" and "101".
        uint64_t min, max;
        bool accepted;
        uint64_t value;
    };
    const Case cases[] = {
        {"10", 0, 100, true, 10},
        {"010", 0, 100, true, 10},  // leading zeros are not octal
        {"08", 0, 100, true, 8},
        {"0", 0, 100, true, 0},
        {"18446744073709551615", 0, UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", 0, UINT64_MAX, false, 0},  // one past the largest
        {"99999999999999999999", 0, UINT64_MAX, false, 0},
        {"0x10", 0, 100, false, 0},
        {"1e3", 0, 10000, false, 0},
        {"-1", 0, 100, false, 0},
        {"+1", 0, 100, false, 0},
        {" 1", 0, 100, false, 0},
        {"1 ", 0, 100, false, 0},
        {"", 0, 100, false, 0},
        {"0", 1, 100, false, 0},
        {"101", 1, 100, false, 0},
        {"100", 1, 100, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value differs from the 0 that refused rows carry, so a parser that stored 0
        // before refusing would be caught by the second check.
        uint64_t value = 12345;
        EXPECT_EQ(ParseDecimal(c.text, c.min, c.max, &value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : 12345u);  // untouched when refused
    }
    uint64_t value = 0;
    // A null text has to be refused like a malformed one, not read.
    EXPECT_FALSE(ParseDecimal(nullptr, 0, 100, &value));
}

TEST(ParseDecimalOption, NamesTheOptionTheRangeAndTheText) {
    uint64_t value = 0;
    std::string error;
    EXPECT_FALSE(texcodec::tools::ParseDecimalOption("--levels", "0x10", 1, 32, &value, &error));
    // The whole message is compared, so a change to its wording or to the way the bounds are
    // printed has to be made here too.
    EXPECT_EQ(error, "--levels needs a whole number from 1 to 32 in decimal digits, not '0x10'");
}

// Outcome of one parse. The strings own their text, so it stays valid after the argument array
// built in Parse is gone.
struct Parsed {
    bool ok = false;
    std::string error;
    std::vector<std::string> seen;  // "code=value" per option, in order
    std::vector<std::string> operands;
};

// Runs ParseCommandLine on the words as a tool would and records what reaches the handler. The
// words are taken by value because the parser gets writable pointers into them.
Parsed Parse(std::vector<std::string> words) {
    // 256 and 257 lie above every char code, so a long-only option cannot be mistaken for a short
    // one. "jobs" reuses 'j', which gives both spellings one code. The zero entry ends the table.
    static const option kLong[] = {
        {"levels", required_argument, nullptr, 256},
        {"dds", no_argument, nullptr, 257},
        {"jobs", required_argument, nullptr, 'j'},
        {nullptr, 0, nullptr, 0},
    };
    // The program name fills argv[0]. It must go in before the pointers are collected, since
    // inserting moves the strings and would leave earlier pointers dangling.
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    // As in main, a null follows the last argument; words.size() does not count it.
    argv.push_back(nullptr);
    Parsed parsed;
    const auto handle = [&parsed](int code, const char* value, std::string* error) {
        // The code is tested first because a flag arrives with a null value, from which no
        // std::string may be built.
        if (code == 'j' && std::string(value) == "refuse") {
            *error = "handler refused";
            return false;
        }
        // Codes are written as decimal numbers, so 'j' shows as 106 and 'h' as 104; "-" stands for
        // a null value. For example, "-j4" is recorded as "106=4".
        parsed.seen.push_back(std::to_string(code) + "=" + (value ? value : "-"));
        return true;
    };
    // In the short option string 'h' stands alone and takes no value, while the colon makes 'j'
    // require one.
    parsed.ok = ParseCommandLine(static_cast<int>(words.size()), argv.data(), "hj:", kLong, handle, &parsed.operands,
                                 &parsed.error);
    return parsed;
}

TEST(ParseCommandLine, OptionsInEveryGnuSpellingAndTheReasonForEachRefusal) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::string> seen;
        std::vector<std::string> operands;
        const char* error;  // null when the parse succeeds
    };
    const Case cases[] = {
        {"value apart", {"--levels", "3", "a", "b"}, {"256=3"}, {"a", "b"}, nullptr},
        {"value joined", {"a", "--levels=3", "b"}, {"256=3"}, {"a", "b"}, nullptr},
        {"options after operands", {"a", "b", "--dds", "-j", "4"}, {"257=-", "106=4"}, {"a", "b"}, nullptr},
        {"short value joined", {"-j4", "a"}, {"106=4"}, {"a"}, nullptr},
        {"long name abbreviated", {"--lev", "2"}, {"256=2"}, {}, nullptr},
        {"double dash ends options", {"--", "--dds"}, {}, {"--dds"}, nullptr},
        {"long value missing", {"a", "--levels"}, {}, {}, "--levels needs a value"},
        {"short value missing", {"a", "-j"}, {}, {}, "-j needs a value"},
        {"value to a flag", {"--dds=yes"}, {}, {}, "--dds takes no value"},
        {"unknown long", {"--fast", "a"}, {}, {}, "unknown option --fast"},
        {"unknown long with value", {"--fast=1"}, {}, {}, "unknown option --fast"},
        {"unknown short", {"-q"}, {}, {}, "unknown option -q"},
        {"unknown short in a cluster", {"--dds", "-hq"}, {"257=-", "104=-"}, {}, "unknown option -q"},
        {"handler refusal", {"-j", "refuse"}, {}, {}, "handler refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = Parse(c.words);
        EXPECT_EQ(parsed.ok, c.error == nullptr);
        // A successful parse must also leave the error text empty.
        EXPECT_EQ(parsed.error, c.error ? c.error : "");
        // Operands are compared on success only; what a refused parse leaves there is not fixed by
        // this test.
        if (c.error == nullptr) {
            EXPECT_EQ(parsed.operands, c.operands);
        }
        // A refused row checks the handled options only if it lists some. With "--dds", "-hq" the
        // handler has already seen 257 and 104 when 'q' stops the parse.
        if (c.error == nullptr || !c.seen.empty()) {
            EXPECT_EQ(parsed.seen, c.seen);
        }
    }
}

TEST(ByteOrder, FieldsAreStoredLowByteFirstAndReadBack) {
    std::vector<uint8_t> appended;
    texcodec::tools::AppendU16LE(&appended, 0xA1B2);
    texcodec::tools::AppendU32LE(&appended, 0x12345678u);
    EXPECT_EQ(appended, (std::vector<uint8_t>{0xB2, 0xA1, 0x78, 0x56, 0x34, 0x12}));
    uint8_t written[6] = {};
    texcodec::tools::WriteU16LE(written, 0xA1B2);
    // The offset 2 skips the 16-bit field, so the six bytes line up with those built by appending.
    texcodec::tools::WriteU32LE(written + 2, 0x12345678u);
    EXPECT_EQ(std::vector<uint8_t>(written, written + 6), appended);
    EXPECT_EQ(texcodec::tools::ReadU16LE(written), 0xA1B2);
    EXPECT_EQ(texcodec::tools::ReadU32LE(written + 2), 0x12345678u);
    const uint8_t high[4] = {0xFF, 0xFF, 0xFF, 0xFE};  // no sign extension of the top byte
    EXPECT_EQ(texcodec::tools::ReadU32LE(high), 0xFEFFFFFFu);
}

// The decoder mrbpack uses holds an image once (in place, or widened row by
// row); it must give exactly the pixels of the plain copying loader, which
// leaves every conversion to FreeImage.
TEST(DecodeImage, GivesThePixelsOfTheCopyingLoaderForEveryPixelDepth) {
    texcodec_test::TempFolder folder;
    const std::string data = TEXCODEC_TEST_DATA_DIR;
    FIBITMAP* photo = FreeImage_Load(FIF_PNG, (data + "/coffee.png").c_str(), 0);
    ASSERT_NE(photo, nullptr);
    FIBITMAP* photo24 = FreeImage_ConvertTo24Bits(photo);
    struct Case {
        const char* name;
        // Each row owns its bitmap, which the loop unloads once it is saved.
        FIBITMAP* bitmap;  // saved as name in the folder; null: the file in tests/data
        unsigned bpp;
    };
    const Case cases[] = {
        {"rgb24.png", FreeImage_Clone(photo24), 24},
        {"rgb24.tga", FreeImage_Clone(photo24), 24},
        {"grey8.png", FreeImage_ConvertToGreyscale(photo), 8},
        {"palette8.png", FreeImage_ColorQuantize(photo24, FIQ_WUQUANT), 8},
        {"horse-alpha.png", nullptr, 32},
    };
    // The rows hold bitmaps of their own, so both sources can be released before the loop runs.
    FreeImage_Unload(photo24);
    FreeImage_Unload(photo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = data + "/" + c.name;
        if (c.bitmap != nullptr) {
            path = (folder.path() / c.name).string();
            // Checked before saving, so that a row cannot quietly exercise another depth than the
            // one it is meant for.
            ASSERT_EQ(FreeImage_GetBPP(c.bitmap), c.bpp);
            // The file name's extension picks the format, so the same 24-bit pixels are written
            // once as PNG and once as TGA.
            ASSERT_TRUE(FreeImage_Save(FreeImage_GetFIFFromFilename(c.name), c.bitmap, path.c_str(), 0));
            FreeImage_Unload(c.bitmap);
        }
        texcodec::tools::ImageArgb8 copied;
        std::string error;
        ASSERT_TRUE(texcodec::tools::LoadImageArgb8(path, copied, error)) << error;
        texcodec::tools::DecodedImage decoded;
        // The largest possible limit keeps the size check out of this comparison.
        ASSERT_TRUE(texcodec::tools::DecodeImage(path, UINT32_MAX, &decoded, &error)) << error;
        ASSERT_EQ(decoded.width(), copied.width);
        ASSERT_EQ(decoded.height(), copied.height);
        // Mismatches are counted so that a broken conversion gives one failure, not one for each
        // pixel.
        size_t differing = 0;
        for (uint32_t y = 0; y < copied.height; ++y) {
            for (uint32_t x = 0; x < copied.width; ++x) {
                uint32_t word;
                // Decoded rows are pitch bytes apart and a pixel takes 4 bytes, so x = 3 starts at
                // byte 12 of its row. The copied pixels are packed without gaps and indexed by
                // width instead. memcpy avoids any assumption about alignment.
                std::memcpy(&word, decoded.bits() + decoded.pitch() * y + 4 * x, sizeof word);
                differing += word != copied.pixels[static_cast<size_t>(y) * copied.width + x];
            }
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(DecodeImage, RefusesAnImageAboveTheLimitAndAFileThatIsNone) {
    texcodec::tools::DecodedImage decoded;
    std::string error;
    // The image has 600 * 400 = 240000 pixels, so this limit is one too small; the next call shows
    // that a limit equal to the pixel count is accepted.
    EXPECT_FALSE(texcodec::tools::DecodeImage(std::string(TEXCODEC_TEST_DATA_DIR) + "/coffee.png", 600 * 400 - 1,
                                             &decoded, &error));
    EXPECT_EQ(error, "image of 600x400 is too large (at most 239999 pixels)");
    EXPECT_TRUE(decoded.empty());
    EXPECT_TRUE(texcodec::tools::DecodeImage(std::string(TEXCODEC_TEST_DATA_DIR) + "/coffee.png", 600 * 400, &decoded,
                                            &error));
    EXPECT_FALSE(decoded.empty());
    // The same object still holds the image from the call before, so this also checks that a
    // failed decode leaves it empty and not with the old pixels.
    EXPECT_FALSE(texcodec::tools::DecodeImage(std::string(TEXCODEC_TEST_DATA_DIR) + "/README.md", UINT32_MAX,
                                             &decoded, &error));
    EXPECT_TRUE(decoded.empty());
}

}  // namespace
