// Throughput of the alpha-block encoders in both search forms, on every real
// image at once: the single- and two-channel codecs whole (their blocks are
// all interpolated alpha blocks), and the alpha half of DXT5 as the encoder
// alone on the alpha tiles. Items are pixels, so items_per_second reads as
// pixels/s; compare the two forms of one row within one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "blocks/alpha_block.h"
#include "buffers/buffer_factory.h"
#include "codecs/codec_factory.h"
#include "image_io.h"
#include "texcodec.h"

namespace {

using texcodec::tools::ImageArgb8;

std::vector<ImageArgb8> LoadImages() {
    std::vector<ImageArgb8> images;
    for (texcodec_bench::BenchImage& entry : texcodec_bench::LoadBenchImages()) images.push_back(std::move(entry.image));
    return images;
}

const std::vector<ImageArgb8>& Images() {
    static const std::vector<ImageArgb8> images = LoadImages();
    return images;
}

int64_t PixelCount() {
    int64_t count = 0;
    for (const ImageArgb8& image : Images()) count += static_cast<int64_t>(image.width) * image.height;
    return count;
}

// The whole codec through its Compress, as ConvertTexture runs it, with the
// search form chosen by the codec's "UseSSE2" setting.
void CompressWithCodec(benchmark::State& state, int32_t format, int32_t fourWide, bool floatSource) {
    struct Job {
        std::unique_ptr<texcodec::CodecBuffer> source;
        std::unique_ptr<texcodec::CodecBuffer> destination;
        std::vector<float> floats;
        std::vector<uint8_t> blocks;
    };
    std::unique_ptr<texcodec::Codec> codec(texcodec::CreateCodec(static_cast<texcodec::CodecType>(format - 1)));
    if (!codec || !codec->SetParameter("UseSSE2", fourWide)) {
        state.SkipWithError("no codec");
        return;
    }
    std::vector<Job> jobs(Images().size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const ImageArgb8& image = Images()[i];
        Job& job = jobs[i];
        Texture t = {};
        t.size = TEXCODEC_TEXTURE_SIZE;
        t.width = image.width;
        t.height = image.height;
        t.format = format;
        job.blocks.resize(CalculateBufferSize(&t));
        void* pixels = const_cast<uint32_t*>(image.pixels.data());
        texcodec::BufferType type = texcodec::Argb8;
        if (floatSource) {
            // Byte samples scaled the way the library widens them, in R, G, B, A order.
            job.floats.resize(image.pixels.size() * 4);
            for (size_t p = 0; p < image.pixels.size(); ++p) {
                const uint32_t word = image.pixels[p];
                const int shifts[4] = {16, 8, 0, 24};
                for (int c = 0; c < 4; ++c)
                    job.floats[4 * p + c] = static_cast<float>((word >> shifts[c]) & 0xFF) * 0x1.010102p-8f;
            }
            pixels = job.floats.data();
            type = texcodec::ArgbF;
        }
        job.source.reset(texcodec::CreateCodecBuffer(type, image.width, image.height, 0, pixels));
        job.destination.reset(codec->CreateBuffer(image.width, image.height, 0, job.blocks.data()));
        if (!job.source || !job.destination) {
            state.SkipWithError("no buffer");
            return;
        }
    }
    for (auto _ : state) {
        for (Job& job : jobs) {
            codec->Compress(*job.source, *job.destination, nullptr, 0, 0);
            benchmark::DoNotOptimize(job.blocks.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
}

// One channel (shift 24 alpha, 16 red) of every tile of every image through
// the interpolated-alpha encoder alone, as the DXT5 codecs call it for their
// alpha half. The images' own alpha is mostly constant; red stands for the
// channels the channel-moving DXT5 formats put there.
void EncodeAlphaTiles(benchmark::State& state, texcodec::SearchWidth form, int shift) {
    std::vector<uint8_t> tiles;
    for (const ImageArgb8& image : Images()) {
        for (uint32_t y = 0; y < image.height; y += 4) {
            for (uint32_t x = 0; x < image.width; x += 4) {
                for (uint32_t k = 0; k < 16; ++k) {
                    // Edge tiles repeat the last row and column, as the buffers do.
                    const uint32_t px = x + k % 4 < image.width ? x + k % 4 : image.width - 1;
                    const uint32_t py = y + k / 4 < image.height ? y + k / 4 : image.height - 1;
                    tiles.push_back(static_cast<uint8_t>(image.pixels[py * image.width + px] >> shift));
                }
            }
        }
    }
    std::vector<uint8_t> blocks(tiles.size() / 2);
    for (auto _ : state) {
        for (size_t t = 0; t < tiles.size() / 16; ++t)
            texcodec::blocks::CompressAlphaBlock(&tiles[16 * t], &blocks[8 * t], texcodec::blocks::kAlphaTileValues,
                                                 texcodec::blocks::kAlphaPrecisionBits,
                                                 texcodec::blocks::kAlphaExtraBits,
                                                 texcodec::blocks::kAlphaUsePrecision, form);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tiles.size()));
}

const bool kRegistered = [] {
    struct Codec {
        const char* name;
        int32_t format;
        bool floatSource;
    };
    const Codec codecs[] = {
        {"BM_SingleChannel", FormatSingleChannel, false},
        {"BM_SingleChannelFromFloat", FormatSingleChannel, true},
        {"BM_TwoChannelGreenFirst", FormatTwoChannelGreenFirst, false},
        {"BM_TwoChannelRedFirst", FormatTwoChannelRedFirst, false},
    };
    // The two forms of each row run one after the other, so that they see
    // the same load on a shared machine.
    const char* forms[2] = {"/one-at-a-time", "/four-wide"};
    for (int shift : {24, 16}) {
        for (int form = 0; form < 2; ++form) {
            benchmark::RegisterBenchmark(
                (std::string(shift == 24 ? "BM_Dxt5AlphaHalf" : "BM_Dxt5AlphaHalfRedAsAlpha") + forms[form]).c_str(),
                EncodeAlphaTiles, form == 0 ? texcodec::SearchWidth::kOneAtATime : texcodec::SearchWidth::kFourWide, shift)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const Codec& c : codecs) {
        for (int form = 0; form < 2; ++form) {
            benchmark::RegisterBenchmark((std::string(c.name) + forms[form]).c_str(), CompressWithCodec, c.format,
                                         form, c.floatSource)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
