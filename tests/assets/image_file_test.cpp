// ReadImageFile: 16-bit and float files keep their samples (written here
// through FreeImage), an 8-bit read of them is what the tools always read,
// and bad files are refused with memory untouched.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_helpers.h"
#include "texcodec_assets.h"

namespace {

namespace fs = std::filesystem;

// With data left null the call only describes the file: it fills in format, width, height and the
// dataSize a decode needs. Callers then point data at a buffer of that size and pass the same
// record again. A caller that gives result gets the code unchecked.
Texture Info(const fs::path& path, uint64_t maxPixels = UINT64_MAX, int32_t* result = nullptr) {
    Texture t = {};
    t.size = TEXCODEC_TEXTURE_SIZE;
    const int32_t r = ReadImageFile(path.c_str(), maxPixels, &t);
    if (result) *result = r;
    else EXPECT_EQ(r, AssetsOk) << path;
    return t;
}

// A 5 x 3 RGBA16 PNG whose samples are 1000 * channel + 37 * (x + 5 y) + 1.
fs::path WriteRgba16(const fs::path& folder) {
    // Red runs from 1 to 519, green from 1001, blue from 2001 and alpha from 60001 to 60519, so a
    // swapped channel or a misplaced texel gives a wrong value, and the largest sample still fits
    // in 16 bits.
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGBA16, 5, 3);
    for (unsigned line = 0; line < 3; ++line) {
        FIRGBA16* row = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(bitmap, int(line)));
        const unsigned y = 2 - line;  // FreeImage's line 0 is the bottom row
        for (unsigned x = 0; x < 5; ++x) {
            const WORD base = WORD(37 * (x + 5 * y) + 1);
            row[x] = {WORD(base), WORD(1000 + base), WORD(2000 + base), WORD(60000 + base)};
        }
    }
    const fs::path path = folder / "rgba16.png";
    // A function that returns a value can't use ASSERT_TRUE, so a failed save is recorded and the
    // bitmap is still freed.
    EXPECT_TRUE(FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0));
    FreeImage_Unload(bitmap);
    return path;
}

TEST(ReadImageFile, SixteenBitAndFloatFilesKeepEveryBit) {
    texcodec_test::TempFolder folder;
    const fs::path png = WriteRgba16(folder.path());
    Texture t = Info(png);
    EXPECT_EQ(t.format, FormatArgb16);
    EXPECT_EQ(t.width, 5u);
    EXPECT_EQ(t.height, 3u);
    // Fatal on purpose: the next read writes dataSize bytes into samples, which holds exactly
    // these 120.
    ASSERT_EQ(t.dataSize, 5u * 3 * 8);
    std::vector<uint16_t> samples(5 * 3 * 4);
    t.data = reinterpret_cast<uint8_t*>(samples.data());
    ASSERT_EQ(ReadImageFile(png.c_str(), UINT64_MAX, &t), AssetsOk);
    // i counts texels from the top left, row by row, so it equals x + 5 y in the writer's formula.
    for (unsigned i = 0; i < 15; ++i) {
        const uint16_t base = uint16_t(37 * i + 1);
        EXPECT_EQ(samples[4 * i + 0], base);
        EXPECT_EQ(samples[4 * i + 1], 1000 + base);
        EXPECT_EQ(samples[4 * i + 3], 60000 + base);
    }
    // As 8-bit ARGB: the top 8 bits, bytes B, G, R, A.
    t.format = FormatArgb8;
    // The record still holds the 16-bit size, 120 bytes; four bytes a texel need 60.
    t.dataSize = 5 * 3 * 4;
    std::vector<uint8_t> bytes(t.dataSize);
    t.data = bytes.data();
    ASSERT_EQ(ReadImageFile(png.c_str(), UINT64_MAX, &t), AssetsOk);
    // Texel 7 is x = 2, y = 1, with base 260. Red is 260 >> 8 = 1, blue 2260 >> 8 = 8 and alpha
    // 60260 >> 8 = 235. Rounded division by 257 would give 9 for blue and 234 for alpha, so this
    // tells truncation from rounding.
    EXPECT_EQ(bytes[4 * 7 + 2], (37 * 7 + 1) >> 8);
    EXPECT_EQ(bytes[4 * 7 + 0], (2000 + 37 * 7 + 1) >> 8);
    EXPECT_EQ(bytes[4 * 7 + 3], (60000 + 37 * 7 + 1) >> 8);

    // Float RGB (TIFF) reads as float RGBA with alpha 1.
    FIBITMAP* floats = FreeImage_AllocateT(FIT_RGBF, 2, 2);
    for (unsigned line = 0; line < 2; ++line) {
        FIRGBF* row = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(floats, int(line)));
        // 1.125 and 2.5 lie above 1, so the samples also go beyond the range of the integer
        // formats. Blue carries the line number and so shows the row order.
        for (unsigned x = 0; x < 2; ++x) row[x] = {0.125f + float(x), 2.5f, float(line) * 0.001f};
    }
    const fs::path tiff = folder.path() / "float.tif";
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, floats, tiff.c_str(), 0));
    FreeImage_Unload(floats);
    Texture f = Info(tiff);
    ASSERT_EQ(f.format, FormatArgbF);
    std::vector<float> values(16);
    f.data = reinterpret_cast<uint8_t*>(values.data());
    ASSERT_EQ(ReadImageFile(tiff.c_str(), UINT64_MAX, &f), AssetsOk);
    EXPECT_EQ(values[0], 0.125f);        // top-left red
    EXPECT_EQ(values[4], 1.125f);        // top-right red
    EXPECT_EQ(values[2], 0.001f);        // the top row is FreeImage's line 1
    EXPECT_EQ(values[3], 1.0f);
}

