// Threads and decoding speed on one 4096 x 4096 texture tiled from the real
// images. Items are pixels, so items_per_second reads as pixels/s; wall-clock
// time throughout. BM_Compress and BM_Decompress run at 1, 2, 4, 8 threads and
// every core and report "efficiency" = speed / (threads x one-thread speed),
// the one-thread speed coming from the same run. BM_Decode decodes every
// block format into 8-bit ARGB on the caller's thread alone, on a 1024 x 1024
// part of the texture; BM_DecodeGeneral decodes the formats that have a fast
// path through the general tile loop, for the gain within one run;
// BM_DecodeRows runs each row decoder this processor has (byte shuffles,
// wide lanes) over the same blocks, so the two compare within one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blocks/bc7_block.h"
#include "blocks/tile_rows_avx2.h"
#include "blocks/tile_rows_ssse3.h"
#include "bench_images.h"
#include "buffers/pixel_buffers.h"
#include "codecs/block_codec.h"
#include "codecs/format_row.h"
#include "formats.h"
#include "image_io.h"
#include "texcodec.h"

namespace {

// Both sides are multiples of 4, so no texture here ends in a partial block. Source also relies on
// 4096 being four cells of 1024, through the 4 in its cell index.
constexpr uint32_t kSide = 4096;
constexpr uint32_t kDecodeSide = 1024;

// The texture borrows storage instead of owning it: storage must outlive the texture and must not
// be resized afterwards, or data dangles. Size, width, height and format are set before
// CalculateBufferSize because it reads them from the record; pitch stays 0. At 4 bytes a pixel the
// size is 67,108,864, well within the 32-bit dataSize.
Texture MakeTexture(int32_t format, std::vector<uint8_t>& storage) {
    Texture t = {};
    t.size = TEXCODEC_TEXTURE_SIZE;
    t.width = kSide;
    t.height = kSide;
    t.format = format;
    storage.resize(CalculateBufferSize(&t));
    t.data = storage.data();
    t.dataSize = static_cast<uint32_t>(storage.size());
    return t;
}

// 1024 x 1024 cells, each filled by one image repeated, the images taken in
// turn.
const Texture& Source() {
    // Static like the texture, whose data points into it. The lambda runs once, on the first call,
    // so the vector is never resized after the pointer is taken.
    static std::vector<uint8_t> storage;
    static const Texture texture = [] {
        std::vector<texcodec::tools::ImageArgb8> images;
        for (texcodec_bench::BenchImage& entry : texcodec_bench::LoadBenchImages()) images.push_back(std::move(entry.image));
        Texture t = MakeTexture(FormatArgb8, storage);
        uint32_t* pixels = reinterpret_cast<uint32_t*>(storage.data());
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                // Used only when no image was loaded: a pattern that varies with x and y, the
                // products wrapping in 32 bits, so the benchmarks still have pixels to work on.
                uint32_t word = x * 2654435761u ^ y * 40503u;
                if (!images.empty()) {
                    // Cells are numbered 0 to 15 by rows of four, and the images wrap round. With
                    // 5 images, x = 2048 and y = 1024 give cell 2 + 4 = 6, which is image 1.
                    const auto& image = images[(x / 1024 + 4 * (y / 1024)) % images.size()];
                    // The first remainder gives the position in the cell, the second repeats the
                    // image within it. For an image 768 wide, x = 1800 gives 776, then column 8.
                    // An image larger than 1024 is cropped to its top-left part.
                    word = image.pixels[size_t{y % 1024 % image.height} * image.width + x % 1024 % image.width];
                }
                pixels[size_t{y} * kSide + x] = word;
            }
        return t;
    }();
    return texture;
}

CompressOptions Threads(int32_t threads) {
    CompressOptions options = {};
    options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_48;
    options.threads = threads;
    return options;
}

// The source compressed into format, made once on every core.
const Texture& Compressed(int32_t format) {
    // Map nodes do not move when other formats are added, so the returned references and the block
    // pointers inside the textures stay valid for the rest of the run.
    static std::map<int32_t, std::vector<uint8_t>> storage;
    static std::map<int32_t, Texture> textures;
    auto found = textures.find(format);
    if (found != textures.end()) return found->second;
    Texture t = MakeTexture(format, storage[format]);
    const CompressOptions options = Threads(static_cast<int32_t>(std::thread::hardware_concurrency()));
    ConvertTexture(&Source(), &t, &options, nullptr, 0, 0);
    return textures[format] = t;
}

// One-thread speeds by benchmark family, for the efficiency of the others.
std::map<std::string, double>& OneThreadSpeed() {
    static std::map<std::string, double> speeds;
    return speeds;
}

