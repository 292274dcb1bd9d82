// Throughput of compression on whole real images, one benchmark per format,
// search form and image: items are pixels, so items_per_second reads as
// pixels/s. Each compression benchmark also reports the PSNR (dB) of every
// channel its format stores, from one decode after the timed loop.
//
// Form "OneAtATime" and "FourWide" select the search through the codec's
// "UseSSE2" setting, driving the codec directly. When libsquish is found, its
// cluster fit runs on the same images as a reference row ("Squish"), one
// block at a time on the caller's thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_images.h"
#include "buffers/buffer_factory.h"
#include "codecs/codec_factory.h"
#include "formats.h"
#include "image_io.h"
#include "texcodec.h"
#include "texture_record.h"

#if defined(TEXCODEC_BENCH_SQUISH)
#include <squish.h>
#endif

namespace {

using texcodec::tools::ImageArgb8;
using texcodec::tools::TextureBytes;
using texcodec::tools::TextureRecord;

using texcodec_bench::BenchImage;

// Channel c of a 0xAARRGGBB word: 0 red, 1 green, 2 blue, 3 alpha.
int Channel(uint32_t word, int c) { return static_cast<int>((word >> (c == 3 ? 24 : 16 - 8 * c)) & 0xFF); }

// Infinite for an exact match.
double Psnr(const std::vector<uint32_t>& original, const std::vector<uint32_t>& decoded, int c) {
    // Channel differences stay between -255 and 255, and squares are summed in double. A channel
    // off by 1 in every pixel has a mean squared error of 1 and gives 10 * log10(65025), about
    // 48.13 dB.
    double sum = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        const double d = Channel(original[i], c) - Channel(decoded[i], c);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(original.size());
    // The exact match is caught first because the division by mse would otherwise be by zero.
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Bit c stands for channel c of Channel(), so kB is 1 << 2. ReportPsnr depends on this order when
// it shifts the mask by c.
constexpr unsigned kR = 1, kG = 2, kB = 4, kA = 8;

// Adds one counter for each bit set in channels: kR | kG is 3, so bits 0 and 1 pass and only
// PSNR_R and PSNR_G appear. Channels a format drops would otherwise show a meaningless low figure.
void ReportPsnr(benchmark::State& state, const std::vector<uint32_t>& original, const std::vector<uint32_t>& decoded,
                unsigned channels) {
    static const char* const kNames[4] = {"PSNR_R", "PSNR_G", "PSNR_B", "PSNR_A"};
    for (int c = 0; c < 4; ++c)
        if (channels >> c & 1) state.counters[kNames[c]] = Psnr(original, decoded, c);
}

enum class Form { kOneAtATime, kFourWide };

// One compression of the whole image by the codec of format, with the search
// form chosen through the codec's setting.
bool Compress(const ImageArgb8& image, std::vector<uint32_t>& pixels, int32_t format, Form form,
              std::vector<uint8_t>& blocks) {
    // The codec and both buffers are created anew on each call, so the timed loop in CompressImage
    // includes their setup as well as the search.
    std::unique_ptr<texcodec::Codec> codec(texcodec::CreateCodec(texcodec::FormatToCodecType(format)));
    if (!codec || !codec->SetParameter("UseSSE2", form == Form::kFourWide ? 1 : 0)) return false;
    std::unique_ptr<texcodec::CodecBuffer> source(
        texcodec::CreateCodecBuffer(texcodec::Argb8, image.width, image.height, 0, pixels.data()));
    // Only a pointer is passed here, so blocks must already have the full size for this format.
    // CompressImage sizes it once with TextureBytes and reuses it.
    std::unique_ptr<texcodec::CodecBuffer> destination(codec->CreateBuffer(image.width, image.height, 0, blocks.data()));
    if (!source || !destination) return false;
    return codec->Compress(*source, *destination, nullptr, 0, 0) == texcodec::CodecOk;
}

// Times Compress over the whole image, then decodes the last result once through ConvertTexture to
// measure its quality. The entry pointer is used when the benchmark runs, long after registration,
// so the image must still exist then.
void CompressImage(benchmark::State& state, const BenchImage* entry, int32_t format, Form form, unsigned channels) {
    const ImageArgb8& image = entry->image;
    // A writable copy, since the entry is const. The untouched image.pixels remains the reference
    // for the PSNR.
    std::vector<uint32_t> pixels = image.pixels;
    std::vector<uint8_t> blocks(TextureBytes(image.width, image.height, format));
    // The selected form must be the one that runs: a codec that refused the
    // setting would measure the default twice.
    if (form == Form::kFourWide) {
        // This codec only probes the setting and is gone before timing starts. Reading the value
        // back, with on starting at 0, also catches a codec that accepts the call but keeps the
        // other form.
        std::unique_ptr<texcodec::Codec> codec(texcodec::CreateCodec(texcodec::FormatToCodecType(format)));
        int32_t on = 0;
        if (!codec || !codec->SetParameter("UseSSE2", 1) || !codec->GetParameter("UseSSE2", &on) || on != 1) {
            state.SkipWithError("this processor has no four-wide form");
            return;
        }
    }
    for (auto _ : state) {
        if (!Compress(image, pixels, format, form, blocks)) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError("compression failed");
            return;
        }
        // Together these two calls make the compiler treat the blocks as read and memory as
        // changed, so it cannot drop the work whose result the loop never uses.
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));

