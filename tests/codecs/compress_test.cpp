// Compression through ConvertTexture: progress and cancelling, the weight
// settings, channels a format does not store, and round trips on real images
// with a quality floor per format, image and stored channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "block_digests.h"
#include "buffers/block_buffer.h"
#include "buffers/pixel_buffers.h"
#include "codecs/cpu_features.h"
#include "codecs/block_codec.h"
#include "codecs/codec_factory.h"
#include "codecs/format_row.h"
#include "formats.h"
#include "test_helpers.h"
#include "test_images.h"
#include "texcodec.h"

namespace {

using texcodec_test::NamedImage;
using texcodec_test::TestImages;

// Builds a zero-filled texture whose data points into the caller's storage. The storage must
// outlive the texture and must not be resized afterwards, or the pointer dangles; writing to its
// elements is fine and changes the texture.
Texture Describe(uint32_t width, uint32_t height, int32_t format, std::vector<uint8_t>& storage, uint32_t pitch = 0) {
    Texture t{TEXCODEC_TEXTURE_SIZE, width, height, pitch, format, 0, nullptr};
    // The size is worked out from the dimensions, pitch and format alone, while dataSize and data
    // are still empty; both are filled in once the storage exists.
    storage.assign(CalculateBufferSize(&t), 0);
    t.dataSize = static_cast<uint32_t>(storage.size());
    t.data = storage.data();
    return t;
}

Texture FromImage(const texcodec::tools::ImageArgb8& image, std::vector<uint8_t>& storage) {
    Texture t = Describe(image.width, image.height, FormatArgb8, storage);
    // The copy length comes from the texture, whose pitch of 0 means unpadded rows, so the image
    // must hold at least width * height pixels, also unpadded.
    std::memcpy(storage.data(), image.pixels.data(), storage.size());
    return t;
}

// Collects the percentages passed to Record. cancelAt is the number of reports let through before
// one asks to cancel; the default of SIZE_MAX lets a conversion run to its end.
struct Progress {
    std::vector<float> reports;
    size_t cancelAt = SIZE_MAX;
};

// Progress callback. The address of a Progress travels through user1 as an integer, and the fixed
// 77 in user2 shows that both values arrive unchanged and in order.
bool Record(float percent, intptr_t user1, intptr_t user2) {
    auto* progress = reinterpret_cast<Progress*>(user1);
    EXPECT_EQ(user2, 77);
    progress->reports.push_back(percent);
    // Returning true asks for a cancel. The report is stored first, so with cancelAt 0 the first
    // call compares 1 > 0 and cancels at once.
    return progress->reports.size() > progress->cancelAt;
}

TEST(CompressProgress, ReportsEachRowBeforeItsShareIsCounted) {
    struct Case {
        uint32_t width, height;
        int32_t format;
        std::vector<float> reports;
    };
    // There is one report for each row of 4 x 4 blocks, giving the share done before that row, so
    // 100 is never reported. A height of 12 makes 3 rows: 0, 100/3 and 200/3. Width plays no part,
    // and a 1 x 1 image still counts as one row. The thirds are computed in double and then
    // narrowed, because the vectors are compared exactly.
    const Case cases[] = {
        {1, 1, FormatDxt1, {0.0f}},
        {8, 8, FormatDxt1, {0.0f, 50.0f}},
        {5, 16, FormatDxt5, {0.0f, 25.0f, 50.0f, 75.0f}},
        {4, 16, FormatSingleChannel, {0.0f, 25.0f, 50.0f, 75.0f}},
        {9, 12, FormatTwoChannelGreenFirst, {0.0f, static_cast<float>(100.0 / 3), static_cast<float>(200.0 / 3)}},
        {4, 8, FormatDxt5GreenInAlpha, {0.0f, 50.0f}},
        {4, 8, FormatDxt3, {0.0f, 50.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        std::vector<uint8_t> pixels, blocks;
        const Texture source = Describe(c.width, c.height, FormatArgb8, pixels);
        Texture destination = Describe(c.width, c.height, c.format, blocks);
        Progress progress;
        EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, Record, reinterpret_cast<intptr_t>(&progress), 77),
                  ConvertOk);
        EXPECT_EQ(progress.reports, c.reports);
    }
}

TEST(CompressProgress, CancelAfterFirstRowKeepsThatRowOnly) {
    std::vector<uint8_t> pixels, blocks;
    const Texture source = Describe(8, 12, FormatArgb8, pixels);
    // The source already points at this storage, so filling it after Describe still sets the
    // pixels to be compressed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
    Texture destination = Describe(8, 12, FormatDxt5, blocks);
    // This has to follow Describe, which clears the storage. Bytes still holding 0xAB afterwards
    // count as unwritten.
    std::fill(blocks.begin(), blocks.end(), 0xAB);
    Progress progress;
    progress.cancelAt = 0;
    EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, Record, reinterpret_cast<intptr_t>(&progress), 77),
              ConvertAborted);
    EXPECT_EQ(progress.reports, std::vector<float>{0.0f});
    bool firstRowWritten = false;
    // At 16 bytes a block, 8 pixels across give 2 blocks, so the first of the 3 block rows takes
    // bytes 0 to 31. One changed byte is enough, since a compressed byte may happen to be 0xAB
    // itself. The row is written even though its own report asked to cancel.
    for (size_t i = 0; i < 32; ++i) firstRowWritten |= blocks[i] != 0xAB;
    EXPECT_TRUE(firstRowWritten);
    for (size_t i = 32; i < blocks.size(); ++i) ASSERT_EQ(blocks[i], 0xAB) << "byte " << i;
}

