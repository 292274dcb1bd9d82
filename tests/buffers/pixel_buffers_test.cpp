/*
 * Runs one set of block-access checks over the 8-bit, 16-bit and float pixel buffers, then adds
 * checks that need one class's own layout or values. The typed tests take a traits struct that
 * maps shared block and channel calls onto each class's own methods. Most lay a buffer over
 * patterned image memory, call it, and compare raw bytes with an expectation worked out from
 * pitch, pixel size and channel offset. Write tests patch a snapshot taken before the call and
 * then compare the whole image, so a stray byte in the row padding fails too. Comparisons of pixel
 * data are bitwise because the float patterns include NaN, which never equals itself.
 */
#include "buffers/pixel_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_order.h"

namespace texcodec {
namespace {

// These keep the word tests independent of the host's byte order: the low byte of the word is the
// first byte in memory, which matches blue at offset 0 in Traits8.
constexpr auto GetWord = &texcodec::tools::ReadU32LE;
constexpr auto PutWord = &texcodec::tools::WriteU32LE;

// What the shared tests need to know of each class: its native sample type,
// pixel size, the byte offset of each channel within a pixel, and its native
// operations.
struct Traits8 {
    using Buffer = PixelBuffer8;
    using Sample = uint8_t;
    static constexpr uint32_t kPixelBytes = 4;
    // Eight times the byte offset is the channel's shift in the little-endian word: red at offset
    // 2 sits at bits 16 to 23.
    static constexpr uint32_t kChannelOffset[4] = {2, 1, 0, 3};  // red, green, blue, alpha in B G R A
    static bool ReadBlock(Buffer& b, uint32_t x, uint32_t y, Sample* out) { return b.ReadBlock8(x, y, out); }
    static bool WriteBlock(Buffer& b, uint32_t x, uint32_t y, const Sample* in) { return b.WriteBlock8(x, y, in); }
    // The channel index runs 0 to 3 for red, green, blue and alpha, in the order of
    // kChannelOffset, and any other value falls through to alpha. A channel call moves 16 samples,
    // one for each block position, where a block call moves 64.
    static bool ReadChannel(Buffer& b, int c, uint32_t x, uint32_t y, Sample* out) {
        switch (c) {
            case 0: return b.ReadRed8(x, y, out);
            case 1: return b.ReadGreen8(x, y, out);
            case 2: return b.ReadBlue8(x, y, out);
            default: return b.ReadAlpha8(x, y, out);
        }
    }
    static bool WriteChannel(Buffer& b, int c, uint32_t x, uint32_t y, const Sample* in) {
        switch (c) {
            case 0: return b.WriteRed8(x, y, in);
            case 1: return b.WriteGreen8(x, y, in);
            case 2: return b.WriteBlue8(x, y, in);
            default: return b.WriteAlpha8(x, y, in);
        }
    }
};

struct Traits16 {
    using Buffer = PixelBuffer16;
    using Sample = uint16_t;
    static constexpr uint32_t kPixelBytes = 8;
    // Samples lie in channel order here, so the offset is the channel index times the two bytes of
    // a sample. Blue is at 4, whereas in the 8-bit layout it comes first.
    static constexpr uint32_t kChannelOffset[4] = {0, 2, 4, 6};
    static bool ReadBlock(Buffer& b, uint32_t x, uint32_t y, Sample* out) { return b.ReadBlock16(x, y, out); }
    static bool WriteBlock(Buffer& b, uint32_t x, uint32_t y, const Sample* in) { return b.WriteBlock16(x, y, in); }
    static bool ReadChannel(Buffer& b, int c, uint32_t x, uint32_t y, Sample* out) {
        switch (c) {
            case 0: return b.ReadRed16(x, y, out);
            case 1: return b.ReadGreen16(x, y, out);
            case 2: return b.ReadBlue16(x, y, out);
            default: return b.ReadAlpha16(x, y, out);
        }
    }
    static bool WriteChannel(Buffer& b, int c, uint32_t x, uint32_t y, const Sample* in) {
        switch (c) {
            case 0: return b.WriteRed16(x, y, in);
            case 1: return b.WriteGreen16(x, y, in);
            case 2: return b.WriteBlue16(x, y, in);
            default: return b.WriteAlpha16(x, y, in);
        }
    }
};

struct TraitsF {
    using Buffer = PixelBufferF;
    using Sample = float;
    static constexpr uint32_t kPixelBytes = 16;
    // Same order as the 16-bit layout with four-byte samples: alpha is the last four of the
    // pixel's 16 bytes.
    static constexpr uint32_t kChannelOffset[4] = {0, 4, 8, 12};
    static bool ReadBlock(Buffer& b, uint32_t x, uint32_t y, Sample* out) { return b.ReadBlockF(x, y, out); }
    static bool WriteBlock(Buffer& b, uint32_t x, uint32_t y, const Sample* in) { return b.WriteBlockF(x, y, in); }
    static bool ReadChannel(Buffer& b, int c, uint32_t x, uint32_t y, Sample* out) {
        switch (c) {
            case 0: return b.ReadRedF(x, y, out);
            case 1: return b.ReadGreenF(x, y, out);
            case 2: return b.ReadBlueF(x, y, out);
            default: return b.ReadAlphaF(x, y, out);
        }
    }
    static bool WriteChannel(Buffer& b, int c, uint32_t x, uint32_t y, const Sample* in) {
        switch (c) {
            case 0: return b.WriteRedF(x, y, in);
            case 1: return b.WriteGreenF(x, y, in);
            case 2: return b.WriteBlueF(x, y, in);
            default: return b.WriteAlphaF(x, y, in);
        }
    }
};

// Image memory of exactly height x pitch bytes starting at an odd address, so
// an unaligned access or a byte past the end shows up under the sanitizers.
// Every byte differs from its neighbours; for floats that includes NaN and
// infinity patterns, which must survive unchanged.
class Memory {
public:
    // The extra byte goes in front of the image, so the image ends exactly where the vector does.
    // The factor 37 is odd, so the pattern repeats only after 256 bytes, and a read that is off by
    // a pixel or a channel gets different bytes.
    Memory(uint32_t height, uint32_t pitch) : bytes(static_cast<size_t>(height) * pitch + 1), pitch(pitch) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    // One past the start of the vector's storage, which gives the odd address. The pointer is
    // valid only as long as this object lives, so a buffer built on it must not be used after
    // that.
    uint8_t* Data() { return bytes.data() + 1; }
    // Works out the expected address without the buffer under test. The products are widened to
    // size_t before the sum.
    const uint8_t* At(uint32_t col, uint32_t row, uint32_t pixelBytes) const {
        return bytes.data() + 1 + static_cast<size_t>(row) * pitch + static_cast<size_t>(col) * pixelBytes;
    }
    // Leaves out the leading byte, so index 0 of the copy is the byte Data() points to and image
    // offsets can be used on it directly.
    std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(bytes.begin() + 1, bytes.end()); }

private:
    std::vector<uint8_t> bytes;
    uint32_t pitch;
};

// The fixture holds no state. Each TYPED_TEST body is compiled once for every traits struct in the
// list, which it sees as TypeParam, so a new buffer class needs only its traits and an entry
// there.
template <class T>
class PixelBufferTest : public ::testing::Test {};
using PixelBufferTypes = ::testing::Types<Traits8, Traits16, TraitsF>;
TYPED_TEST_SUITE(PixelBufferTest, PixelBufferTypes);

// x and y are the pixel coordinates of the block's top-left corner and need not be multiples of 4.
// The expected columns and rows are absolute image positions, not offsets into the block.
struct EdgeCase {
    const char* name;
    uint32_t width, height, x, y;
    uint32_t cols[4];  // image column behind each block column
    uint32_t rows[4];  // image row behind each block row
};
// When only some of the four columns or rows exist, the rest are repeats. Three existing ones give
// p0 p1 p2 p0, two give p0 p1 p1 p0, and one gives four copies. For two, clamping to the edge
// would give p0 p1 p1 p1 and taking the index modulo two would give p0 p1 p0 p1, so neither rule
// passes this table.
const EdgeCase kEdgeCases[] = {
    {"full block", 8, 8, 4, 4, {4, 5, 6, 7}, {4, 5, 6, 7}},
    {"6x6 at (4, 4): p0 p1 p1 p0 both ways", 6, 6, 4, 4, {4, 5, 5, 4}, {4, 5, 5, 4}},
    {"7x7 at (4, 4): p0 p1 p2 p0 both ways", 7, 7, 4, 4, {4, 5, 6, 4}, {4, 5, 6, 4}},
    {"3x4: columns 0 1 2 0", 3, 4, 0, 0, {0, 1, 2, 0}, {0, 1, 2, 3}},
    {"1x1: sixteen copies", 1, 1, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"1x2: rows R0 R1 R1 R0", 1, 2, 0, 0, {0, 0, 0, 0}, {0, 1, 1, 0}},
    {"5x8 at (4, 0): one column repeated", 5, 8, 4, 0, {4, 4, 4, 4}, {0, 1, 2, 3}},
    {"6x6 at (3, 3): any top-left pixel", 6, 6, 3, 3, {3, 4, 5, 3}, {3, 4, 5, 3}},
};

// Reads each block whole and then channel by channel, and checks both against the same source
// pixel, so the two read paths must agree on how edges repeat.
TYPED_TEST(PixelBufferTest, EdgeBlockReadsRepeatColumnsThenRows) {
    using T = TypeParam;
    using Sample = typename T::Sample;
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        // Four spare bytes follow each row, so code that steps by the packed row instead of the
        // pitch lands on wrong bytes from row 1 on. For floats this also makes the pitch no
        // multiple of the 16-byte pixel.
        const uint32_t pitch = c.width * T::kPixelBytes + 4;
        Memory memory(c.height, pitch);
        typename T::Buffer buffer(c.width, c.height, pitch, memory.Data());
        Sample block[64];
        ASSERT_TRUE(T::ReadBlock(buffer, c.x, c.y, block));
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t k = 0; k < 4; ++k) {
                SCOPED_TRACE(testing::Message() << "block row " << r << " column " << k);
                const uint8_t* pixel = memory.At(c.cols[k], c.rows[r], T::kPixelBytes);
                // A block holds four samples per position, row by row: row 1, column 2 is position
                // 6 and starts at sample 24.
                EXPECT_EQ(std::memcmp(&block[4 * (4 * r + k)], pixel, T::kPixelBytes), 0);
                for (int ch = 0; ch < 4; ++ch) {
                    Sample samples[16];
                    ASSERT_TRUE(T::ReadChannel(buffer, ch, c.x, c.y, samples));
                    // A channel read gives one sample per position, so the index is not multiplied
                    // by four here.
                    EXPECT_EQ(std::memcmp(&samples[4 * r + k], pixel + T::kChannelOffset[ch], sizeof(Sample)), 0);
                }
            }
        }
    }
}

