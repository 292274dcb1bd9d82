// Compress-then-decompress on real images, from each uncompressed layout,
// against a quality floor per format, image and stored channel. The floors
// are the measured PSNR less a small margin, so a search that loses even a
// fraction of a decibel on any image fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_images.h"
#include "texcodec.h"

namespace {

using texcodec_test::NamedImage;

// PSNR floors in dB for R, G, B, A; 0 where the channel is not stored.
struct Floor {
    int32_t format;
    const char* image;
    double channels[4];
};

#include "round_trip_floors.inc"

// Each entry becomes one test instance. A format added here needs a floor for every test image, or
// the test fails unless figures are being printed, and a case in StoredChannels if it does not
// keep exactly red, green and blue.
const int32_t kFormats[] = {FormatDxt1, FormatDxt3, FormatDxt5, FormatDxt5RedInAlpha, FormatDxt5GreenInAlpha,
                            FormatDxt5GreenInAlphaBlueInGreen, FormatDxt5GreenInAlphaRedInGreen,
                            FormatDxt5BlueInAlpha, FormatDxt5RedInAlphaNoBlue, FormatSingleChannel,
                            FormatTwoChannelGreenFirst, FormatTwoChannelRedFirst, FormatDxt5TwoChannel};

// Channels (0 red .. 3 alpha) that survive the round trip of a format.
std::vector<int> StoredChannels(int32_t format) {
    switch (format) {
        case FormatDxt1: return {0, 1, 2};
        case FormatDxt3:
        case FormatDxt5: return {0, 1, 2, 3};
        case FormatDxt5RedInAlphaNoBlue:
        case FormatTwoChannelGreenFirst:
        case FormatTwoChannelRedFirst:
        case FormatDxt5TwoChannel: return {0, 1};
        case FormatSingleChannel: return {0};
        // The five remaining formats that keep one colour channel in alpha land here: their three
        // colours are checked, but decoded alpha is not.
        default: return {0, 1, 2};
    }
}

// The size is computed from the description first, and only then can the storage be allocated and
// attached. The texture points into storage, so storage must outlive it and must not be resized
// while it is in use.
Texture Make(uint32_t width, uint32_t height, int32_t format, std::vector<uint8_t>& storage) {
    Texture t{TEXCODEC_TEXTURE_SIZE, width, height, 0, format, 0, nullptr};
    storage.assign(CalculateBufferSize(&t), 0);
    t.dataSize = static_cast<uint32_t>(storage.size());
    t.data = storage.data();
    return t;
}

// PSNR of each channel of the decoded 8-bit image against the original.
void ChannelPsnr(const std::vector<uint32_t>& original, const std::vector<uint8_t>& decoded, double out[4]) {
    const uint32_t shifts[4] = {16, 8, 0, 24};
    for (int c = 0; c < 4; ++c) {
        double sum = 0.0;
        for (size_t i = 0; i < original.size(); ++i) {
            uint32_t word;
            std::memcpy(&word, &decoded[4 * i], 4);
            // The left side is a double before the subtraction, so a decoded value above the
            // original gives a negative difference instead of wrapping round as unsigned.
            const double d = static_cast<double>((original[i] >> shifts[c]) & 0xFF) - ((word >> shifts[c]) & 0xFF);
            sum += d * d;
        }
        const double mse = sum / static_cast<double>(original.size());
        // An exact match would divide by zero, so it counts as 99 dB. A difference of 1 in every
        // pixel gives mse 1 and 10 x log10(65025), about 48.13 dB.
        out[c] = mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }
}

const Floor* FindFloor(int32_t format, const std::string& image) {
    for (const Floor& f : kFloors)
        if (f.format == format && image == f.image) return &f;
    return nullptr;
}

class RoundTrip : public testing::TestWithParam<int32_t> {};

// TEXCODEC_PRINT_PSNR=1 prints the measured figures, from which the floors are set.
TEST_P(RoundTrip, FromEveryLayoutStaysAboveItsFloor) {
    const auto& images = texcodec_test::TestImages();
    if (images.empty()) GTEST_SKIP() << "no PNG images in " << texcodec_test::TestImagesFolder();
    // Only the variable's presence counts, so setting it to 0 prints as well.
    const bool print = std::getenv("TEXCODEC_PRINT_PSNR") != nullptr;
    const int32_t format = GetParam();
    for (const NamedImage& entry : images) {
        const auto& image = entry.image;
        std::vector<uint8_t> original;
        Texture source8 = Make(image.width, image.height, FormatArgb8, original);
        std::memcpy(original.data(), image.pixels.data(), original.size());
        {
            const Floor* floor = FindFloor(format, entry.name);
            // While printing, a missing floor is no failure, so that a new format or image can be
            // measured before it has one.
            if (floor == nullptr && !print) {
                ADD_FAILURE() << "no floor for format " << format << " on " << entry.name;
                continue;
            }
            for (int32_t layout : {FormatArgb8, FormatArgb16, FormatArgbF}) {
                SCOPED_TRACE(testing::Message() << entry.name << " format " << format << " from layout " << layout);
                std::vector<uint8_t> sourceBytes, blocks, decoded;
                // This copies only the description, which still points at the original bytes. The
                // wider layouts replace it with a texture converted from those bytes, so all three
                // start from the same picture.
                Texture source = source8;
                if (layout != FormatArgb8) {
                    source = Make(image.width, image.height, layout, sourceBytes);
                    ASSERT_EQ(ConvertTexture(&source8, &source, nullptr, nullptr, 0, 0), ConvertOk);
                }
                Texture compressed = Make(image.width, image.height, format, blocks);
                ASSERT_EQ(ConvertTexture(&source, &compressed, nullptr, nullptr, 0, 0), ConvertOk);
                Texture back = Make(image.width, image.height, FormatArgb8, decoded);
                ASSERT_EQ(ConvertTexture(&compressed, &back, nullptr, nullptr, 0, 0), ConvertOk);
                double psnr[4];
                // Measured against the image itself and not the converted source, so any loss in
                // widening the layout counts too. One floor serves all three layouts.
                ChannelPsnr(image.pixels, decoded, psnr);
                if (print)
                    std::printf("PSNR %s %d %d %.3f %.3f %.3f %.3f\n", entry.name.c_str(), format, layout, psnr[0],
                                psnr[1], psnr[2], psnr[3]);
                if (floor == nullptr) continue;
                for (int c : StoredChannels(format))
                    EXPECT_GE(psnr[c], floor->channels[c]) << "channel " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTrip, testing::ValuesIn(kFormats));

}  // namespace