TEST(CompressWeights, AdaptiveWeightingRescalesOnlyWhereTheWeightUpdateRuns) {
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 29);
    struct Case {
        texcodec::CodecType type;
        float expected;
    };
    // With all three weights set to 1, a format that runs the update divides each by their sum of
    // 3 and ends at 1/3. The formats expected to stay at 1 keep what was set, even with the flag
    // on.
    const Case cases[] = {{texcodec::CodecDxt3, 1.0f},
                          {texcodec::CodecDxt5, 1.0f / 3.0f},
                          {texcodec::CodecDxt1, 1.0f / 3.0f},
                          {texcodec::CodecDxt5GreenInAlphaRedInGreen, 1.0f / 3.0f},
                          {texcodec::CodecDxt5TwoChannel, 1.0f / 3.0f},
                          {texcodec::CodecSingleChannel, 1.0f},
                          {texcodec::CodecTwoChannelRedFirst, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Compress can change the weights held in the codec, so each case starts with a new one.
        std::unique_ptr<texcodec::Codec> codec(texcodec::CreateCodec(c.type));
        for (const char* name : {"WeightR", "WeightG", "WeightB"}) codec->SetParameter(name, 1.0f);
        codec->SetParameter("UseAdaptiveWeighting", 1);
        texcodec::PixelBuffer8 source(8, 8, 0, pixels.data());
        std::unique_ptr<texcodec::CodecBuffer> destination(codec->CreateBuffer(8, 8, 0, nullptr));
        ASSERT_EQ(codec->Compress(source, *destination, nullptr, 0, 0), texcodec::CodecOk);
        for (const char* name : {"WeightR", "WeightG", "WeightB"}) {
            float weight = 0.0f;
            codec->GetParameter(name, &weight);
            EXPECT_EQ(weight, c.expected) << name;
        }
    }
}

// Dividing by a sum of zero would turn the weights into NaN, so the update has to leave them
// alone. The bit comparison also tells +0 from -0, and starting the variable at 1 exposes a getter
// that writes nothing.
TEST(CompressWeights, WeightsSummingToZeroStayAsConfigured) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x40);
    texcodec::BlockCodec codec(*texcodec::FindFormatRow(texcodec::CodecDxt5));
    codec.SetParameter("WeightR", 0.0f);
    codec.SetParameter("WeightG", 0.0f);
    codec.SetParameter("WeightB", 0.0f);
    codec.SetParameter("UseAdaptiveWeighting", 1);
    texcodec::PixelBuffer8 source(4, 4, 0, pixels.data());
    std::unique_ptr<texcodec::CodecBuffer> destination(codec.CreateBuffer(4, 4, 0, nullptr));
    codec.Compress(source, *destination, nullptr, 0, 0);
    for (const char* name : {"WeightR", "WeightG", "WeightB"}) {
        float weight = 1.0f;
        codec.GetParameter(name, &weight);
        EXPECT_EQ(texcodec_test::Bits(weight), 0u) << name;
    }
}