// A position is 4 x block row + block column. Entries of the arrays from count onwards are not
// looked at, so the short rows of the table may leave them out.
struct WriteCase {
    const char* name;
    uint32_t width, height, rowPadding, x, y;
    uint32_t count;
    uint32_t cols[4], rows[4], positions[4];  // the pixels that change and the block positions they take
};
// Only block positions that fall on the image are stored, and the positions that a read would fill
// with repeats are dropped. In the 6x6 case at (4, 4), positions 0, 1, 4 and 5 go to pixels (4,
// 4), (5, 4), (4, 5) and (5, 5), and the other twelve go nowhere.
const WriteCase kWriteCases[] = {
    {"6x6 at (4, 4) changes four pixels, padding untouched", 6, 6, 12, 4, 4, 4,
     {4, 5, 4, 5}, {4, 4, 5, 5}, {0, 1, 4, 5}},
    {"5x5 at (4, 4) with packed rows changes one pixel", 5, 5, 0, 4, 4, 1, {4}, {4}, {0}},
    {"6x1 at (4, 0) changes two pixels", 6, 1, 0, 4, 0, 2, {4, 5}, {0, 0}, {0, 1}},
    {"2x2 changes exactly four pixels", 2, 2, 0, 0, 0, 4, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 1, 4, 5}},
};

