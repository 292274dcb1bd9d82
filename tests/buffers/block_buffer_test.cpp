/*
 * Checks a buffer that addresses an image by compressed block instead of by pixel. A pixel
 * position is rounded down to its block, whose byte offset is the block row times the pitch plus
 * the block column times the block size, and raw blocks travel as arrays of 32-bit words. Many
 * cases lay the buffer over caller memory, so that the bytes can be compared before and after,
 * while a null pointer makes it allocate its own. Refused calls have to leave that memory as it
 * was.
 */
#include "buffers/block_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace texcodec {
namespace {

// settledPitch is the number of blocks in a row, rounded up, times blockBytes: 10 pixels at 4 bpp
// make 3 blocks of 4 * 4 * 4 / 8 = 8 bytes, so 24. The 5 bpp row still gets its sizes, 4 * 4 * 5 /
// 8 = 10, though no buffer type fits it.
struct GeometryCase {
    const char* name;
    uint32_t bitsPerPixel, width, height, pitch;
    uint32_t settledPitch, blockBytes;
    BufferType type;
};
const GeometryCase kGeometryCases[] = {
    {"4 bpp 10x6: three blocks of 8 a row", 4, 10, 6, 0, 24, 8, Blocks4Bpp},
    {"the pitch argument is ignored", 4, 10, 6, 1000, 24, 8, Blocks4Bpp},
    {"8 bpp 1x1: one block of 16", 8, 1, 1, 0, 16, 16, Blocks8Bpp},
    {"16 bpp 5x5: two blocks of 32", 16, 5, 5, 7, 64, 32, Blocks16Bpp},
    {"unsupported depth reports no type", 5, 4, 4, 0, 10, 10, NoBufferType},
};

TEST(BlockBuffer, PitchCoversWholeBlocksWhateverPitchIsPassed) {
    for (const GeometryCase& c : kGeometryCases) {
        SCOPED_TRACE(c.name);
        BlockBuffer buffer(4, 4, c.bitsPerPixel, c.width, c.height, c.pitch, nullptr);
        EXPECT_EQ(buffer.GetPitch(), c.settledPitch);
        EXPECT_EQ(buffer.GetBlockBytes(), c.blockBytes);
        EXPECT_EQ(buffer.GetBufferType(), c.type);
        EXPECT_TRUE(buffer.OwnsMemory());
    }
}

// 10x6 at 4 bpp: 3 x 2 blocks of 8 bytes, 48 bytes in all, at an odd address.
class BlockMemory {
public:
    // The factor 13 is odd, so the 49 bytes all differ and a block read from a wrong offset cannot
    // match by chance. The spare byte in front lets Data() start at an odd address, which
    // exercises unaligned access.
    BlockMemory() : bytes(49) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    uint8_t* Data() { return bytes.data() + 1; }
    // Leaves out the spare first byte, so offsets in a snapshot equal offsets from Data().
    std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(bytes.begin() + 1, bytes.end()); }

private:
    std::vector<uint8_t> bytes;
};

TEST(BlockBuffer, AnyPixelOfABlockAddressesThatBlock) {
    struct Case {
        uint32_t x, y, offset;
    };
    // The offset is y / 4 * 24 + x / 4 * 8 in whole-number division: pixel (9, 5) gives 24 + 16 =
    // 40, and (7, 3) gives 0 + 8 = 8.
    const Case cases[] = {{0, 0, 0}, {3, 3, 0},  {4, 0, 8},  {5, 2, 8},
                          {7, 3, 8}, {8, 0, 16}, {0, 4, 24}, {9, 5, 40}};
    BlockMemory memory;
    BlockBuffer buffer(4, 4, 4, 10, 6, 0, memory.Data());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        uint32_t words[2] = {};
        ASSERT_TRUE(buffer.ReadRawBlock(c.x, c.y, words, 2));
        EXPECT_EQ(std::memcmp(words, memory.Data() + c.offset, 8), 0);
    }
}