TEST(ReadImageFile, BadFilesAreRefusedWithMemoryUntouched) {
    texcodec_test::TempFolder folder;
    const fs::path png = WriteRgba16(folder.path());
    const std::string whole = texcodec_test::ReadFile(png);
    const fs::path truncated = folder.path() / "truncated.png";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // file is read.
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const fs::path text = folder.path() / "notes.txt";
    std::ofstream(text) << "not a picture\n";
    const fs::path textPng = folder.path() / "notes.png";
    std::ofstream(textPng) << "not a picture\n";
    // A PNG whose header (its checksum right) claims 50000 x 50000 pixels over 5 x 3 of data.
    const fs::path lying = folder.path() / "lying.png";
    {
        // The first 33 bytes are the 8-byte PNG signature and the whole IHDR chunk: length, type,
        // 13 data bytes and checksum.
        std::string bytes = whole.substr(0, 33);
        const unsigned char size[8] = {0, 0, 0xC3, 0x50, 0, 0, 0xC3, 0x50};
        // Width and height are big-endian 32-bit numbers at offsets 16 and 20; 0xC350 is 50000.
        bytes.replace(16, 8, reinterpret_cast<const char*>(size), 8);
        uint32_t crc = 0xFFFFFFFFu;  // CRC-32 of the chunk type and data, bytes 12..28
        for (size_t i = 12; i < 29; ++i) {
            crc ^= uint8_t(bytes[i]);
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
        // PNG stores the checksum with its high byte first, in bytes 29 to 32.
        for (int k = 0; k < 4; ++k) bytes[29 + size_t(k)] = char(crc >> (24 - 8 * k));
        std::ofstream(lying, std::ios::binary) << bytes << whole.substr(33);
    }
    struct Case {
        const char* what;
        fs::path path;
        uint64_t maxPixels;
        int32_t want;
        bool inHeader;  // the size-only call fails too
    };
    // The two text files have the same contents but different results, so the file name matters
    // too. The truncated file keeps its header, so its size-only call succeeds. The good file has
    // 15 pixels, one more than the limit of 14.
    const Case cases[] = {
        {"missing", folder.path() / "absent.png", UINT64_MAX, AssetsCannotOpen, true},
        {"text", text, UINT64_MAX, AssetsNotAnImage, true},
        {"text named .png", textPng, UINT64_MAX, AssetsDamagedImage, true},
        {"truncated", truncated, UINT64_MAX, AssetsDamagedImage, false},
        {"lying header", lying, 1u << 24, AssetsImageTooLarge, true},
        {"too large", png, 14, AssetsImageTooLarge, true},
    };
    for (const Case& c : cases) {
        // The record below is right for the 5 x 3 file, 120 bytes in all, so a refusal comes from
        // the file or the pixel limit and not from the record.
        std::vector<uint8_t> memory(5 * 3 * 8, 0xA5);
        Texture t = {};
        t.size = TEXCODEC_TEXTURE_SIZE;
        t.width = 5;
        t.height = 3;
        t.format = FormatArgb16;
        t.dataSize = uint32_t(memory.size());
        t.data = memory.data();
        EXPECT_EQ(ReadImageFile(c.path.c_str(), c.maxPixels, &t), c.want) << c.what;
        // One changed byte means that samples were written before the file was refused.
        for (uint8_t b : memory) ASSERT_EQ(b, 0xA5) << c.what;
        Texture probe = {};
        probe.size = TEXCODEC_TEXTURE_SIZE;
        EXPECT_EQ(ReadImageFile(c.path.c_str(), c.maxPixels, &probe), c.inHeader ? c.want : AssetsOk)
            << c.what << " (size only)";
        EXPECT_NE(std::string(AssetsResultText(c.want)), "unknown result");
    }
}

}  // namespace