// Times the conversion with its own clock besides the library's, since the efficiency needs the
// speed inside this function. The source is built by the caller before the loop, so its cost is
// not measured.
void Run(benchmark::State& state, const std::string& family, const Texture& source, int32_t format,
         int32_t threads) {
    std::vector<uint8_t> storage;
    // Allocated and zero-filled once, before the loop, so the passes overwrite memory that has
    // already been touched.
    Texture destination = MakeTexture(format, storage);
    const CompressOptions options = Threads(threads);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (ConvertTexture(&source, &destination, &options, nullptr, 0, 0) != ConvertOk) {
            state.SkipWithError("conversion failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(storage.data());
    }
    const double pixels = static_cast<double>(kSide) * kSide;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    const double speed = static_cast<double>(state.iterations()) * pixels / seconds;
    // Stored before the lookup below, so a one-thread run finds its own speed and reports 1. The
    // library may call this function several times while it settles the iteration count; each
    // one-thread call replaces the last value.
    if (threads == 1) OneThreadSpeed()[family] = speed;
    const auto one = OneThreadSpeed().find(family);
    // With 100 Mpix/s on one thread, 300 Mpix/s on four gives 300 / (4 x 100) = 0.75. If the
    // one-thread run was filtered out there is no base, and the counter is left out.
    if (one != OneThreadSpeed().end()) state.counters["efficiency"] = speed / (threads * one->second);
    state.counters["threads"] = threads;
}

void Compress(benchmark::State& state, int32_t format, std::string family) {
    Run(state, family, Source(), format, static_cast<int32_t>(state.range(0)));
}

void Decompress(benchmark::State& state, int32_t format, std::string family) {
    Run(state, family, Compressed(format), FormatArgb8, static_cast<int32_t>(state.range(0)));
}

// The top-left 1024 x 1024 of the compressed texture: output and blocks stay
// in the last-level cache, so this is the decoder's speed, not the memory's.
Texture DecodeSource(int32_t format, std::vector<uint8_t>& blocks) {
    // A copy of the record, so changing its size and data leaves the cached texture as it was. The
    // result points into blocks, which the caller must keep alive and unchanged.
    Texture source = Compressed(format);
    source.width = source.height = kDecodeSide;
    source.pitch = 0;
    blocks.clear();
    const uint32_t blockBytes = format == FormatDxt1 || format == FormatSingleChannel ? 8 : 16;
    for (uint32_t row = 0; row < kDecodeSide / 4; ++row) {
        // A full row holds 1024 blocks, of which the first 256 are kept. At 8 bytes a block that
        // is 2048 bytes taken from every 8192, and 524,288 bytes in all, packed without gaps.
        const uint8_t* from = Compressed(format).data + size_t{row} * (kSide / 4) * blockBytes;
        blocks.insert(blocks.end(), from, from + (kDecodeSide / 4) * blockBytes);
    }
    source.data = blocks.data();
    source.dataSize = static_cast<uint32_t>(blocks.size());
    return source;
}

void Decode(benchmark::State& state, int32_t format) {
    std::vector<uint8_t> blocks;
    const Texture source = DecodeSource(format, blocks);
    std::vector<uint8_t> pixels(size_t{kDecodeSide} * kDecodeSide * 4);
    // Starts from the source to take over its record size, width, height and zero pitch; only
    // format and data differ.
    Texture destination = source;
    destination.format = FormatArgb8;
    destination.data = pixels.data();
    destination.dataSize = static_cast<uint32_t>(pixels.size());
    for (auto _ : state) {
        if (ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0) != ConvertOk) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDecodeSide * kDecodeSide);
}

// The same decode through the general tile loop, by a codec over the
// format's row without its direct decoder: the ratio of the two in one run is
// the fast path's gain.
void DecodeGeneral(benchmark::State& state, int32_t format) {
    std::vector<uint8_t> blocks;
    // Called only to fill blocks; the codec below works on buffers, so the returned record is not
    // needed.
    DecodeSource(format, blocks);
    std::vector<uint8_t> pixels(size_t{kDecodeSide} * kDecodeSide * 4);
    // A copy, so that clearing direct does not change the row other conversions use. The format
    // must have a row, as the result is dereferenced at once.
    texcodec::FormatRow row = *texcodec::FindFormatRow(texcodec::FormatToCodecType(format));
    row.direct = {};
    std::unique_ptr<texcodec::Codec> codec = std::make_unique<texcodec::BlockCodec>(row);
    std::unique_ptr<texcodec::CodecBuffer> input(codec->CreateBuffer(kDecodeSide, kDecodeSide, 0, blocks.data()));
    texcodec::PixelBuffer8 output(kDecodeSide, kDecodeSide, 0, pixels.data());
    for (auto _ : state) {
        codec->Decompress(*input, output);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDecodeSide * kDecodeSide);
}

void DecodeRows(benchmark::State& state, int32_t format, texcodec::blocks::DecodeTileRow decode) {
    std::vector<uint8_t> blocks;
    DecodeSource(format, blocks);
    std::vector<uint8_t> pixels(size_t{kDecodeSide} * kDecodeSide * 4);
    // The block pitch follows from the total, whatever the block size: 524,288 / 256 = 2048 bytes
    // for 8-byte blocks, 4096 for 16-byte ones. Each call decodes 256 blocks into four pixel
    // lines, hence the output step of 4 x pitch.
    const size_t pitch = size_t{kDecodeSide} * 4, blockPitch = blocks.size() / (kDecodeSide / 4);
    for (auto _ : state) {
        for (uint32_t row = 0; row < kDecodeSide / 4; ++row)
            decode(pixels.data() + row * 4 * pitch, pitch, blocks.data() + row * blockPitch, kDecodeSide / 4);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDecodeSide * kDecodeSide);
}

