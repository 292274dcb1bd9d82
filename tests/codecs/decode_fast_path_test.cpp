// The direct decoders into 8-bit images give exactly what the general tile
// loop gives. The general loop is reached through a codec over a copy of the
// format's row without its direct decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "blocks/tile_rows_avx2.h"
#include "blocks/tile_rows_ssse3.h"
#include "buffers/pixel_buffers.h"
#include "codecs/block_codec.h"
#include "codecs/format_row.h"
#include "formats.h"
#include "texcodec.h"

namespace {

using namespace texcodec;

struct Reference {
    int32_t format;
    // The general tile loop of the format.
    std::unique_ptr<Codec> make() const {
        FormatRow row = *FindFormatRow(FormatToCodecType(format));
        row.direct = {};
        return std::make_unique<BlockCodec>(row);
    }
};

// Every format whose row has a direct decoder.
const std::vector<Reference>& References() {
    static const std::vector<Reference> references = [] {
        std::vector<Reference> found;
        for (int32_t format = FormatDxt1; format <= FormatBc7; ++format)
            if (FindFormatRow(FormatToCodecType(format))->direct.decode != nullptr) found.push_back({format});
        return found;
    }();
    return references;
}

bool IsColourHalf(int32_t format, uint32_t half) {
    switch (format) {
        case FormatDxt1: return true;
        case FormatDxt3:
        case FormatDxt5:
        case FormatDxt5TwoChannel: return half == 8;
        default: return false;
    }
}

uint32_t BlockBytes(int32_t format) { return format == FormatDxt1 || format == FormatSingleChannel ? 8 : 16; }

// Random blocks, a quarter of them with equal endpoints in every 8-byte half
// (constant alpha halves, three-colour colour halves).
std::vector<uint8_t> RandomBlocks(size_t count, uint32_t blockBytes, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count * blockBytes);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (size_t i = 0; i < bytes.size(); i += 8)
        if (random() % 4 == 0) {
            bytes[i + 1] = bytes[i];
            bytes[i + 3] = bytes[i + 2];
        }
    return bytes;
}

void ExpectSameBytes(const std::vector<uint8_t>& fast, const std::vector<uint8_t>& general, uint32_t rowBytes) {
    const auto difference = std::mismatch(fast.begin(), fast.end(), general.begin());
    EXPECT_TRUE(difference.first == fast.end())
        << "first difference at byte " << (difference.first - fast.begin()) << ", row "
        << (difference.first - fast.begin()) / rowBytes;
}

// Both decodes into images of the given pitch, bytes outside the image
// prefilled alike.
void ExpectSameDecode(const Reference& reference, uint32_t width, uint32_t height, uint32_t pitch,
                      std::vector<uint8_t> blocks) {
    const uint32_t rowBytes = pitch == 0 ? width * 4 : pitch;
    std::vector<uint8_t> fast(size_t{rowBytes} * height, 0x5A), general = fast;

    Texture source{TEXCODEC_TEXTURE_SIZE, width, height, 0, reference.format, static_cast<uint32_t>(blocks.size()),
                   blocks.data()};
    ASSERT_EQ(CalculateBufferSize(&source), blocks.size());
    Texture destination{TEXCODEC_TEXTURE_SIZE, width, height, pitch, FormatArgb8, static_cast<uint32_t>(fast.size()),
                        fast.data()};
    ASSERT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);

    std::unique_ptr<Codec> codec = reference.make();
    ASSERT_EQ(codec->GetType(), FormatToCodecType(reference.format));
    std::unique_ptr<CodecBuffer> blockBuffer(codec->CreateBuffer(width, height, 0, blocks.data()));
    PixelBuffer8 pixels(width, height, pitch, general.data());
    ASSERT_EQ(codec->Decompress(*blockBuffer, pixels), CodecOk);
    ExpectSameBytes(fast, general, rowBytes);
}

// Sizes that end mid-tile in either direction, and pitches with padding that
// leaves rows unaligned.
TEST(DecodeFastPath, SameAsTheGeneralLoop) {
    struct Size {
        uint32_t width, height, pitch;
    };
    const Size sizes[] = {{1, 1, 0}, {3, 2, 0}, {4, 4, 0}, {13, 9, 0}, {16, 16, 0}, {37, 22, 0}, {64, 5, 0},
                          {13, 9, 13 * 4 + 3}, {16, 8, 16 * 4 + 64}, {37, 22, 37 * 4 + 1},
                          // Only cut tiles: the per-tile decoders alone, where whole
                          // runs of tiles take byte shuffles.
                          {3, 1024, 0}, {1023, 2, 0}};
    uint32_t seed = 1;
    for (const Reference& reference : References())
        for (const Size& size : sizes) {
            SCOPED_TRACE(testing::Message() << "format " << reference.format << ", " << size.width << "x"
                                            << size.height << " pitch " << size.pitch);
            const size_t count = size_t{(size.width + 3) / 4} * ((size.height + 3) / 4);
            ExpectSameDecode(reference, size.width, size.height, size.pitch,
                             RandomBlocks(count, BlockBytes(reference.format), seed++));
        }
}