TYPED_TEST(PixelBufferTest, EdgeBlockWritesStoreOnlyExistingPixels) {
    using T = TypeParam;
    using Sample = typename T::Sample;
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        // With no padding, a pixel written past the right edge would hit the next row, or leave
        // the image on the last one. For 8-bit 5x5 the pitch is 20 and the image 100 bytes, so
        // column 5 of row 4 would start at offset 100, just past the end.
        const uint32_t pitch = c.width * T::kPixelBytes + c.rowPadding;
        uint8_t in[64 * sizeof(Sample)];
        // The array has at most 256 bytes, so each one is different and a swapped position cannot
        // go unnoticed. Filling bytes and copying them over also gives float samples arbitrary bit
        // patterns without a numeric conversion.
        for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(0xC0 ^ i);
        Sample block[64];
        std::memcpy(block, in, sizeof block);

        Memory memory(c.height, pitch);
        // Taken before the write, so everything the loop below does not patch, padding included,
        // is expected to keep its old value.
        std::vector<uint8_t> expected = memory.Snapshot();
        for (uint32_t i = 0; i < c.count; ++i) {
            const size_t at = static_cast<size_t>(c.rows[i]) * pitch + c.cols[i] * T::kPixelBytes;
            std::memcpy(&expected[at], in + c.positions[i] * T::kPixelBytes, T::kPixelBytes);
        }
        typename T::Buffer buffer(c.width, c.height, pitch, memory.Data());
        EXPECT_TRUE(T::WriteBlock(buffer, c.x, c.y, block));
        EXPECT_EQ(memory.Snapshot(), expected);
        // The caller's block must come back unchanged, even where its positions lie off the image.
        EXPECT_EQ(std::memcmp(block, in, sizeof in), 0);
    }
}