struct Named {
    const char* name;
    int32_t format;
};

const Named kFormats[] = {
    {"Dxt1", FormatDxt1},
    {"Dxt3", FormatDxt3},
    {"Dxt5", FormatDxt5},
    {"Dxt5RedInAlpha", FormatDxt5RedInAlpha},
    {"Dxt5GreenInAlpha", FormatDxt5GreenInAlpha},
    {"Dxt5GreenInAlphaBlueInGreen", FormatDxt5GreenInAlphaBlueInGreen},
    {"Dxt5GreenInAlphaRedInGreen", FormatDxt5GreenInAlphaRedInGreen},
    {"Dxt5BlueInAlpha", FormatDxt5BlueInAlpha},
    {"Dxt5RedInAlphaNoBlue", FormatDxt5RedInAlphaNoBlue},
    {"SingleChannel", FormatSingleChannel},
    {"TwoChannelGreenFirst", FormatTwoChannelGreenFirst},
    {"TwoChannelRedFirst", FormatTwoChannelRedFirst},
    {"Dxt5TwoChannel", FormatDxt5TwoChannel},
    {"Bc7", FormatBc7},
};

// One thread must come first, since Run takes the base for the efficiency from it. The core count
// is added only above 8: a 16-core machine gets a fifth run, while 8 cores would only repeat the
// last one.
void ThreadCounts(benchmark::internal::Benchmark* b) {
    for (int64_t threads : {1, 2, 4, 8}) b->Arg(threads);
    const int64_t cores = std::thread::hardware_concurrency();
    if (cores > 8) b->Arg(cores);
}

int Register() {
    for (const Named& f : kFormats) {
        benchmark::RegisterBenchmark((std::string("BM_Decode/") + f.name).c_str(), Decode, f.format)->UseRealTime();
    }
    // The choice goes by the numeric order of the format constants: those between FormatDxt5 and
    // FormatSingleChannel are left out. A new or renumbered format has to be checked against this
    // test.
    for (const Named& f : kFormats)
        if (f.format <= FormatDxt5 || f.format >= FormatSingleChannel)
            benchmark::RegisterBenchmark((std::string("BM_DecodeGeneral/") + f.name).c_str(), DecodeGeneral, f.format)
                ->UseRealTime();
    namespace blocks = texcodec::blocks;
    struct Rows {
        const char* name;
        int32_t format;
        // Picks the processor check that guards the row: HasWideLanes when true, HasByteShuffles
        // when false.
        bool wide;
        blocks::DecodeTileRow decode;
    };
    const Rows rows[] = {
        {"Dxt1/shuffles", FormatDxt1, false, blocks::DecodeColourTileRow},
        {"Dxt1/wide", FormatDxt1, true, blocks::DecodeColourTileRowWide},
        {"Dxt3/shuffles", FormatDxt3, false, blocks::DecodeDxt3TileRow},
        {"Dxt3/wide", FormatDxt3, true, blocks::DecodeDxt3TileRowWide},
        {"Dxt5/shuffles", FormatDxt5, false, blocks::DecodeDxt5TileRow},
        {"Dxt5/wide", FormatDxt5, true, blocks::DecodeDxt5TileRowWide},
        {"Bc7/plain", FormatBc7, false, blocks::DecodeBc7TileRowBgra},
        {"Bc7/wide", FormatBc7, true, blocks::DecodeBc7TileRowBgraWide},
    };
    // A decoder is registered only if the processor passes its check, because running it elsewhere
    // could hit an instruction the processor lacks.
    for (const Rows& r : rows)
        if (r.wide ? blocks::HasWideLanes() : blocks::HasByteShuffles())
            benchmark::RegisterBenchmark((std::string("BM_DecodeRows/") + r.name).c_str(), DecodeRows, r.format,
                                         r.decode)
                ->UseRealTime();
    for (const Named& f : {Named{"Dxt1", FormatDxt1}, Named{"Dxt5", FormatDxt5},
                           Named{"TwoChannelRedFirst", FormatTwoChannelRedFirst}, Named{"Bc7", FormatBc7}}) {
        // The family name is also the key in OneThreadSpeed, so it must differ between benchmarks:
        // Dxt1 compression and Dxt1 decompression would otherwise share one base speed.
        const std::string family = std::string("BM_Compress/") + f.name;
        benchmark::RegisterBenchmark(family.c_str(), Compress, f.format, family)
            ->Apply(ThreadCounts)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    const std::string family = "BM_Decompress/Dxt1";
    benchmark::RegisterBenchmark(family.c_str(), Decompress, FormatDxt1, family)
        ->Apply(ThreadCounts)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return 0;
}

// The call is made for its side effect: initialising this constant registers the benchmarks during
// static initialisation, which is why Register returns a value at all.
const int kRegistered = Register();

}  // namespace