// Blocks of the given pass: every colour0 against one of several colour1
// (both palette modes, equal endpoints among them), and for the channel
// formats every pair of stored bytes: alpha halves with equal endpoints decode
// to exactly that byte, so one 1024 x 1024 image holds every (red, green) pair
// once.
std::vector<uint8_t> EveryEndpointBlocks(int32_t format, int pass) {
    const uint32_t blockBytes = BlockBytes(format);
    std::vector<uint8_t> blocks = RandomBlocks(65536, blockBytes, 100 + pass);
    for (uint32_t i = 0; i < 65536; ++i) {
        uint8_t* block = &blocks[size_t{i} * blockBytes];
        const uint32_t other[4] = {i ^ 0xFFFF, (i * 7919) & 0xFFFF, i, (i + 1) & 0xFFFF};
        int alphaHalves = 0;
        for (uint32_t half = 0; half < blockBytes; half += 8) {
            uint8_t* at = block + half;
            if (IsColourHalf(format, half)) {
                at[0] = static_cast<uint8_t>(i);
                at[1] = static_cast<uint8_t>(i >> 8);
                at[2] = static_cast<uint8_t>(other[pass]);
                at[3] = static_cast<uint8_t>(other[pass] >> 8);
            } else if (format != FormatDxt3) {
                // Red from the high byte, green from the low one.
                at[0] = static_cast<uint8_t>(alphaHalves++ == 0 ? i >> 8 : i);
                at[1] = static_cast<uint8_t>(pass == 2 ? at[0] : other[pass]);
            }
        }
    }
    return blocks;
}

TEST(DecodeFastPath, EveryEndpointAndEveryChannelPair) {
    for (const Reference& reference : References()) {
        SCOPED_TRACE(testing::Message() << "format " << reference.format);
        for (int pass = 0; pass < 4; ++pass)
            ExpectSameDecode(reference, 1024, 1024, 0, EveryEndpointBlocks(reference.format, pass));
    }
}

// The public path takes one row decoder per processor; each one this
// processor runs must give the general loop's pixels, for every format it
// serves: every colour0 against colour1 of both modes, alpha endpoints in
// either order and equal, every pair of channel bytes.
TEST(DecodeFastPath, EveryRowDecoder) {
    struct RowDecoder {
        const char* name;
        bool available;
        int32_t format;
        blocks::DecodeTileRow decode;
    };
    const bool shuffles = blocks::HasByteShuffles(), wide = blocks::HasWideLanes();
    const RowDecoder decoders[] = {
        {"shuffles", shuffles, FormatDxt1, blocks::DecodeColourTileRow},
        {"shuffles", shuffles, FormatDxt3, blocks::DecodeDxt3TileRow},
        {"shuffles", shuffles, FormatDxt5, blocks::DecodeDxt5TileRow},
        {"shuffles", shuffles, FormatTwoChannelGreenFirst, blocks::RedAt<blocks::DecodeTwoChannelTileRow, 8>},
        {"shuffles", shuffles, FormatTwoChannelRedFirst, blocks::RedAt<blocks::DecodeTwoChannelTileRow, 0>},
        {"shuffles", shuffles, FormatDxt5TwoChannel, blocks::DecodeDxt5TwoChannelTileRow},
        {"wide", wide, FormatDxt1, blocks::DecodeColourTileRowWide},
        {"wide", wide, FormatDxt3, blocks::DecodeDxt3TileRowWide},
        {"wide", wide, FormatDxt5, blocks::DecodeDxt5TileRowWide},
        {"wide", wide, FormatTwoChannelGreenFirst, blocks::RedAt<blocks::DecodeTwoChannelTileRowWide, 8>},
        {"wide", wide, FormatTwoChannelRedFirst, blocks::RedAt<blocks::DecodeTwoChannelTileRowWide, 0>},
        {"wide", wide, FormatDxt5TwoChannel, blocks::DecodeDxt5TwoChannelTileRowWide},
    };
    if (!shuffles && !wide) GTEST_SKIP() << "this build or processor has no row decoders";
    constexpr uint32_t kSide = 1024, kPitch = kSide * 4 + 12;
    for (const RowDecoder& decoder : decoders) {
        if (!decoder.available) continue;
        const Reference& reference =
            *std::find_if(References().begin(), References().end(),
                          [&](const Reference& r) { return r.format == decoder.format; });
        for (int pass = 0; pass < 4; ++pass) {
            SCOPED_TRACE(testing::Message() << decoder.name << ", format " << decoder.format << ", pass " << pass);
            std::vector<uint8_t> blocks = EveryEndpointBlocks(decoder.format, pass);
            std::vector<uint8_t> fast(size_t{kPitch} * kSide, 0x5A), general = fast;
            const size_t blockPitch = size_t{kSide / 4} * BlockBytes(decoder.format);
            for (uint32_t row = 0; row < kSide / 4; ++row)
                decoder.decode(fast.data() + size_t{row} * 4 * kPitch, kPitch, &blocks[row * blockPitch], kSide / 4);
            std::unique_ptr<Codec> codec = reference.make();
            std::unique_ptr<CodecBuffer> blockBuffer(codec->CreateBuffer(kSide, kSide, 0, blocks.data()));
            PixelBuffer8 pixels(kSide, kSide, kPitch, general.data());
            ASSERT_EQ(codec->Decompress(*blockBuffer, pixels), CodecOk);
            ExpectSameBytes(fast, general, kPitch);
        }
    }
}

}  // namespace