// Patches a single sample per existing pixel in the expectation, so a write that touches any of
// the other three channels fails the comparison of the whole image.
TYPED_TEST(PixelBufferTest, ChannelWritesChangeOneSampleOfExistingPixels) {
    using T = TypeParam;
    using Sample = typename T::Sample;
    const uint32_t width = 6, height = 6, pitch = width * T::kPixelBytes + 4;
    const uint32_t cols[4] = {4, 5, 4, 5}, rows[4] = {4, 4, 5, 5}, positions[4] = {0, 1, 4, 5};
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch);
        uint8_t in[16 * sizeof(Sample)];
        for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(0x90 + i);
        Sample samples[16];
        std::memcpy(samples, in, sizeof samples);

        Memory memory(height, pitch);
        std::vector<uint8_t> expected = memory.Snapshot();
        for (int i = 0; i < 4; ++i) {
            // For 8-bit red at pixel (5, 4) the pitch is 28, which gives 4 x 28 + 5 x 4 + 2 = 134.
            const size_t at = static_cast<size_t>(rows[i]) * pitch + cols[i] * T::kPixelBytes + T::kChannelOffset[ch];
            // The input holds one sample per block position, so the source offset is scaled by the
            // sample size and not by the pixel size.
            std::memcpy(&expected[at], in + positions[i] * sizeof(Sample), sizeof(Sample));
        }
        typename T::Buffer buffer(width, height, pitch, memory.Data());
        EXPECT_TRUE(T::WriteChannel(buffer, ch, 4, 4, samples));
        EXPECT_EQ(memory.Snapshot(), expected);
    }
}