TEST(CompressWeights, WeightsNeverChangeTheBlocks) {
    const NamedImage* image = texcodec_test::FindTestImage("coffee.png");
    // A missing image skips the test instead of failing it, so a run without the image folder says
    // nothing about this behaviour.
    if (image == nullptr) GTEST_SKIP() << "coffee.png not found in " << texcodec_test::TestImagesFolder();
    std::vector<uint8_t> pixels, plain, weighted;
    const Texture source = FromImage(image->image, pixels);
    Texture a = Describe(source.width, source.height, FormatDxt1, plain);
    Texture b = Describe(source.width, source.height, FormatDxt1, weighted);
    // A lopsided 0.9, 0.05, 0.05 split is compared with a conversion that gets no options at all;
    // the two must match byte for byte.
    const CompressOptions options{TEXCODEC_COMPRESS_OPTIONS_SIZE, 0.9, 0.05, 0.05, 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(ConvertTexture(&source, &a, nullptr, nullptr, 0, 0), ConvertOk);
    ASSERT_EQ(ConvertTexture(&source, &b, &options, nullptr, 0, 0), ConvertOk);
    EXPECT_EQ(plain, weighted);
}

// Scrambles the channels (0 red .. 3 alpha) a format does not store and
// checks the blocks stay the same.
TEST(CompressChannels, UnstoredChannelsHaveNoInfluence) {
    const NamedImage* image = texcodec_test::FindTestImage("horse-alpha.png");
    if (image == nullptr) GTEST_SKIP() << "horse-alpha.png not found in " << texcodec_test::TestImagesFolder();
    struct Case {
        int32_t format;
        std::vector<int> unstored;
    };
    const Case cases[] = {
        {FormatDxt5RedInAlpha, {3}}, {FormatDxt5GreenInAlpha, {3}}, {FormatDxt5GreenInAlphaBlueInGreen, {3}},
        {FormatDxt5GreenInAlphaRedInGreen, {3}}, {FormatDxt5BlueInAlpha, {3}}, {FormatDxt5RedInAlphaNoBlue, {2, 3}},
        {FormatSingleChannel, {1, 2, 3}}, {FormatTwoChannelGreenFirst, {2, 3}}, {FormatTwoChannelRedFirst, {2, 3}},
        {FormatDxt5TwoChannel, {2, 3}},
    };
    // Bit position of each channel in a 0xAARRGGBB word, indexed by the channel numbers used in
    // the table above.
    const uint32_t shifts[4] = {16, 8, 0, 24};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        for (int32_t layout : {FormatArgb8, FormatArgbF}) {
            std::vector<uint8_t> pixels, scrambled, asLayout, asLayoutScrambled, blocksA, blocksB;
            Texture source = FromImage(image->image, pixels);
            Texture other = FromImage(image->image, scrambled);
            for (size_t i = 0; i < scrambled.size() / 4; ++i) {
                uint32_t word;
                std::memcpy(&word, &scrambled[4 * i], 4);
                // The XOR value varies from pixel to pixel: pixel 0 gets 31, which for alpha flips
                // 0x1F000000, and pixel 1 gets 128. As 97 is odd, 256 consecutive pixels run
                // through all 256 byte values, so the scrambled channel is not merely shifted by a
                // constant.
                for (int channel : c.unstored) word ^= ((i * 97 + 31) & 0xFFu) << shifts[channel];
                std::memcpy(&scrambled[4 * i], &word, 4);
            }
            // The float images are converted from the two 8-bit ones, so they too differ only in
            // the scrambled channels.
            if (layout != FormatArgb8) {
                Texture a = Describe(source.width, source.height, layout, asLayout);
                Texture b = Describe(source.width, source.height, layout, asLayoutScrambled);
                ASSERT_EQ(ConvertTexture(&source, &a, nullptr, nullptr, 0, 0), ConvertOk);
                ASSERT_EQ(ConvertTexture(&other, &b, nullptr, nullptr, 0, 0), ConvertOk);
                // Only the descriptors are copied. The pixels stay in asLayout and
                // asLayoutScrambled, which are declared outside this block for that reason.
                source = a;
                other = b;
            }
            Texture first = Describe(source.width, source.height, c.format, blocksA);
            Texture second = Describe(source.width, source.height, c.format, blocksB);
            ASSERT_EQ(ConvertTexture(&source, &first, nullptr, nullptr, 0, 0), ConvertOk);
            ASSERT_EQ(ConvertTexture(&other, &second, nullptr, nullptr, 0, 0), ConvertOk);
            EXPECT_EQ(blocksA, blocksB) << "layout " << layout;
        }
    }
}