TEST(BlockBuffer, WrittenWordsReadBackFromAnyPixelOfTheBlock) {
    BlockMemory memory;
    std::vector<uint8_t> expected = memory.Snapshot();
    const uint32_t words[2] = {0x11223344, 0x55667788};
    // Bytes 40 to 47 are the last block of the second row; comparing the whole snapshot also
    // catches a write that lands in another block.
    std::memcpy(&expected[40], words, 8);
    BlockBuffer buffer(4, 4, 4, 10, 6, 0, memory.Data());
    ASSERT_TRUE(buffer.WriteRawBlock(9, 5, words, 2));
    EXPECT_EQ(memory.Snapshot(), expected);
    uint32_t back[2] = {};
    ASSERT_TRUE(buffer.ReadRawBlock(8, 4, back, 2));
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
}

TEST(BlockBuffer, RawBlocksRefuseNullArrayWrongCountAndPixelsOutside) {
    struct Case {
        const char* name;
        uint32_t x, y, wordCount;
        bool nullArray;
    };
    const Case cases[] = {
        {"null array", 0, 0, 2, true},
        {"four words from an 8-byte block", 0, 0, 4, false},
        {"one word", 0, 0, 1, false},
        {"x at the width", 10, 0, 2, false},
        {"y at the height", 0, 6, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockMemory memory;
        const std::vector<uint8_t> before = memory.Snapshot();
        BlockBuffer buffer(4, 4, 4, 10, 6, 0, memory.Data());
        uint32_t words[4] = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD};
        uint32_t* array = c.nullArray ? nullptr : words;
        EXPECT_FALSE(buffer.ReadRawBlock(c.x, c.y, array, c.wordCount));
        EXPECT_FALSE(buffer.WriteRawBlock(c.x, c.y, array, c.wordCount));
        EXPECT_EQ(words[0], 0xAAAAAAAAu);
        EXPECT_EQ(words[3], 0xDDDDDDDDu);
        EXPECT_EQ(memory.Snapshot(), before);
    }
}

// A run of blocks lands exactly where the blocks one by one land, whole or
// cut by the row's end (the tiles past it are refused and reported).
TEST(BlockBuffer, BlockRunWritesWhatSingleBlocksWrite) {
    const uint32_t width = 18, height = 8;  // five blocks a row, the last one cut
    // first + count may reach 6, so a run can pass the row's end by one block, at x = 20 beyond
    // the width of 18.
    for (uint32_t first = 0; first < 5; ++first)
        for (uint32_t count = 1; first + count <= 6; ++count) {
            SCOPED_TRACE(testing::Message() << "blocks " << first << "+" << count);
            std::vector<uint32_t> words(2 * count);
            for (size_t i = 0; i < words.size(); ++i) words[i] = 0x01020304u * static_cast<uint32_t>(i + 1);
            // Five blocks of 8 bytes make a pitch of 40, so two block rows fill the 80 bytes; 0xEE
            // marks the bytes that no write reached.
            std::vector<uint8_t> runMemory(80, 0xEE), singleMemory(80, 0xEE);
            BlockBuffer run(4, 4, 4, width, height, 0, runMemory.data());
            BlockBuffer single(4, 4, 4, width, height, 0, singleMemory.data());
            bool all = true;
            // The write stands before the && so that it still runs after an earlier refusal. The
            // run must likewise report failure and yet keep the blocks that fit.
            for (uint32_t t = 0; t < count; ++t)
                all = single.WriteRawBlock(4 * (first + t), 4, words.data() + 2 * t, 2) && all;
            EXPECT_EQ(run.WriteRawBlockRun(4 * first, 4, words.data(), 2, count), all);
            EXPECT_EQ(runMemory, singleMemory);
        }
}

TEST(BlockBuffer, OwnMemoryHoldsEveryBlock) {
    BlockBuffer buffer(4, 4, 8, 9, 5, 0, nullptr);
    ASSERT_NE(buffer.GetData(), nullptr);
    for (uint32_t y = 0; y < 5; y += 4) {
        for (uint32_t x = 0; x < 9; x += 4) {
            // The 9 x 5 image takes 3 x 2 blocks of 16 bytes, and the last one, at (8, 4), holds 8
            // + 4 = 12 in its third word.
            const uint32_t words[4] = {x, y, x + y, 0xFEEDFACE};
            ASSERT_TRUE(buffer.WriteRawBlock(x, y, words, 4));
        }
    }
    uint32_t back[4];
    ASSERT_TRUE(buffer.ReadRawBlock(8, 4, back, 4));
    EXPECT_EQ(back[2], 12u);
}

