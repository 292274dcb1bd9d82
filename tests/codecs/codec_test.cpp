/*
 * Checks the codec layer that sits under the public conversion call: which types the factory
 * builds, how large their buffers are, which named parameters a codec accepts, and how formats
 * that keep a channel in another one's place rearrange their pixels. A codec comes either from
 * CreateCodec or from a BlockCodec built directly over a row found by FindFormatRow. The channel
 * moves are taken from such a row too and run on a single 16-pixel tile, with no encoding
 * involved. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "test_helpers.h"
#include "buffers/block_buffer.h"
#include "buffers/pixel_buffers.h"
#include "codecs/block_codec.h"
#include "codecs/codec_factory.h"
#include "codecs/cpu_features.h"
#include "codecs/format_routines.h"
#include "codecs/format_row.h"
#include "formats.h"

namespace {

using namespace texcodec;

using texcodec_test::Bits;

TEST(CreateCodec, MakesEveryBlockFormatWithItsType) {
    for (int type = CodecDxt1; type <= CodecBc7; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<Codec> codec(CreateCodec(static_cast<CodecType>(type)));
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->GetType(), type);
    }
    // Values on either side of the accepted range give a null codec, so a caller has to test the
    // result before using it.
    for (int type : {0, 1, 16, -1}) EXPECT_EQ(CreateCodec(static_cast<CodecType>(type)), nullptr);
}

// Each row's block size is the one the size rule gives its formats, and the
// codec's buffers hold blocks of that size.
TEST(CreateBuffer, BlockSizeFollowsTheSizeRule) {
    for (int type = CodecDxt1; type <= CodecBc7; ++type) {
        SCOPED_TRACE(type);
        const CodecType codecType = static_cast<CodecType>(type);
        const FormatRow* row = FindFormatRow(codecType);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->type, codecType);
        EXPECT_EQ(row->blockBytes, CompressedSize(codecType, 4, 4));
        std::unique_ptr<Codec> codec(CreateCodec(codecType));
        // With a null data pointer the buffer allocates its own blocks, which the OwnsMemory check
        // confirms.
        std::unique_ptr<CodecBuffer> buffer(codec->CreateBuffer(5, 5, 0, nullptr));  // 2 x 2 blocks
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(buffer->OwnsMemory());
        // The pitch is the size of one row of blocks. With 8-byte blocks, 5 pixels need 2 blocks
        // across, so the pitch is 16, and the 2 block rows make 32 bytes in all.
        EXPECT_EQ(buffer->GetPitch() * 2, CompressedSize(codecType, 5, 5));
    }
}

TEST(BlockCodecParameters, DefaultsAndNames) {
    BlockCodec codec(*FindFormatRow(CodecDxt1));
    // Starting from -1, which is neither flag value, exposes a getter that returns true without
    // writing.
    int32_t value = -1;
    ASSERT_TRUE(codec.GetParameter("Optimise", &value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(codec.GetParameter("Allow6Cluster", &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(codec.GetParameter("UseAdaptiveWeighting", &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(codec.GetParameter("UseSSE2", &value));
    EXPECT_EQ(value, DetectSSE2() ? 1 : 0);
    float weight = 0.0f;
    // Weights are compared by bit pattern, so a default that is off in its last bit fails.
    // WeightX, WeightY and WeightZ must read the same as WeightR, WeightG and WeightB.
    const struct {
        const char* name;
        uint32_t bits;
    } defaults[] = {{"WeightR", 0x3E9E00D2}, {"WeightG", 0x3F1C01A3}, {"WeightB", 0x3DA7EF9E},
                    {"WeightX", 0x3E9E00D2}, {"WeightY", 0x3F1C01A3}, {"WeightZ", 0x3DA7EF9E}};
    for (const auto& d : defaults) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(codec.GetParameter(d.name, &weight));
        EXPECT_EQ(Bits(weight), d.bits);
    }
}

TEST(BlockCodecParameters, UnknownNamesChangeNothing) {
    BlockCodec codec(*FindFormatRow(CodecDxt5));
    // Names match exactly: a different case, a trailing space, a prefix or an empty string is
    // refused.
    for (const char* name : {"weightR", "WeightR ", "Weight", "", "UseSSE", "optimise"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(codec.SetParameter(name, 0.5f));
        EXPECT_FALSE(codec.SetParameter(name, 1));
        // The 42s are sentinels: a getter that fails must leave the caller's variable untouched.
        float f = 42.0f;
        int32_t i = 42;
        EXPECT_FALSE(codec.GetParameter(name, &f));
        EXPECT_FALSE(codec.GetParameter(name, &i));
        EXPECT_EQ(f, 42.0f);
        EXPECT_EQ(i, 42);
    }
    // Each overload knows only its own names.
    EXPECT_FALSE(codec.SetParameter("WeightR", 1));
    EXPECT_FALSE(codec.SetParameter("Optimise", 1.0f));
    EXPECT_FALSE(codec.SetParameter(nullptr, 1));
    float red = 0.0f;
    codec.GetParameter("WeightR", &red);
    EXPECT_EQ(Bits(red), 0x3E9E00D2u);
}

TEST(BlockCodecParameters, SettersStoreWhatTheyAreGiven) {
    BlockCodec codec(*FindFormatRow(CodecDxt1));
    // WeightX and WeightR name one stored value, so a write through one is read back through the
    // other.
    EXPECT_TRUE(codec.SetParameter("WeightX", 0.5f));
    float weight = 0.0f;
    codec.GetParameter("WeightR", &weight);
    EXPECT_EQ(weight, 0.5f);
    EXPECT_TRUE(codec.SetParameter("WeightB", -3.0f));  // no range check
    codec.GetParameter("WeightZ", &weight);
    EXPECT_EQ(weight, -3.0f);
    // Flags are reduced to 0 or 1, so 7 reads back as 1.
    EXPECT_TRUE(codec.SetParameter("Optimise", 7));
    int32_t value = 0;
    codec.GetParameter("Optimise", &value);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(codec.SetParameter("UseSSE2", 0));
    codec.GetParameter("UseSSE2", &value);
    EXPECT_EQ(value, 0);
    // The processor limits this flag: a request of 5 reads back as 1 with SSE2 and as 0 without
    // it.
    EXPECT_TRUE(codec.SetParameter("UseSSE2", 5));
    codec.GetParameter("UseSSE2", &value);
    EXPECT_EQ(value, DetectSSE2() ? 1 : 0);
}

// A name reads the default of the encoded channel that carries its source
// channel, and setting it changes that weight alone.
TEST(SwizzledWeights, NamesAddressTheEncodedChannel) {
    struct Case {
        CodecType type;
        const char* name;
        uint32_t defaultBits;
    };
    // The expected bits show which slot a name reaches. In the first format WeightZ reads
    // 0x3F1C01A3, the plain codec's green default, because blue travels in green, and WeightG gets
    // the slot left over, with the plain blue default.
    const Case cases[] = {
        {CodecDxt5GreenInAlphaBlueInGreen, "WeightR", 0x3E9E00D2},
        {CodecDxt5GreenInAlphaBlueInGreen, "WeightG", 0x3DA7EF9E},
        {CodecDxt5GreenInAlphaBlueInGreen, "WeightZ", 0x3F1C01A3},
        {CodecDxt5GreenInAlphaRedInGreen, "WeightR", 0x3F1C01A3},
        {CodecDxt5GreenInAlphaRedInGreen, "WeightY", 0x3E9E00D2},
        {CodecDxt5GreenInAlphaRedInGreen, "WeightB", 0x3DA7EF9E},
        {CodecDxt5RedInAlpha, "WeightG", 0x3F1C01A3},
    };
    const char* const kNames[3] = {"WeightR", "WeightG", "WeightB"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.name);
        std::unique_ptr<Codec> codec(CreateCodec(c.type));
        float weight = 0.0f, before[3], after[3];
        ASSERT_TRUE(codec->GetParameter(c.name, &weight));
        EXPECT_EQ(Bits(weight), c.defaultBits);
        for (int i = 0; i < 3; ++i) codec->GetParameter(kNames[i], &before[i]);
        ASSERT_TRUE(codec->SetParameter(c.name, 0.25f));
        codec->GetParameter(c.name, &weight);
        EXPECT_EQ(weight, 0.25f);
        // 0.25 differs from the defaults, so the addressed slot must change. Two names sharing a
        // slot would make this count 2, and a write that missed would make it 0.
        int changed = 0;
        for (int i = 0; i < 3; ++i) {
            codec->GetParameter(kNames[i], &after[i]);
            changed += Bits(after[i]) != Bits(before[i]) ? 1 : 0;
        }
        EXPECT_EQ(changed, 1);
        EXPECT_FALSE(codec->SetParameter("weightR", 0.5f));
        EXPECT_TRUE(codec->SetParameter("UseAdaptiveWeighting", 1));  // integer names still known
    }
}

TEST(ChannelMoves, RedInAlphaMovesRedAndBack) {
    // Source 0x80FF4020 goes to the encoder as 0xFF004020; decoded 0xFF004020 comes back 0xFFFF4020.
    const ChannelMoveRoutines& moves = FindFormatRow(CodecDxt5RedInAlpha)->moves;
    uint32_t image[16];
    for (uint32_t& p : image) p = 0x80FF4020;
    uint32_t pixels[16];
    std::memcpy(pixels, image, sizeof pixels);
    moves.in(pixels);
    for (uint32_t p : pixels) EXPECT_EQ(p, 0xFF004020u);
    PixelBuffer8 buffer(4, 4, 0, image);
    float pixelsF[64];
    ASSERT_TRUE(buffer.ReadBlockF(0, 0, pixelsF));
    moves.inFloat(pixelsF);
    // The float nearest to 1/255. 0x40 and 0x20 are powers of two, so their products with it are
    // exact and can be compared with EXPECT_EQ.
    const float k = 0x1.010102p-8f;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pixelsF[4 * i + 0], 0.0f);
        EXPECT_EQ(pixelsF[4 * i + 1], 0x40 * k);
        EXPECT_EQ(pixelsF[4 * i + 2], 0x20 * k);
        EXPECT_EQ(pixelsF[4 * i + 3], 1.0f);
    }
    // Alpha 0x12 must return to red, and alpha itself becomes opaque, since the stored alpha was
    // really red.
    for (uint32_t& p : pixels) p = 0x12004020;
    moves.out(pixels);
    for (uint32_t p : pixels) EXPECT_EQ(p, 0xFF124020u);
}

// The no-blue format and the two-channel DXT5 format move alike on the way
// in; on the way out one leaves blue empty, the other rebuilds it.
TEST(ChannelMoves, RedInAlphaWithoutBlueAndWithBlueRebuilt) {
    for (CodecType type : {CodecDxt5RedInAlphaNoBlue, CodecDxt5TwoChannel}) {
        SCOPED_TRACE(type);
        const ChannelMoveRoutines& moves = FindFormatRow(type)->moves;
        uint32_t pixels[16];
        for (uint32_t& p : pixels) p = 0x11223344;
        // Red 0x22 goes to alpha and green 0x33 stays, while red and blue are cleared and the
        // source alpha 0x11 is lost.
        moves.in(pixels);
        EXPECT_EQ(pixels[0], 0x22003300u);
        for (uint32_t& p : pixels) p = 0x99AABBCC;
        // Only alpha 0x99 and green 0xBB matter on the way out; the decoded 0xAA and 0xCC must not
        // reach the result.
        moves.out(pixels);
        const uint32_t blue = type == CodecDxt5TwoChannel ? RebuiltBlue(0x99, 0xBB) : 0;
        EXPECT_EQ(pixels[0], 0xFF99BB00u | blue);
        float pixelsF[64] = {};
        for (int i = 0; i < 16; ++i) {
            pixelsF[4 * i + 1] = 0.25f;
            pixelsF[4 * i + 3] = 0.75f;
        }
        moves.outFloat(pixelsF);
        EXPECT_EQ(pixelsF[0], 0.75f);
        EXPECT_EQ(pixelsF[1], 0.25f);
        EXPECT_EQ(pixelsF[2], type == CodecDxt5TwoChannel ? RebuiltBlueFloat(0.75f, 0.25f) : 0.0f);
        EXPECT_EQ(pixelsF[3], 1.0f);
    }
}

TEST(RebuiltBlue, RebuildsTheUnitVectorComponent) {
    EXPECT_EQ(RebuiltBlue(128, 128), 254);
    // Both inputs at full scale lie outside the unit circle, where no real third component exists,
    // so the result falls back to the midpoint, 128 here and 0.5 for floats.
    EXPECT_EQ(RebuiltBlue(255, 255), 128);
    EXPECT_EQ(RebuiltBlue(0, 128), 128);
    EXPECT_EQ(RebuiltBlue(200, 60), RebuiltBlue(60, 200));
    EXPECT_EQ(RebuiltBlueTable()[200 << 8 | 60], RebuiltBlue(200, 60));
    EXPECT_EQ(RebuiltBlueFloat(0.5f, 0.5f), 1.0f);
    EXPECT_EQ(RebuiltBlueFloat(1.0f, 1.0f), 0.5f);
    // A NaN input must give the same midpoint instead of spreading into the decoded pixel.
    EXPECT_EQ(RebuiltBlueFloat(std::numeric_limits<float>::quiet_NaN(), 0.5f), 0.5f);
}

}  // namespace