TYPED_TEST(PixelBufferTest, BlocksWithTopLeftOutsideImageAreRefused) {
    using T = TypeParam;
    using Sample = typename T::Sample;
    // A coordinate equal to the size is already outside. With 0xFFFFFFFC, adding 4 wraps to 0 in
    // 32 bits, so a bounds check on the block's far edge would wrongly let it through.
    const uint32_t corners[][2] = {{6, 0}, {0, 6}, {8, 0}, {6, 6}, {0xFFFFFFFC, 0}};
    for (const auto& corner : corners) {
        SCOPED_TRACE(testing::Message() << corner[0] << ", " << corner[1]);
        Memory memory(6, 6 * T::kPixelBytes);
        const std::vector<uint8_t> before = memory.Snapshot();
        // Pitch 0 packs the rows, which is the size the memory above was given.
        typename T::Buffer buffer(6, 6, 0, memory.Data());
        Sample block[64];
        std::memset(block, 0xAB, sizeof block);
        EXPECT_FALSE(T::ReadBlock(buffer, corner[0], corner[1], block));
        EXPECT_FALSE(T::ReadChannel(buffer, 0, corner[0], corner[1], block));
        EXPECT_FALSE(T::WriteBlock(buffer, corner[0], corner[1], block));
        EXPECT_FALSE(T::WriteChannel(buffer, 3, corner[0], corner[1], block));
        // A refused read must leave the output as it was, so callers keep whatever they had put
        // there.
        for (size_t i = 0; i < sizeof block; ++i) ASSERT_EQ(reinterpret_cast<const uint8_t*>(block)[i], 0xAB);
        EXPECT_EQ(memory.Snapshot(), before);
        uint32_t words[4] = {};
        // This refusal has nothing to do with the corner: the call passes 0, 0 and must still
        // return false for each of the three classes.
        EXPECT_FALSE(buffer.ReadRawBlock(0, 0, words, 2));
    }
}

// Deleting stack memory would abort (or be reported by the address sanitizer).
TYPED_TEST(PixelBufferTest, CallerMemoryIsNeverFreed) {
    using T = TypeParam;
    // Sized for the largest pixel, the 16-byte float one, so the same array holds a 4x4 image for
    // every class. The inner scope ends the buffer's life while the array still exists.
    alignas(16) uint8_t memory[4 * 4 * 16];
    {
        typename T::Buffer buffer(4, 4, 0, memory);
        EXPECT_FALSE(buffer.OwnsMemory());
        EXPECT_EQ(buffer.GetData(), memory);
    }
    SUCCEED();
}

TYPED_TEST(PixelBufferTest, OwnMemoryHoldsEveryRowAndIsOwned) {
    using T = TypeParam;
    using Sample = typename T::Sample;
    // A null data pointer makes the buffer allocate its own image, and pitch 0 gives it packed
    // rows.
    typename T::Buffer buffer(5, 3, 0, nullptr);
    ASSERT_NE(buffer.GetData(), nullptr);
    EXPECT_TRUE(buffer.OwnsMemory());
    EXPECT_EQ(buffer.GetPitch(), 5 * T::kPixelBytes);
    Sample block[64];
    for (size_t i = 0; i < 64; ++i) block[i] = static_cast<Sample>(i % 7);
    // The block at x = 4 has only column 4 on the image, and row 3 of both blocks is below it, yet
    // both writes must report success.
    for (uint32_t x = 0; x < 5; x += 4) EXPECT_TRUE(T::WriteBlock(buffer, x, 0, block));
    Sample back[64];
    EXPECT_TRUE(T::ReadBlock(buffer, 4, 0, back));
    // Pixel (4, 0) was stored from position 0 of the second write, so the first four samples read
    // back must equal the first four of the block.
    EXPECT_EQ(std::memcmp(back, block, sizeof(Sample) * 4), 0);
}

// A row that no 32-bit pitch can span would make every row address wrap.
TYPED_TEST(PixelBufferTest, RowBeyond32BitsDropsMemoryAndRefusesBlocks) {
    using T = TypeParam;
    using Sample = typename T::Sample;
    // The row comes to exactly 2^32 bytes, for example 2^30 pixels of four bytes, which truncates
    // to 0 in 32 bits. It is the smallest width that no longer fits.
    const uint32_t width = static_cast<uint32_t>((uint64_t{1} << 32) / T::kPixelBytes);
    // Far smaller than the row the buffer is told about. That works only because the buffer must
    // drop the pointer and refuse each access below.
    uint8_t memory[64] = {};
    typename T::Buffer over(width, 1, 0, memory);
    EXPECT_EQ(over.GetData(), nullptr);
    EXPECT_FALSE(over.OwnsMemory());
    Sample block[64] = {};
    EXPECT_FALSE(T::ReadBlock(over, 0, 0, block));
    EXPECT_FALSE(T::WriteBlock(over, 0, 0, block));
    EXPECT_FALSE(T::WriteChannel(over, 0, 0, 0, block));
    for (uint8_t byte : memory) ASSERT_EQ(byte, 0);

    // The same width without caller memory must not lead to an allocation either.
    typename T::Buffer own(width, 2, 0, nullptr);
    EXPECT_EQ(own.GetData(), nullptr);
    EXPECT_FALSE(T::ReadChannel(own, 1, 0, 0, block));
}

