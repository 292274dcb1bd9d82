// Throughput of ConvertTexture on whole real images, one benchmark per format
// and image: items are pixels, so items_per_second reads as pixels/s. Each
// compression benchmark also reports the PSNR (dB) of the channels its format
// stores, from one decode after the timed loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "image_io.h"
#include "texcodec.h"

namespace {

using texcodec_tools::ImageArgb8;

struct BenchImage {
    std::string name;  // file name without ".png"
    ImageArgb8 image;
};

std::vector<BenchImage> LoadImages() {
    std::string folder = TEXCODEC_IMAGES_DIR;
    if (texcodec_tools::ListPngFiles(folder).empty()) folder = TEXCODEC_TEST_DATA_DIR;
    std::vector<BenchImage> images;
    for (const std::string& file : texcodec_tools::ListPngFiles(folder)) {
        BenchImage entry;
        entry.name = file.substr(0, file.size() - 4);
        std::string error;
        if (texcodec_tools::LoadImageArgb8(folder + "/" + file, entry.image, error)) images.push_back(std::move(entry));
    }
    return images;
}

Texture MakeTexture(uint32_t width, uint32_t height, int32_t format, void* data, size_t dataSize) {
    Texture t = {};
    t.size = TEXCODEC_TEXTURE_SIZE;
    t.width = width;
    t.height = height;
    t.format = format;
    t.data = static_cast<uint8_t*>(data);
    t.dataSize = static_cast<uint32_t>(dataSize);
    return t;
}

uint32_t BlockBytes(const ImageArgb8& image, int32_t format) {
    const Texture t = MakeTexture(image.width, image.height, format, nullptr, 0);
    return CalculateBufferSize(&t);
}

// Channel c of a 0xAARRGGBB word: 0 red, 1 green, 2 blue, 3 alpha.
int Channel(uint32_t word, int c) {
    return static_cast<int>((word >> (c == 3 ? 24 : 16 - 8 * c)) & 0xFF);
}

// PSNR over the channels whose bits (1 << c) are set, taken together;
// infinite for an exact match.
double Psnr(const std::vector<uint32_t>& original, const std::vector<uint32_t>& decoded, unsigned channelMask) {
    double sum = 0;
    int channels = 0;
    for (int c = 0; c < 4; ++c) {
        if ((channelMask >> c & 1) == 0) continue;
        ++channels;
        for (size_t i = 0; i < original.size(); ++i) {
            const double d = Channel(original[i], c) - Channel(decoded[i], c);
            sum += d * d;
        }
    }
    const double mse = sum / (static_cast<double>(original.size()) * channels);
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Measured {
    const char* counter;
    unsigned channelMask;
};

void CompressImage(benchmark::State& state, const BenchImage* entry, int32_t format,
                   std::vector<Measured> measured) {
    const ImageArgb8& image = entry->image;
    std::vector<uint32_t> pixels = image.pixels;
    std::vector<uint8_t> blocks(BlockBytes(image, format));
    const Texture source = MakeTexture(image.width, image.height, FormatArgb8, pixels.data(), pixels.size() * 4);
    Texture destination = MakeTexture(image.width, image.height, format, blocks.data(), blocks.size());
    for (auto _ : state) {
        const int32_t result = ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0);
        if (result != ConvertOk) {
            state.SkipWithError("ConvertTexture failed");
            return;
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));

    std::vector<uint32_t> decoded(pixels.size());
    Texture compressed = MakeTexture(image.width, image.height, format, blocks.data(), blocks.size());
    Texture output = MakeTexture(image.width, image.height, FormatArgb8, decoded.data(), decoded.size() * 4);
    if (ConvertTexture(&compressed, &output, nullptr, nullptr, 0, 0) != ConvertOk) {
        state.SkipWithError("decoding for the PSNR failed");
        return;
    }
    for (const Measured& m : measured) state.counters[m.counter] = Psnr(image.pixels, decoded, m.channelMask);
}

void DecompressDxt1(benchmark::State& state, const BenchImage* entry) {
    const ImageArgb8& image = entry->image;
    std::vector<uint32_t> pixels = image.pixels;
    std::vector<uint8_t> blocks(BlockBytes(image, FormatDxt1));
    Texture source = MakeTexture(image.width, image.height, FormatArgb8, pixels.data(), pixels.size() * 4);
    Texture compressed = MakeTexture(image.width, image.height, FormatDxt1, blocks.data(), blocks.size());
    if (ConvertTexture(&source, &compressed, nullptr, nullptr, 0, 0) != ConvertOk) {
        state.SkipWithError("compressing the input failed");
        return;
    }
    std::vector<uint32_t> decoded(pixels.size());
    Texture output = MakeTexture(image.width, image.height, FormatArgb8, decoded.data(), decoded.size() * 4);
    for (auto _ : state) {
        if (ConvertTexture(&compressed, &output, nullptr, nullptr, 0, 0) != ConvertOk) {
            state.SkipWithError("ConvertTexture failed");
            return;
        }
        benchmark::DoNotOptimize(decoded.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}

const bool kRegistered = [] {
    static const std::vector<BenchImage> images = LoadImages();
    const Measured rgb = {"PSNR_RGB", 0x7};
    const Measured alpha = {"PSNR_A", 0x8};
    const Measured red = {"PSNR_R", 0x1};
    const Measured green = {"PSNR_G", 0x2};
    struct Entry {
        const char* name;
        int32_t format;
        std::vector<Measured> measured;
    };
    const Entry compressions[] = {
        {"BM_CompressDxt1", FormatDxt1, {rgb}},
        {"BM_CompressDxt5", FormatDxt5, {rgb, alpha}},
        {"BM_CompressSingleChannel", FormatSingleChannel, {red}},
        {"BM_CompressTwoChannelGreenFirst", FormatTwoChannelGreenFirst, {red, green}},
        {"BM_CompressTwoChannelRedFirst", FormatTwoChannelRedFirst, {red, green}},
        {"BM_CompressDxt5TwoChannel", FormatDxt5TwoChannel, {red, green}},
    };
    for (const Entry& e : compressions) {
        for (const BenchImage& image : images) {
            benchmark::RegisterBenchmark((std::string(e.name) + "/" + image.name).c_str(), CompressImage, &image,
                                         e.format, e.measured)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const BenchImage& image : images)
        benchmark::RegisterBenchmark(("BM_DecompressDxt1/" + image.name).c_str(), DecompressDxt1, &image)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