    // Outside the timed loop, so decoding does not affect the speed. The blocks are those of the
    // last iteration.
    std::vector<uint32_t> decoded(pixels.size());
    Texture compressed = TextureRecord(image.width, image.height, format, blocks.data(), static_cast<uint32_t>(blocks.size()));
    Texture output = TextureRecord(image.width, image.height, FormatArgb8, decoded.data(), static_cast<uint32_t>(decoded.size() * 4));
    if (ConvertTexture(&compressed, &output, nullptr, nullptr, 0, 0) != ConvertOk) {
        state.SkipWithError("decoding for the PSNR failed");
        return;
    }
    ReportPsnr(state, image.pixels, decoded, channels);
}

// Compresses the image once before timing, then decodes the same blocks into the same output on
// every iteration. Only the decoding through ConvertTexture is measured.
void DecompressDxt1(benchmark::State& state, const BenchImage* entry) {
    const ImageArgb8& image = entry->image;
    std::vector<uint32_t> pixels = image.pixels;
    std::vector<uint8_t> blocks(TextureBytes(image.width, image.height, FormatDxt1));
    Texture source = TextureRecord(image.width, image.height, FormatArgb8, pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
    Texture compressed = TextureRecord(image.width, image.height, FormatDxt1, blocks.data(), static_cast<uint32_t>(blocks.size()));
    if (ConvertTexture(&source, &compressed, nullptr, nullptr, 0, 0) != ConvertOk) {
        state.SkipWithError("compressing the input failed");
        return;
    }
    std::vector<uint32_t> decoded(pixels.size());
    Texture output = TextureRecord(image.width, image.height, FormatArgb8, decoded.data(), static_cast<uint32_t>(decoded.size() * 4));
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

#if defined(TEXCODEC_BENCH_SQUISH)
// The tile at (x, y) as squish's R, G, B, A bytes, with the mask of the
// pixels inside the image.
int SquishTile(const ImageArgb8& image, uint32_t x, uint32_t y, squish::u8* rgba) {
    // Bit k is set when pixel k, counted row by row, lies inside the image. For an image 5 wide
    // and at least 4 high, the tile at x = 4, y = 0 has only its first column inside: bits 0, 4, 8
    // and 12, a mask of 0x1111.
    int mask = 0;
    for (int k = 0; k < 16; ++k) {
        const uint32_t px = x + k % 4, py = y + k / 4;
        // The bounds test comes before the index, so nothing past the image is read. Outside
        // pixels become zero, and the mask keeps them out of the fit.
        const uint32_t word = px < image.width && py < image.height ? image.pixels[py * image.width + px] : 0;
        if (px < image.width && py < image.height) mask |= 1 << k;
        for (int c = 0; c < 4; ++c) rgba[4 * k + c] = static_cast<squish::u8>(Channel(word, c));
    }
    return mask;
}

void CompressSquish(benchmark::State& state, const BenchImage* entry, int flags, unsigned channels) {
    const ImageArgb8& image = entry->image;
    const int blockBytes = (flags & squish::kDxt1) != 0 ? 8 : 16;
    // Rounds up so that a partial tile gets a block: a width of 5 gives (5 + 3) / 4 = 2 tiles
    // across.
    const uint32_t across = (image.width + 3) / 4, down = (image.height + 3) / 4;
    std::vector<uint8_t> blocks(static_cast<size_t>(across) * down * blockBytes);
    squish::u8 rgba[64];
    for (auto _ : state) {
        uint8_t* out = blocks.data();
        for (uint32_t by = 0; by < down; ++by) {
            for (uint32_t bx = 0; bx < across; ++bx, out += blockBytes) {
                // Gathering the tile is inside the timed loop, so its cost counts towards this
                // row's speed.
                const int mask = SquishTile(image, 4 * bx, 4 * by, rgba);
                squish::CompressMasked(rgba, mask, out, flags | squish::kColourClusterFit);
            }
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(image.pixels.size()));

    std::vector<uint32_t> decoded(image.pixels.size());
    // Walks the blocks in the same row-by-row order in which the loop above wrote them, advancing
    // by the same blockBytes.
    const uint8_t* in = blocks.data();
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx, in += blockBytes) {
            squish::Decompress(rgba, in, flags);
            for (int k = 0; k < 16; ++k) {
                const uint32_t px = 4 * bx + k % 4, py = 4 * by + k / 4;
                // An edge block decodes to 16 pixels, but those beyond the image have no place in
                // decoded. Without this test a column past the right edge would land in the next
                // row.
                if (px >= image.width || py >= image.height) continue;
                const squish::u8* p = rgba + 4 * k;
                // Packs the bytes back into the word layout Channel() reads. Alpha is widened to
                // unsigned first because a byte of 128 or more shifted by 24 does not fit in an
                // int.
                decoded[py * image.width + px] = static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
            }
        }
    }
    ReportPsnr(state, image.pixels, decoded, channels);
}
#endif

// The initializer runs during static initialization, which is what registers the rows; the images
// are loaded at that point too.
const bool kRegistered = [] {
    // Static because the registered benchmarks keep pointers to its elements and run after this
    // lambda has returned. The vector must not be changed afterwards, or those pointers could
    // dangle.
    static const std::vector<BenchImage> images = texcodec_bench::LoadBenchImages();
    struct Entry {
        const char* name;
        int32_t format;
        unsigned channels;  // the channels the format stores
    };
    // The channel mask only chooses which PSNR counters are reported; it does not reach the codec.
    const Entry compressions[] = {
        {"Dxt1", FormatDxt1, kR | kG | kB},
        {"Dxt3", FormatDxt3, kR | kG | kB | kA},
        {"Dxt5", FormatDxt5, kR | kG | kB | kA},
        {"Dxt5RedInAlpha", FormatDxt5RedInAlpha, kR | kG | kB},
        {"Dxt5GreenInAlpha", FormatDxt5GreenInAlpha, kR | kG | kB},
        {"Dxt5GreenInAlphaBlueInGreen", FormatDxt5GreenInAlphaBlueInGreen, kR | kG | kB},
        {"Dxt5GreenInAlphaRedInGreen", FormatDxt5GreenInAlphaRedInGreen, kR | kG | kB},
        {"Dxt5BlueInAlpha", FormatDxt5BlueInAlpha, kR | kG | kB},
        {"Dxt5RedInAlphaNoBlue", FormatDxt5RedInAlphaNoBlue, kR | kG},
        {"SingleChannel", FormatSingleChannel, kR},
        {"TwoChannelGreenFirst", FormatTwoChannelGreenFirst, kR | kG},
        {"TwoChannelRedFirst", FormatTwoChannelRedFirst, kR | kG},
        {"Dxt5TwoChannel", FormatDxt5TwoChannel, kR | kG},
    };
    const struct {
        const char* name;
        Form form;
    } forms[] = {{"OneAtATime", Form::kOneAtATime}, {"FourWide", Form::kFourWide}};
    // The form is the innermost loop, so the two forms of one format and image are registered next
    // to each other, with names such as BM_CompressDxt1/FourWide/ followed by the image name.
    for (const Entry& e : compressions) {
        for (const BenchImage& image : images) {
            for (const auto& f : forms) {
                benchmark::RegisterBenchmark(
                    ("BM_Compress" + std::string(e.name) + "/" + f.name + "/" + image.name).c_str(), CompressImage,
                    &image, e.format, f.form, e.channels)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
#if defined(TEXCODEC_BENCH_SQUISH)
    const struct {
        const char* name;
        int flags;
        unsigned channels;
    } squishRows[] = {
        // The packaged version's BC4 and BC5 blocks do not decode back to
        // the input through its own decoder, so they have no row.
        {"Dxt1", squish::kDxt1, kR | kG | kB},
        {"Dxt3", squish::kDxt3, kR | kG | kB | kA},
        {"Dxt5", squish::kDxt5, kR | kG | kB | kA},
    };
    // The names follow the pattern of the rows above with Squish in place of the form, so one name
    // filter can select a format across all three. Flags and channels are passed by value, so this
    // local table need not outlive the lambda.
    for (const auto& s : squishRows) {
        for (const BenchImage& image : images) {
            benchmark::RegisterBenchmark(("BM_Compress" + std::string(s.name) + "/Squish/" + image.name).c_str(),
                                         CompressSquish, &image, s.flags, s.channels)
                ->Unit(benchmark::kMillisecond);
        }
    }
#endif
    for (const BenchImage& image : images)
        benchmark::RegisterBenchmark(("BM_DecompressDxt1/" + image.name).c_str(), DecompressDxt1, &image)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