// The two-channel DXT5 format is the red-in-alpha-no-blue move of the
// swizzle table (it differs only in how blue is decoded), so the two give
// the same blocks from every layout.
TEST(CompressChannels, TwoChannelDxt5StoresAsRedInAlphaWithoutBlue) {
    const NamedImage* image = texcodec_test::FindTestImage("horse-alpha.png");
    if (image == nullptr) GTEST_SKIP() << "horse-alpha.png not found in " << texcodec_test::TestImagesFolder();
    for (int32_t layout : {FormatArgb8, FormatArgb16, FormatArgbF}) {
        SCOPED_TRACE(layout);
        std::vector<uint8_t> pixels, asLayout, twoChannel, noBlue;
        Texture source = FromImage(image->image, pixels);
        if (layout != FormatArgb8) {
            Texture converted = Describe(source.width, source.height, layout, asLayout);
            ASSERT_EQ(ConvertTexture(&source, &converted, nullptr, nullptr, 0, 0), ConvertOk);
            // The converted descriptor ends with this block, but its pixels live on in asLayout,
            // so the source stays valid for both conversions below.
            source = converted;
        }
        Texture a = Describe(source.width, source.height, FormatDxt5TwoChannel, twoChannel);
        Texture b = Describe(source.width, source.height, FormatDxt5RedInAlphaNoBlue, noBlue);
        ASSERT_EQ(ConvertTexture(&source, &a, nullptr, nullptr, 0, 0), ConvertOk);
        ASSERT_EQ(ConvertTexture(&source, &b, nullptr, nullptr, 0, 0), ConvertOk);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both block
        // vectors.
        EXPECT_TRUE(twoChannel == noBlue);
    }
}

// "UseSSE2" reaches the search: 0 gives the one-at-a-time blocks of the
// digest table, 1 those of the default search (four-wide where SSE2 exists),
// and SetSearchWidth the four-wide blocks on any processor. On this
// photograph the two forms give different single-channel blocks, so a
// setting that failed to reach the search would show.
TEST(CompressSearchForm, UseSse2SelectsTheSearchOfTheDigestTable) {
    const NamedImage* image = texcodec_test::FindTestImage("coffee.png");
    if (image == nullptr) GTEST_SKIP() << "coffee.png not found";
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> crop = texcodec_test::CentreCrop(image->image, &width, &height);
    struct Setting {
        const char* name;
        int32_t useSSE2;
        bool forceFourWide;
    };
    // The last setting turns SSE2 off and then forces the width, so it also checks that
    // SetSearchWidth wins over the parameter set before it.
    const Setting settings[] = {{"UseSSE2 0", 0, false}, {"UseSSE2 1", 1, false}, {"four-wide forced", 0, true}};
    for (int32_t format : {FormatDxt1, FormatDxt5, FormatSingleChannel}) {
        const texcodec_test::DigestRow* row = texcodec_test::FindDigestRow(format, "coffee.png", FormatArgb8);
        ASSERT_NE(row, nullptr) << "format " << format;
        // Guards the test itself: if both digests were equal here, a setting that never reached
        // the search would go unnoticed.
        if (format == FormatSingleChannel) {
            EXPECT_NE(row->fourWide, row->oneAtATime);
        }
        for (const Setting& setting : settings) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << setting.name);
            std::unique_ptr<texcodec::Codec> codec(texcodec::CreateCodec(texcodec::FormatToCodecType(format)));
            codec->SetParameter("UseSSE2", setting.useSSE2);
            if (setting.forceFourWide) codec->SetSearchWidth(texcodec::SearchWidth::kFourWide);
            texcodec::PixelBuffer8 in(width, height, 0, crop.data());
            std::unique_ptr<texcodec::CodecBuffer> out(codec->CreateBuffer(width, height, 0, nullptr));
            ASSERT_EQ(codec->Compress(in, *out, nullptr, 0, 0), texcodec::CodecOk);
            // Hashes whole rows of blocks. The division rounds down, so the crop height has to be
            // a multiple of 4, or the last partial row would be left out of the digest.
            const uint64_t digest = texcodec_test::Fnv1a(out->GetData(), out->GetPitch() * (height / 4));
            // Asking for SSE2 gives the four-wide digest only where the processor has it; the
            // forced width expects that digest everywhere.
            const bool fourWide = setting.forceFourWide || (setting.useSSE2 != 0 && texcodec::DetectSSE2());
            EXPECT_EQ(digest, fourWide ? row->fourWide : row->oneAtATime);
        }
    }
}

}  // namespace
