/*
 * Checks the size calculation, the mapping from format to codec and the byte layout of the public
 * records against fixed numbers, with no pixel data involved. Each row of a table becomes a
 * Texture through MakeTexture and goes to CalculateBufferSize, where 0 is the answer for whatever
 * is refused. The tests share nothing that changes, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "formats.h"
#include "texcodec.h"

namespace {

// Leaves dataSize 0 and data null, as the size has to follow from the other fields alone.
Texture MakeTexture(uint32_t width, uint32_t height, uint32_t pitch, int32_t format) {
    return Texture{TEXCODEC_TEXTURE_SIZE, width, height, pitch, format, 0, nullptr};
}

struct SizeCase {
    const char* name;
    uint32_t width, height, pitch;
    int32_t format;
    uint32_t bytes;
};

// Block formats round each side up to whole 4x4 blocks: 5x5 DXT1 is 2 * 2 * 8 = 32. Others
// multiply the pitch, or the packed row when pitch is 0, by the height. In the 2^64 + 64 rows,
// 0x40010002 * 4 * 0xFFFC0008 leaves 64 in 64-bit arithmetic, a believable size for a refused
// texture.
const SizeCase kSizeCases[] = {
    {"one pixel takes a whole DXT1 block", 1, 1, 0, FormatDxt1, 8},
    {"one pixel takes a whole DXT5 block", 1, 1, 0, FormatDxt5, 16},
    {"5x5 DXT1 is 2x2 blocks", 5, 5, 0, FormatDxt1, 32},
    {"4x4 single channel is one 8-byte block", 4, 4, 0, FormatSingleChannel, 8},
    {"two-channel blocks are 16 bytes", 8, 4, 0, FormatTwoChannelRedFirst, 32},
    {"packed ARGB8 rows", 3, 2, 0, FormatArgb8, 24},
    {"ARGB8 pitch wider than a row", 3, 2, 16, FormatArgb8, 32},
    {"pitch shorter than a row is taken as given", 3, 2, 4, FormatArgb8, 8},
    {"packed ARGB16 rows", 3, 2, 0, FormatArgb16, 48},
    {"packed float rows", 3, 2, 0, FormatArgbF, 96},
    {"compressed formats ignore the pitch", 8, 8, 1000, FormatDxt1, 32},
    {"largest supported DXT1 texture", 32768, 32764, 0, FormatDxt1, 536805376},
    {"DXT1 of 2^29 bytes is beyond the range", 32768, 32768, 0, FormatDxt1, 0},
    {"DXT5 of 2^29 bytes is beyond the range", 16384, 32768, 0, FormatDxt5, 0},
    {"huge compressed width does not wrap", 0xFFFFFFFFu, 1, 0, FormatDxt1, 0},
    {"largest 16-byte-block record does not wrap to 2^64", 0xFFFFFFFFu, 0xFFFFFFFFu, 0, FormatDxt5, 0},
    {"largest 8-byte-block record", 0xFFFFFFFFu, 0xFFFFFFFFu, 0, FormatSingleChannel, 0},
    {"packed 8-bit rows of 2^33 bytes x 2^31 do not wrap to 2^64", 0x80000000u, 0x80000000u, 0, FormatArgb8, 0},
    {"packed rows whose 64-bit size is 2^64 + 64", 0x40010002u, 0xFFFC0008u, 0, FormatArgb8, 0},
    {"packed 16-bit rows whose 64-bit size is 2^64 + 64", 0x20008001u, 0xFFFC0008u, 0, FormatArgb16, 0},
    {"largest pitch x largest height", 1, 0xFFFFFFFFu, 0xFFFFFFFFu, FormatArgb16, 0},
    {"uncompressed data of 2^32 bytes is beyond the range", 65536, 16384, 0, FormatArgb8, 0},
    {"pitch x height of 2^32 is beyond the range", 1, 2, 0x80000000u, FormatArgb8, 0},
    {"largest supported ARGB8 texture", 65535, 16384, 0, FormatArgb8, 4294901760u},
    {"zero width", 0, 4, 0, FormatDxt1, 0},
    {"zero height", 4, 0, 0, FormatArgb8, 0},
    {"BC7 takes 16 bytes a block", 5, 5, 0, FormatBc7, 64},
    {"largest 16-byte-block record is beyond the range", 0xFFFFFFFFu, 0xFFFFFFFFu, 0, FormatBc7, 0},
    {"format 17 is unknown", 4, 4, 0, 17, 0},
    {"format -1 is unknown", 4, 4, 0, -1, 0},
};

TEST(CalculateBufferSize, FollowsFormatAndPitch) {
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        const Texture t = MakeTexture(c.width, c.height, c.pitch, c.format);
        EXPECT_EQ(CalculateBufferSize(&t), c.bytes);
    }
}

TEST(CalculateBufferSize, RefusesNullAndWrongSizeTag) {
    EXPECT_EQ(CalculateBufferSize(nullptr), 0u);
    Texture t = MakeTexture(4, 4, 0, FormatDxt1);
    // With the right tag this 4x4 DXT1 record would give 8, so the 0 can be put down to the tag.
    t.size = 32;
    EXPECT_EQ(CalculateBufferSize(&t), 0u);
}

TEST(FormatToCodecType, MapsEveryFormat) {
    using namespace texcodec;
    EXPECT_EQ(FormatToCodecType(FormatArgb8), CodecUncompressed);
    EXPECT_EQ(FormatToCodecType(FormatArgbF), CodecUncompressed);
    EXPECT_EQ(FormatToCodecType(FormatDxt1), CodecDxt1);
    EXPECT_EQ(FormatToCodecType(FormatSingleChannel), CodecSingleChannel);
    EXPECT_EQ(FormatToCodecType(FormatDxt5TwoChannel), CodecDxt5TwoChannel);
    EXPECT_EQ(FormatToCodecType(FormatBc7), CodecBc7);
    EXPECT_EQ(FormatToCodecType(17), CodecUnknown);
    EXPECT_EQ(FormatToCodecType(-1), CodecUnknown);
}

// Callers fill these records themselves, so a moved field would break programs already built.
// weightR is at 8 and not 4 because a double is aligned to 8 bytes.
TEST(TextureRecord, HasTheDocumentedLayout) {
    EXPECT_EQ(offsetof(Texture, format), 16u);
    EXPECT_EQ(offsetof(Texture, dataSize), 20u);
    EXPECT_EQ(offsetof(CompressOptions, weightR), 8u);
    EXPECT_EQ(offsetof(CompressOptions, useAdaptiveWeighting), 32u);
    EXPECT_EQ(offsetof(CompressOptions, searchForm), 36u);
    EXPECT_EQ(offsetof(CompressOptions, threads), 40u);
    EXPECT_EQ(offsetof(CompressOptions, level), 48u);
    EXPECT_EQ(offsetof(CompressOptions, flags), 52u);
    EXPECT_EQ(sizeof(CompressOptions), TEXCODEC_COMPRESS_OPTIONS_SIZE_56);
}

}  // namespace
