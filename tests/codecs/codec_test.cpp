#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "test_helpers.h"
#include "buffers/block_buffer.h"
#include "buffers/pixel_buffers.h"
#include "codecs/channel_codecs.h"
#include "codecs/cpu_features.h"
#include "codecs/dxt_codecs.h"
#include "codecs/swizzled_dxt5_codecs.h"
#include "codecs/codec_factory.h"

namespace {

using namespace texcodec;

using texcodec_test::Bits;

TEST(CreateCodec, MakesEveryBlockFormatWithItsType) {
    for (int type = CodecDxt1; type <= CodecDxt5TwoChannel; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<Codec> codec(CreateCodec(static_cast<CodecType>(type)));
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->GetType(), type);
    }
    for (int type : {0, 1, 15, -1}) EXPECT_EQ(CreateCodec(static_cast<CodecType>(type)), nullptr);
}

TEST(CreateBuffer, BlockSizeFollowsTheCodec) {
    struct Case {
        CodecType type;
        uint32_t bytes;  // for 5 x 5: 2 x 2 blocks
    };
    const Case cases[] = {{CodecDxt1, 32}, {CodecSingleChannel, 32}, {CodecDxt3, 64}, {CodecDxt5, 64},
                          {CodecDxt5RedInAlpha, 64}, {CodecTwoChannelRedFirst, 64}, {CodecDxt5TwoChannel, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<Codec> codec(CreateCodec(c.type));
        std::unique_ptr<CodecBuffer> buffer(codec->CreateBuffer(5, 5, 0, nullptr));
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(buffer->OwnsMemory());
        EXPECT_EQ(buffer->GetPitch() * 2, c.bytes);
    }
}

TEST(DxtcCodecParameters, DefaultsAndNames) {
    Dxt1Codec codec;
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

TEST(DxtcCodecParameters, UnknownNamesChangeNothing) {
    Dxt5Codec codec;
    for (const char* name : {"weightR", "WeightR ", "Weight", "", "UseSSE", "optimise"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(codec.SetParameter(name, 0.5f));
        EXPECT_FALSE(codec.SetParameter(name, 1));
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

TEST(DxtcCodecParameters, SettersStoreWhatTheyAreGiven) {
    Dxt1Codec codec;
    EXPECT_TRUE(codec.SetParameter("WeightX", 0.5f));
    float weight = 0.0f;
    codec.GetParameter("WeightR", &weight);
    EXPECT_EQ(weight, 0.5f);
    EXPECT_EQ(codec.GetWorkingWeights().red, 0.5f);
    EXPECT_TRUE(codec.SetParameter("WeightB", -3.0f));  // no range check
    codec.GetParameter("WeightZ", &weight);
    EXPECT_EQ(weight, -3.0f);
    EXPECT_TRUE(codec.SetParameter("Optimise", 7));
    int32_t value = 0;
    codec.GetParameter("Optimise", &value);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(codec.SetParameter("UseSSE2", 0));
    codec.GetParameter("UseSSE2", &value);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(codec.SetParameter("UseSSE2", 5));
    codec.GetParameter("UseSSE2", &value);
    EXPECT_EQ(value, DetectSSE2() ? 1 : 0);
}

TEST(SwizzledWeights, NamesAddressTheEncodedChannel) {
    struct Case {
        CodecType type;
        const char* name;
        uint32_t defaultBits;
        float ChannelWeights::*entry;
    };
    const Case cases[] = {
        {CodecDxt5GreenInAlphaBlueInGreen, "WeightR", 0x3E9E00D2, &ChannelWeights::red},
        {CodecDxt5GreenInAlphaBlueInGreen, "WeightG", 0x3DA7EF9E, &ChannelWeights::blue},
        {CodecDxt5GreenInAlphaBlueInGreen, "WeightZ", 0x3F1C01A3, &ChannelWeights::green},
        {CodecDxt5GreenInAlphaRedInGreen, "WeightR", 0x3F1C01A3, &ChannelWeights::green},
        {CodecDxt5GreenInAlphaRedInGreen, "WeightY", 0x3E9E00D2, &ChannelWeights::red},
        {CodecDxt5GreenInAlphaRedInGreen, "WeightB", 0x3DA7EF9E, &ChannelWeights::blue},
        {CodecDxt5RedInAlpha, "WeightG", 0x3F1C01A3, &ChannelWeights::green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.name);
        std::unique_ptr<Codec> codec(CreateCodec(c.type));
        auto& dxtc = static_cast<DxtcCodec&>(*codec);
        float weight = 0.0f;
        ASSERT_TRUE(codec->GetParameter(c.name, &weight));
        EXPECT_EQ(Bits(weight), c.defaultBits);
        ASSERT_TRUE(codec->SetParameter(c.name, 0.25f));
        EXPECT_EQ(dxtc.GetWeights().*c.entry, 0.25f);
        EXPECT_EQ(dxtc.GetWorkingWeights().*c.entry, 0.25f);
        codec->GetParameter(c.name, &weight);
        EXPECT_EQ(weight, 0.25f);
        EXPECT_FALSE(codec->SetParameter("weightR", 0.5f));
        EXPECT_TRUE(codec->SetParameter("UseAdaptiveWeighting", 1));  // integer names still known
    }
}

TEST(SwizzledHooks, FetchAndStoreMoveChannels) {
    // Source 0x80FF4020 goes to the encoder as 0xFF004020; decoded 0xFF004020 comes back 0xFFFF4020.
    uint32_t image[16];
    for (uint32_t& p : image) p = 0x80FF4020;
    PixelBuffer8 buffer(4, 4, 0, image);
    Dxt5RedInAlphaCodec codec;
    uint32_t fetched[16];
    codec.FetchBlock(buffer, 0, 0, fetched);
    for (uint32_t p : fetched) EXPECT_EQ(p, 0xFF004020u);
    float fetchedF[64];
    codec.FetchBlockFloat(buffer, 0, 0, fetchedF);
    const float k = 0x1.010102p-8f;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(fetchedF[4 * i + 0], 0.0f);
        EXPECT_EQ(fetchedF[4 * i + 1], 0x40 * k);
        EXPECT_EQ(fetchedF[4 * i + 2], 0x20 * k);
        EXPECT_EQ(fetchedF[4 * i + 3], 1.0f);
    }
    uint32_t decoded[16];
    for (uint32_t& p : decoded) p = 0xFF004020;
    codec.StoreBlock(buffer, 0, 0, decoded);
    for (uint32_t p : image) EXPECT_EQ(p, 0xFFFF4020u);
}

TEST(SwizzledHooks, NoBlueCodecEmptiesBlueBothWays) {
    uint32_t image[16];
    for (uint32_t& p : image) p = 0x11223344;
    PixelBuffer8 buffer(4, 4, 0, image);
    Dxt5RedInAlphaNoBlueCodec codec;
    uint32_t fetched[16];
    codec.FetchBlock(buffer, 0, 0, fetched);
    EXPECT_EQ(fetched[0], 0x22003300u);
    const uint32_t decoded[16] = {0x99AABBCC};
    codec.StoreBlock(buffer, 0, 0, decoded);
    EXPECT_EQ(image[0], 0xFF99BB00u);
}

TEST(DeriveBlue, RebuildsTheUnitVectorComponent) {
    TwoChannelCodec codec(CodecTwoChannelRedFirst);
    EXPECT_EQ(codec.DeriveBlue(128, 128), 254);
    EXPECT_EQ(codec.DeriveBlue(255, 255), 128);
    EXPECT_EQ(codec.DeriveBlue(0, 128), 128);
    EXPECT_EQ(codec.DeriveBlue(200, 60), codec.DeriveBlue(60, 200));
    EXPECT_EQ(codec.DeriveBlueFloat(0.5f, 0.5f), 1.0f);
    EXPECT_EQ(codec.DeriveBlueFloat(1.0f, 1.0f), 0.5f);
    EXPECT_EQ(codec.DeriveBlueFloat(std::numeric_limits<float>::quiet_NaN(), 0.5f), 0.5f);
}

}  // namespace