TEST(BlockBuffer, PixelAndChannelOperationsAllFail) {
    BlockMemory memory;
    const std::vector<uint8_t> before = memory.Snapshot();
    BlockBuffer buffer(4, 4, 4, 10, 6, 0, memory.Data());
    double d[64] = {};
    float f[64] = {};
    uint16_t s[64] = {};
    uint8_t b[64] = {};
    EXPECT_FALSE(buffer.ReadBlockD(0, 0, d));
    EXPECT_FALSE(buffer.ReadBlockF(0, 0, f));
    EXPECT_FALSE(buffer.ReadBlock16(0, 0, s));
    EXPECT_FALSE(buffer.ReadBlock8(0, 0, b));
    EXPECT_FALSE(buffer.WriteBlockD(0, 0, d));
    EXPECT_FALSE(buffer.WriteBlockF(0, 0, f));
    EXPECT_FALSE(buffer.WriteBlock16(0, 0, s));
    EXPECT_FALSE(buffer.WriteBlock8(0, 0, b));
    EXPECT_FALSE(buffer.ReadRedD(0, 0, d));
    EXPECT_FALSE(buffer.ReadGreenF(0, 0, f));
    EXPECT_FALSE(buffer.ReadBlue16(0, 0, s));
    EXPECT_FALSE(buffer.ReadAlpha8(0, 0, b));
    EXPECT_FALSE(buffer.WriteRed8(0, 0, b));
    EXPECT_FALSE(buffer.WriteAlphaD(0, 0, d));
    EXPECT_EQ(memory.Snapshot(), before);
}

// Deleting stack memory would abort (or be reported by the address sanitizer).
TEST(BlockBuffer, CallerMemoryIsNeverFreed) {
    alignas(8) uint8_t memory[48];
    {
        BlockBuffer buffer(4, 4, 4, 10, 6, 0, memory);
        EXPECT_FALSE(buffer.OwnsMemory());
        EXPECT_EQ(buffer.GetData(), memory);
    }
    SUCCEED();
}

// A zero block side would divide by zero; a block or row beyond 32 bits would
// wrap the pitch. Such buffers keep no memory and refuse every block.
TEST(BlockBuffer, UnaddressableGeometryDropsMemoryAndRefusesBlocks) {
    struct Case {
        const char* name;
        uint32_t blockWidth, blockHeight, bitsPerPixel, width, height;
    };
    // The last two overflow in different places: 2^30 blocks of 32 bytes need 2^35 bytes for a
    // row, and one block of 2^16 x 2^16 pixels at 2 bytes each needs 2^33.
    const Case cases[] = {
        {"zero block width", 0, 4, 4, 10, 6},
        {"zero block height", 4, 0, 4, 10, 6},
        {"row of blocks beyond 32 bits", 4, 4, 16, 0xFFFFFFFF, 4},
        {"block beyond 32 bits", 0x10000, 0x10000, 16, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t memory[64] = {};
        BlockBuffer over(c.blockWidth, c.blockHeight, c.bitsPerPixel, c.width, c.height, 0, memory);
        EXPECT_EQ(over.GetData(), nullptr);
        EXPECT_EQ(over.GetPitch(), 0u);
        uint32_t words[8] = {};
        // The count is taken from the block size the buffer reports, so a refusal cannot be put
        // down to a count that does not match.
        EXPECT_FALSE(over.WriteRawBlock(0, 0, words, over.GetBlockBytes() / 4));
        for (uint8_t byte : memory) ASSERT_EQ(byte, 0);
        BlockBuffer own(c.blockWidth, c.blockHeight, c.bitsPerPixel, c.width, c.height, 0, nullptr);
        EXPECT_EQ(own.GetData(), nullptr);
        EXPECT_FALSE(own.OwnsMemory());
    }
}

}  // namespace
}  // namespace texcodec