struct PitchCase {
    const char* name;
    int kind;  // 8, 16 or 32 (float)
    uint32_t width, pitch, settled;
};
// The settled pitch is the larger of the one asked for and width x pixel size: five 16-bit pixels
// need 40 bytes, so 39 becomes 40 and 48 stays. The float case with 52 shows that a larger pitch
// is not rounded to a multiple of the pixel size.
const PitchCase kPitchCases[] = {
    {"8-bit pitch 0 packs the row", 8, 5, 0, 20},
    {"8-bit pitch too small is raised", 8, 5, 16, 20},
    {"8-bit pitch equal to the row stays", 8, 5, 20, 20},
    {"8-bit larger pitch stays", 8, 5, 32, 32},
    {"16-bit pitch 0 packs the row", 16, 5, 0, 40},
    {"16-bit pitch too small is raised", 16, 5, 39, 40},
    {"16-bit larger pitch stays", 16, 5, 48, 48},
    {"float pitch 0 packs the row", 32, 3, 0, 48},
    {"float pitch too small is raised", 32, 3, 47, 48},
    {"float larger pitch stays", 32, 3, 52, 52},
};

TEST(PixelBuffers, PitchIsRaisedToThePackedRowWhenNotLarger) {
    uint8_t memory[256];
    for (const PitchCase& c : kPitchCases) {
        SCOPED_TRACE(c.name);
        // No row settles at 0, so a table entry with an unknown kind fails instead of passing
        // unnoticed.
        uint32_t pitch = 0;
        if (c.kind == 8) pitch = PixelBuffer8(c.width, 1, c.pitch, memory).GetPitch();
        if (c.kind == 16) pitch = PixelBuffer16(c.width, 1, c.pitch, memory).GetPitch();
        if (c.kind == 32) pitch = PixelBufferF(c.width, 1, c.pitch, memory).GetPitch();
        EXPECT_EQ(pitch, c.settled);
    }
}

TEST(PixelBuffers, ReportTheirBufferTypes) {
    uint8_t memory[16];
    EXPECT_EQ(PixelBuffer8(1, 1, 0, memory).GetBufferType(), Argb8);
    EXPECT_EQ(PixelBuffer16(1, 1, 0, memory).GetBufferType(), Argb16);
    EXPECT_EQ(PixelBufferF(1, 1, 0, memory).GetBufferType(), ArgbF);
}

