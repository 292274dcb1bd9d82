// BlockCodec's settings and its two tile bodies.
#include "codecs/block_codec.h"

#include <atomic>
#include <cstring>

#include "buffers/block_grid.h"
#include "buffers/buffer_factory.h"
#include "codecs/cpu_features.h"
#include "codecs/direct_decode.h"
#include "codecs/tile_loop.h"

namespace texcodec {
namespace {

// 0x3E9E00D2, 0x3F1C01A3, 0x3DA7EF9E: they sum to 1.
constexpr float kDefaultWeights[3] = {0x1.3c01a4p-2f, 0x1.380346p-1f, 0x1.4fdf3cp-4f};

// The match is exact and case-sensitive. A null name matches nothing, so the parameter methods
// pass it on to Codec.
bool Is(const char* name, const char* a, const char* b = nullptr) {
    return name != nullptr && (std::strcmp(name, a) == 0 || (b != nullptr && std::strcmp(name, b) == 0));
}

// 0, 1, 2 for the red, green and blue weight names, -1 for any other name.
int WeightName(const char* name) {
    // Both spellings reach the same weight. The result is a colour index, not a place in weights;
    // callers map it through row.weightEntries first.
    if (Is(name, "WeightR", "WeightX")) return 0;
    if (Is(name, "WeightG", "WeightY")) return 1;
    if (Is(name, "WeightB", "WeightZ")) return 2;
    return -1;
}

}  // namespace

// The search form starts from what the processor offers; the UseSSE2 parameter can change it
// later.
BlockCodec::BlockCodec(const FormatRow& row)
    : Codec(row.type),
      row(row),
      searchWidth(DetectSSE2() ? SearchWidth::kFourWide : SearchWidth::kOneAtATime),
      weights{kDefaultWeights[0], kDefaultWeights[1], kDefaultWeights[2]} {}

BlockCodec::~BlockCodec() = default;

// Values are stored as given, with no range check or normalising, so the three need not sum to 1.
bool BlockCodec::SetParameter(const char* name, float value) {
    const int index = WeightName(name);
    if (index < 0) return Codec::SetParameter(name, value);
    weights[row.weightEntries[index]] = value;
    return true;
}

// Any nonzero value switches a flag on. Weight names are not recognised in this overload and go to
// Codec.
bool BlockCodec::SetParameter(const char* name, int32_t value) {
    if (Is(name, "Optimise")) optimise = value != 0;
    else if (Is(name, "Allow6Cluster")) allow6Cluster = value != 0;
    else if (Is(name, "UseAdaptiveWeighting")) useAdaptiveWeighting = value != 0;
    else if (Is(name, "UseSSE2")) {
        // 1 asks for the four-wide form where the processor has SSE2, as the
        // parameter always has; SetSearchWidth asks for a form outright.
        searchWidth = value != 0 && DetectSSE2() ? SearchWidth::kFourWide : SearchWidth::kOneAtATime;
    }
    else return Codec::SetParameter(name, value);
    return true;
}

// Returns the current weight, which may differ from the one set: after an adaptive Compress,
// weights 1, 1, 2 can read back as 0.25, 0.25, 0.5. For a known name, out must not be null.
bool BlockCodec::GetParameter(const char* name, float* out) {
    const int index = WeightName(name);
    if (index < 0) return Codec::GetParameter(name, out);
    *out = weights[row.weightEntries[index]];
    return true;
}

// Flags read back as 0 or 1, so an Optimise of 5 returns 1. UseSSE2 reports the form in use and
// returns 0 after a request for 1 on a processor without SSE2.
bool BlockCodec::GetParameter(const char* name, int32_t* out) {
    if (Is(name, "Optimise")) *out = optimise ? 1 : 0;
    else if (Is(name, "Allow6Cluster")) *out = allow6Cluster ? 1 : 0;
    else if (Is(name, "UseAdaptiveWeighting")) *out = useAdaptiveWeighting ? 1 : 0;
    else if (Is(name, "UseSSE2")) *out = searchWidth == SearchWidth::kFourWide ? 1 : 0;
    else return Codec::GetParameter(name, out);
    return true;
}

// Divides the weights by their sum up to once per tile. Weights 1, 1, 2 become 0.25, 0.25, 0.5;
// the second pass finds a sum of 1, changes nothing and ends the loop, however large tiles is.
void BlockCodec::RescaleWeights(uint64_t tiles) {
    // Each rescale depends on the weights alone: once one leaves them as they
    // are, so do the rest.
    for (uint64_t i = 0; i < tiles; ++i) {
        const float sum = weights[0] + weights[1] + weights[2];
        // Weights that cancel out or are all zero stay as they are, since dividing by their sum
        // would give infinities or NaNs.
        if (sum == 0.0f) return;
        float before[3];
        std::memcpy(before, weights, sizeof before);
        for (float& weight : weights) weight = weight / sum;
        // Compares bits rather than values, so a NaN, which never equals itself, can still count
        // as unchanged.
        if (std::memcmp(before, weights, sizeof before) == 0) return;
    }
}

CodecBuffer* BlockCodec::CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory) {
    // A block covers 16 pixels, so 8 bytes make 4 bits a pixel and 16 bytes make 8.
    return CreateCodecBuffer(row.blockBytes == 8 ? Blocks4Bpp : Blocks8Bpp, width, height, pitch, memory);
}