TEST(PixelBuffer8, ChannelsSitAtTheirShiftInTheWord) {
    uint8_t memory[4];
    // From the top byte down the word holds alpha 0x80, red 0x40, green 0x20 and blue 0x10, so a
    // mixed-up shift shows at once.
    PutWord(memory, 0x80402010);
    PixelBuffer8 buffer(1, 1, 0, memory);
    uint8_t red[16], green[16], blue[16], alpha[16];
    ASSERT_TRUE(buffer.ReadRed8(0, 0, red));
    ASSERT_TRUE(buffer.ReadGreen8(0, 0, green));
    ASSERT_TRUE(buffer.ReadBlue8(0, 0, blue));
    ASSERT_TRUE(buffer.ReadAlpha8(0, 0, alpha));
    // All sixteen samples are copies of the only pixel, and checking the last one proves the whole
    // array was filled.
    EXPECT_EQ(red[15], 0x40);
    EXPECT_EQ(green[15], 0x20);
    EXPECT_EQ(blue[15], 0x10);
    EXPECT_EQ(alpha[15], 0x80);
    const uint8_t full[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(buffer.WriteGreen8(0, 0, full));
    // Only bits 8 to 15 may change, so the write has to merge with the stored word and not replace
    // it.
    EXPECT_EQ(GetWord(memory), 0x8040FF10u);
}

// Any other shift or sample index would reach bits or bytes outside the pixel.
TEST(PixelBuffers, ChannelPositionOutsideThePixelIsRefused) {
    uint8_t memory[16] = {};
    // Only the first element is set, and that is enough: position 0 is the one a 1x1 image would
    // store, so an accepted write would show in the zeroed memory.
    uint8_t bytes[16] = {0xFF};
    uint16_t words[16] = {0xFFFF};
    float floats[16] = {1.0f};
    PixelBuffer8 b8(1, 1, 0, memory);
    PixelBuffer16 b16(1, 1, 0, memory);
    PixelBufferF bF(1, 1, 0, memory);
    // 4 would straddle two channels, and 32 and 40 lie beyond the 32-bit pixel.
    const uint32_t shifts[] = {4, 32, 40};
    for (uint32_t shift : shifts) {
        SCOPED_TRACE(shift);
        EXPECT_FALSE(b8.ReadChannel(0, 0, bytes, shift));
        EXPECT_FALSE(b8.WriteChannel(0, 0, bytes, shift));
    }
    // For these two classes the last argument is a sample index, and 4 is the first one past
    // alpha.
    EXPECT_FALSE(b16.ReadChannel(0, 0, words, 4));
    EXPECT_FALSE(b16.WriteChannel(0, 0, words, 4));
    EXPECT_FALSE(bF.ReadChannel(0, 0, floats, 4));
    EXPECT_FALSE(bF.WriteChannel(0, 0, floats, 4));
    for (uint8_t byte : memory) ASSERT_EQ(byte, 0);
}

TEST(PixelBufferF, StoresAndReturnsNanInfinityAndOutOfRangeBitForBit) {
    // Passing a signalling NaN through float arithmetic can turn it into a quiet one, so the
    // values are moved with memcpy and compared as bits.
    const uint32_t patterns[4] = {0x7FA00001u /* signalling NaN */, 0xFF800000u /* -infinity */,
                                  0x3FC00000u /* 1.5 */, 0xFFC12345u /* negative quiet NaN */};
    float pixel[4];
    std::memcpy(pixel, patterns, sizeof pixel);
    float block[64];
    for (int k = 0; k < 16; ++k) std::memcpy(&block[4 * k], pixel, sizeof pixel);
    uint8_t memory[16] = {};
    PixelBufferF buffer(1, 1, 0, memory);
    ASSERT_TRUE(buffer.WriteBlockF(0, 0, block));
    EXPECT_EQ(std::memcmp(memory, patterns, 16), 0);
    float back[64];
    ASSERT_TRUE(buffer.ReadBlockF(0, 0, back));
    // The 1x1 image reads back as sixteen copies, and the input block was filled the same way, so
    // all 64 samples can be compared.
    EXPECT_EQ(std::memcmp(back, block, sizeof back), 0);

    float alpha[16];
    // Replaces the stored alpha, the last of the patterns, with the signalling NaN. Afterwards
    // both alpha, at byte 12, and red, at byte 0, must hold it.
    for (int k = 0; k < 16; ++k) std::memcpy(&alpha[k], &patterns[0], 4);
    ASSERT_TRUE(buffer.WriteAlphaF(0, 0, alpha));
    float red[16];
    ASSERT_TRUE(buffer.ReadRedF(0, 0, red));
    uint32_t bits[2];
    std::memcpy(&bits[0], &memory[12], 4);
    std::memcpy(&bits[1], &red[5], 4);
    EXPECT_EQ(bits[0], 0x7FA00001u);
    EXPECT_EQ(bits[1], 0x7FA00001u);
}

TEST(PixelBufferCopyFrom, SixteenFromEightRepeatsBytesAndReordersChannels) {
    uint8_t source[4];
    // Alpha 0x80, red 0xFF, green 0x40 and blue 0x00. The 16-bit pixel stores red first, and 0x40
    // becomes 0x4040.
    PutWord(source, 0x80FF4000);
    uint16_t samples[4] = {};
    PixelBuffer8 from(1, 1, 0, source);
    PixelBuffer16 to(1, 1, 0, samples);
    to.CopyFrom(from);
    EXPECT_EQ(samples[0], 0xFFFF);
    EXPECT_EQ(samples[1], 0x4040);
    EXPECT_EQ(samples[2], 0x0000);
    EXPECT_EQ(samples[3], 0x8080);
}

TEST(PixelBufferCopyFrom, EightFromSixteenRoundsEachSample) {
    // A low byte of 0x80 or more rounds up: 0x8080 gives 0x81 and 0x1280 gives 0x13, while 0xFFFF
    // stays at 0xFF instead of wrapping to 0. With red first, the word becomes 0xFF811300.
    const uint16_t samples[4] = {0x8080, 0x1280, 0x0000, 0xFFFF};
    uint8_t memory[8];
    std::memcpy(memory, samples, sizeof samples);
    uint8_t target[4] = {};
    PixelBuffer16 from(1, 1, 0, memory);
    PixelBuffer8 to(1, 1, 0, target);
    to.CopyFrom(from);
    EXPECT_EQ(GetWord(target), 0xFF811300u);
}

// A run of tiles is exactly the tiles one by one, from every start and for
// every length, in images whose edges cut tiles both ways, with padded and
// packed pitches; a run reaching past the image ends in zero tiles and reports it.
TEST(PixelBuffer8, TileRunEqualsTheTilesOneByOne) {
    struct Size { uint32_t width, height, padding; };
    for (const Size size : {Size{13, 9, 0}, Size{16, 8, 12}, Size{5, 3, 4}}) {
        const uint32_t pitch = size.width * 4 + size.padding;
        Memory memory(size.height, pitch);
        PixelBuffer8 buffer(size.width, size.height, pitch, memory.Data());
        // Counts a partly covered tile at the right edge as one, so a width of 13 has 4.
        const uint32_t across = (size.width + 3) / 4;
        // The counts go up to one tile past the edge: with 4 tiles across, a run from tile 0 is
        // tried with 1 to 5.
        for (uint32_t y = 0; y < size.height; y += 4)
            for (uint32_t first = 0; first < across; ++first)
                for (uint32_t count = 1; first + count <= across + 1; ++count) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " y " << y << " tiles "
                                                    << first << "+" << count);
                    // The two arrays start with different fills on purpose. A refused ReadBlock8
                    // leaves its zeros in place, while the run must write its own zeros over the
                    // 0xCD.
                    std::vector<uint8_t> run(64 * count, 0xCD), single(64 * count, 0);
                    bool all = true;
                    // The read stands to the left of the &&, so it still happens for later tiles
                    // after one has failed.
                    for (uint32_t t = 0; t < count; ++t)
                        all = buffer.ReadBlock8(4 * (first + t), y, single.data() + 64 * t) && all;
                    EXPECT_EQ(buffer.ReadTileRun8(4 * first, y, count, run.data()), all);
                    EXPECT_EQ(run, single);
                }
    }
}

// Same class, different pitches: every pixel copied once, padding untouched.
TYPED_TEST(PixelBufferTest, CopyFromSameClassCopiesEveryPixelAcrossPitches) {
    using T = TypeParam;
    // Neither side is a multiple of 4, so the image ends in partial blocks to the right and below.
    const uint32_t width = 7, height = 6;
    const uint32_t sourcePitch = width * T::kPixelBytes, targetPitch = width * T::kPixelBytes + 8;
    Memory source(height, sourcePitch);
    Memory target(height, targetPitch);
    // Starts from the target's own bytes and replaces only the pixel part of each row, which
    // leaves its eight padding bytes expected unchanged.
    std::vector<uint8_t> expected = target.Snapshot();
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&expected[y * targetPitch], source.At(0, y, T::kPixelBytes), width * T::kPixelBytes);
    typename T::Buffer from(width, height, sourcePitch, source.Data());
    typename T::Buffer to(width, height, targetPitch, target.Data());
    to.CopyFrom(from);
    EXPECT_EQ(target.Snapshot(), expected);
}

}  // namespace
}  // namespace texcodec