CodecResult BlockCodec::Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                 intptr_t user1, intptr_t user2) {
    // Taken once before the rows start, so all of them encode with the same settings object.
    const EncodeSettings settings = Settings();
    const bool eightBitPixels = source.GetBufferType() == Argb8;
    const uint32_t blocksAcross = BlocksAlong(source.GetWidth());
    const uint32_t words = row.blockBytes / 4;
    // Rows may finish on several threads, hence the atomic. Counting completed rows keeps a run
    // that stops early from rescaling for tiles it never encoded.
    std::atomic<uint32_t> rowsDone{0};
    // At levels other than 0 a row with run encoders takes a row of tiles in
    // runs, so that the level searches fill their lanes.
    const bool runs = settings.level != 0 && (eightBitPixels ? row.encodeRun != nullptr : row.encodeRunFloat != nullptr);
    const CodecResult result =
        ForEachTileRow(source, destination, GetThreadLimit(), feedback, user1, user2, [&](uint32_t tileRow) {
            if (runs) {
                constexpr uint32_t kRun = kRunTiles;
                // The last run may be short: if kRun were 8, 19 tiles would go as 8, 8 and 3.
                for (uint32_t first = 0; first < blocksAcross; first += kRun) {
                    const uint32_t left = blocksAcross - first;
                    const uint32_t count = left < kRun ? left : kRun;
                    // Sized for four words a block, the 16-byte case; 8-byte blocks need half of
                    // it.
                    uint32_t blocks[4 * kRun];
                    uint8_t* blockBytes = reinterpret_cast<uint8_t*>(blocks);
                    if (eightBitPixels) {
                        uint32_t pixels[16 * kRun];
                        source.ReadTileRun8(4 * first, 4 * tileRow, count, reinterpret_cast<uint8_t*>(pixels));
                        if (row.moves.in != nullptr)
                            for (uint32_t t = 0; t < count; ++t) row.moves.in(pixels + 16 * t);
                        row.encodeRun(settings, pixels, static_cast<int>(count), blockBytes);
                    } else {
                        float pixels[64 * kRun];
                        for (uint32_t t = 0; t < count; ++t) {
                            float* tile = pixels + 64 * t;
                            // A read that fails without writing leaves zeros for the encoder
                            // instead of uninitialised stack memory.
                            std::memset(tile, 0, 64 * sizeof(float));
                            source.ReadBlockF(4 * (first + t), 4 * tileRow, tile);
                            if (row.moves.inFloat != nullptr) row.moves.inFloat(tile);
                        }
                        row.encodeRunFloat(settings, pixels, static_cast<int>(count), blockBytes);
                    }
                    destination.WriteRawBlockRun(4 * first, 4 * tileRow, blocks, words, count);
                }
                // Relaxed order is enough because the count guards no other data and is read only
                // after ForEachTileRow returns.
                rowsDone.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            // Tile-by-tile path, for level 0 and for rows without a run encoder for this pixel
            // type.
            for (uint32_t column = 0; column < blocksAcross; ++column) {
                const uint32_t x = 4 * column, y = 4 * tileRow;
                uint32_t block[4];
                uint8_t* blockBytes = reinterpret_cast<uint8_t*>(block);
                if (eightBitPixels) {
                    uint32_t pixels[16] = {};
                    source.ReadBlock8(x, y, reinterpret_cast<uint8_t*>(pixels));
                    // Rearranges the local copy before encoding, so the source buffer is not
                    // changed.
                    if (row.moves.in != nullptr) row.moves.in(pixels);
                    row.encode(settings, pixels, blockBytes);
                } else {
                    float pixels[64] = {};
                    source.ReadBlockF(x, y, pixels);
                    if (row.moves.inFloat != nullptr) row.moves.inFloat(pixels);
                    row.encodeFloat(settings, pixels, blockBytes);
                }
                destination.WriteRawBlock(x, y, block, words);
            }
            rowsDone.fetch_add(1, std::memory_order_relaxed);
        });
    // Waits until all rows are finished, so no encoder sees the weights change; the new ones apply
    // from the next Compress. The count is widened first so that rows times columns cannot wrap in
    // 32 bits.
    if (useAdaptiveWeighting && row.rescalesWeights)
        RescaleWeights(uint64_t{rowsDone.load(std::memory_order_relaxed)} * blocksAcross);
    return result;
}

// Uses the format's direct decoder when it has one and both buffers qualify, and otherwise decodes
// tile by tile through the virtual buffer methods.
CodecResult BlockCodec::Decompress(CodecBuffer& source, CodecBuffer& destination) {
    const uint32_t threads = LightWorkThreads(GetThreadLimit(), destination.GetWidth(), destination.GetHeight());
    if (row.direct.decode != nullptr && CanDecodeDirectly(source, destination, row.blockBytes))
        return row.direct.decode(source, destination, threads, ChooseRunDecoder(row.direct));
    const bool eightBitPixels = destination.GetBufferType() == Argb8;
    const uint32_t words = row.blockBytes / 4;
    return ForEachTile(source, destination, threads, nullptr, 0, 0, [&](uint32_t x, uint32_t y) {
        // An 8-byte block fills only the first two words; the rest stay zero.
        uint32_t block[4] = {};
        source.ReadRawBlock(x, y, block, words);
        const uint8_t* blockBytes = reinterpret_cast<const uint8_t*>(block);
        if (eightBitPixels) {
            // Not cleared beforehand, so row.decode has to write all 16 pixels.
            uint32_t pixels[16];
            row.decode(pixels, blockBytes);
            if (row.moves.out != nullptr) row.moves.out(pixels);
            destination.WriteBlock8(x, y, reinterpret_cast<const uint8_t*>(pixels));
        } else {
            // Destinations other than Argb8 get floats, and a 16-bit buffer relies on the
            // inherited WriteBlockF to convert them.
            float pixels[64];
            row.decodeFloat(pixels, blockBytes);
            if (row.moves.outFloat != nullptr) row.moves.outFloat(pixels);
            destination.WriteBlockF(x, y, pixels);
        }
    });
}

}  // namespace texcodec
