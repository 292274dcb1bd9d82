// Search levels, one-bit alpha and BC7 through ConvertTexture: the codec's
// blocks are the block layer's encoders' blocks tile by tile (the block-level
// digest tables pin those bytes), 16-bit and float sources give the bytes of
// the equivalent 8-bit source, BC7 converts from and into every layout, and
// the alpha rules hold in decoded texels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "blocks/alpha_block.h"
#include "blocks/bc7_block.h"
#include "blocks/level_blocks.h"
#include "core/bc7_search.h"
#include "test_images.h"
#include "texcodec.h"

namespace {

namespace b = texcodec::blocks;

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> words;  // 0xAARRGGBB, row-major
};

// width x height words from the centre of a real image (tests/data keeps a
// copy of the one used here).
Image Crop(const char* name, uint32_t width, uint32_t height) {
    Image crop;
    const texcodec_test::NamedImage* named = texcodec_test::FindTestImage(name);
    EXPECT_NE(named, nullptr) << name;
    if (named == nullptr) return crop;
    const auto& image = named->image;
    const uint32_t left = (image.width - width) / 2, top = (image.height - height) / 2;
    crop.width = width;
    crop.height = height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) crop.words.push_back(image.pixels[size_t{top + y} * image.width + left + x]);
    return crop;
}

struct Owned {
    Texture texture;
    std::vector<uint8_t> bytes;
    Owned(uint32_t width, uint32_t height, int32_t format, uint8_t fill = 0) {
        texture = Texture{TEXCODEC_TEXTURE_SIZE, width, height, 0, format, 0, nullptr};
        bytes.assign(CalculateBufferSize(&texture), fill);
        texture.dataSize = static_cast<uint32_t>(bytes.size());
        texture.data = bytes.data();
    }
};

Owned Source8(const Image& image) {
    Owned source(image.width, image.height, FormatArgb8);
    std::memcpy(source.bytes.data(), image.words.data(), source.bytes.size());
    return source;
}

// The 8-bit source in another layout, by the library's own conversion
// (16-bit samples b x 257, floats b x kInv255).
Owned Converted(const Owned& source, int32_t layout) {
    Owned out(source.texture.width, source.texture.height, layout);
    EXPECT_EQ(ConvertTexture(&source.texture, &out.texture, nullptr, nullptr, 0, 0), ConvertOk);
    return out;
}

CompressOptions Level(int32_t level, uint32_t flags = 0, int32_t threads = 1, int32_t form = SearchDefault) {
    CompressOptions options = {};
    options.size = TEXCODEC_COMPRESS_OPTIONS_SIZE_56;
    options.searchForm = form;
    options.threads = threads;
    options.level = level;
    options.flags = flags;
    return options;
}

std::vector<uint8_t> Compress(const Texture& source, int32_t format, const CompressOptions& options) {
    Owned blocks(source.width, source.height, format);
    EXPECT_EQ(ConvertTexture(&source, &blocks.texture, &options, nullptr, 0, 0), ConvertOk);
    return blocks.bytes;
}

Owned Decode(std::vector<uint8_t>& blocks, uint32_t width, uint32_t height, int32_t format, int32_t layout) {
    Texture source{TEXCODEC_TEXTURE_SIZE, width, height, 0, format, static_cast<uint32_t>(blocks.size()), blocks.data()};
    Owned out(width, height, layout, 0xA5);
    EXPECT_EQ(ConvertTexture(&source, &out.texture, nullptr, nullptr, 0, 0), ConvertOk);
    return out;
}

uint8_t ChannelOf(uint32_t word, int channel) {
    static const int kShifts[4] = {16, 8, 0, 24};
    return static_cast<uint8_t>(word >> kShifts[channel]);
}

// How each format hands a tile to the block encoders: the kind of block and,
// for the DXT5 family, which source channel each of R, G, B, A carries (-1
// empty), as the header describes the formats.
enum Kind { kDxt1, kDxt3, kDxt5, kSingle, kTwoRedFirst, kTwoGreenFirst, kBc7 };

struct FormatCase {
    int32_t format;
    Kind kind;
    int moves[4];
};

const FormatCase kFormats[] = {
    {FormatDxt1, kDxt1, {0, 1, 2, 3}},
    {FormatDxt3, kDxt3, {0, 1, 2, 3}},
    {FormatDxt5, kDxt5, {0, 1, 2, 3}},
    {FormatDxt5RedInAlpha, kDxt5, {-1, 1, 2, 0}},
    {FormatDxt5GreenInAlpha, kDxt5, {0, -1, 2, 1}},
    {FormatDxt5GreenInAlphaBlueInGreen, kDxt5, {0, 2, -1, 1}},
    {FormatDxt5GreenInAlphaRedInGreen, kDxt5, {-1, 0, 2, 1}},
    {FormatDxt5BlueInAlpha, kDxt5, {0, 1, -1, 2}},
    {FormatDxt5RedInAlphaNoBlue, kDxt5, {-1, 1, -1, 0}},
    {FormatSingleChannel, kSingle, {0, 1, 2, 3}},
    {FormatTwoChannelGreenFirst, kTwoGreenFirst, {0, 1, 2, 3}},
    {FormatTwoChannelRedFirst, kTwoRedFirst, {0, 1, 2, 3}},
    {FormatDxt5TwoChannel, kDxt5, {-1, 1, -1, 0}},
    {FormatBc7, kBc7, {0, 1, 2, 3}},
};

uint32_t BlockBytes(Kind kind) { return kind == kDxt1 || kind == kSingle ? 8 : 16; }

// The block of one tile from the block layer's encoders.
void ReferenceBlock(const FormatCase& f, const uint32_t* tile, int level, bool oneBitAlpha, uint8_t* block) {
    uint32_t moved[16];
    uint8_t values[4][16];
    for (int k = 0; k < 16; ++k) {
        const int shifts[4] = {16, 8, 0, 24};
        moved[k] = 0;
        for (int c = 0; c < 4; ++c) {
            const uint8_t v = f.moves[c] < 0 ? 0 : ChannelOf(tile[k], f.moves[c]);
            moved[k] |= uint32_t{v} << shifts[c];
            values[c][k] = v;
        }
    }
    switch (f.kind) {
        case kDxt1:
            if (oneBitAlpha) b::CompressPunchThroughBlock(moved, block, level, texcodec::SearchWidth::kFourWide);
            else b::CompressColourBlockLevel(moved, block, level, true);
            break;
        case kDxt3:
            b::EncodeExplicitAlpha(values[3], block);
            b::CompressColourBlockLevel(moved, block + 8, level, false);
            break;
        case kDxt5:
            b::CompressAlphaBlockLevel(values[3], block, level);
            b::CompressColourBlockLevel(moved, block + 8, level, false);
            break;
        case kSingle: b::CompressAlphaBlockLevel(values[0], block, level); break;
        case kTwoRedFirst:
            b::CompressAlphaBlockLevel(values[0], block, level);
            b::CompressAlphaBlockLevel(values[1], block + 8, level);
            break;
        case kTwoGreenFirst:
            b::CompressAlphaBlockLevel(values[1], block, level);
            b::CompressAlphaBlockLevel(values[0], block + 8, level);
            break;
        case kBc7: {
            uint8_t rgba[64];
            for (int k = 0; k < 16; ++k)
                for (int c = 0; c < 4; ++c) rgba[4 * k + c] = values[c][k];
            b::CompressBc7Block(rgba, level == 0 ? texcodec::kBc7DefaultLevel : level, block);
            break;
        }
    }
}

// The crop's blocks, block by block, as the reference encoders give them.
std::vector<uint8_t> ReferenceBlocks(const Image& image, const FormatCase& f, int level, bool oneBitAlpha) {
    const uint32_t blockBytes = BlockBytes(f.kind);
    std::vector<uint8_t> blocks;
    for (uint32_t y = 0; y < image.height; y += 4)
        for (uint32_t x = 0; x < image.width; x += 4) {
            uint32_t tile[16];
            for (int k = 0; k < 16; ++k) tile[k] = image.words[size_t{y + k / 4} * image.width + x + k % 4];
            uint8_t block[16];
            ReferenceBlock(f, tile, level, oneBitAlpha, block);
            blocks.insert(blocks.end(), block, block + blockBytes);
        }
    return blocks;
}

void ExpectSameBlocks(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint32_t blockBytes) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i += blockBytes)
        if (std::memcmp(&got[i], &want[i], blockBytes) != 0) {
            ADD_FAILURE() << "first different block: " << i / blockBytes;
            return;
        }
}

constexpr const char* kPhoto = "coffee.png";

// The photograph with an alpha of its own: (red - 100) x 2 clamped, which
// at the centre is 0 in about a third of the texels, 255 in over half and
// soft between them.
Image AlphaCrop(uint32_t width, uint32_t height) {
    Image image = Crop(kPhoto, width, height);
    for (uint32_t& w : image.words) {
        const int red = static_cast<int>(w >> 16 & 0xFF);
        const int alpha = red <= 100 ? 0 : red >= 228 ? 255 : (red - 100) * 2;
        w = (w & 0x00FFFFFFu) | static_cast<uint32_t>(alpha) << 24;
    }
    return image;
}

TEST(CodecLevels, BlocksAreTheBlockEncodersBlocksTileByTile) {
    const Image image = AlphaCrop(64, 48);
    ASSERT_FALSE(image.words.empty());
    const Owned source = Source8(image);
    for (const FormatCase& f : kFormats) {
        for (int level = f.kind == kBc7 ? 0 : 1; level <= TEXCODEC_LEVEL_BEST; ++level) {
            SCOPED_TRACE(testing::Message() << "format " << f.format << " level " << level);
            ExpectSameBlocks(Compress(source.texture, f.format, Level(level)), ReferenceBlocks(image, f, level, false),
                             BlockBytes(f.kind));
        }
    }
    // One-bit alpha, level 0 included (the default search's four-wide form).
    for (int level = 0; level <= TEXCODEC_LEVEL_BEST; ++level) {
        SCOPED_TRACE(testing::Message() << "one-bit alpha, level " << level);
        ExpectSameBlocks(
            Compress(source.texture, FormatDxt1, Level(level, CompressDxt1OneBitAlpha, 1, SearchFourWide)),
            ReferenceBlocks(image, kFormats[0], level, true), 8);
    }
}

// 16-bit samples b x 257 and floats b x kInv255 narrow back to b; so do
// out-of-range and non-finite floats to the clamped byte (NaN and anything
// at or below 0 to 0, 1 and above to 255). Ragged edges on both sides.
TEST(CodecLevels, SixteenBitAndFloatSourcesGiveTheBlocksOfTheEquivalentBytes) {
    Image image = AlphaCrop(30, 22);
    ASSERT_FALSE(image.words.empty());
    const float kHostile[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, -3.0f, 1.0f, 7.5f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    const uint8_t kClamped[] = {0, 0, 0, 255, 255, 255, 0};
    Owned hostile = Converted(Source8(image), FormatArgbF);
    for (size_t i = 0; i < image.words.size(); i += 5) {
        const int channel = static_cast<int>(i % 4), which = static_cast<int>(i / 5 % 7);
        std::memcpy(&hostile.bytes[16 * i + 4 * channel], &kHostile[which], 4);
        const int shift = channel == 3 ? 24 : 16 - 8 * channel;
        image.words[i] = (image.words[i] & ~(0xFFu << shift)) | uint32_t{kClamped[which]} << shift;
    }
    const Owned eight = Source8(image);
    const Owned sixteen = Converted(eight, FormatArgb16);
    const Owned floats = Converted(eight, FormatArgbF);
    struct Run {
        int32_t format;
        uint32_t flags;
    };
    std::vector<Run> runs;
    for (const FormatCase& f : kFormats) runs.push_back({f.format, 0});
    runs.push_back({FormatDxt1, CompressDxt1OneBitAlpha});
    for (const Run& run : runs) {
        for (int level = run.format == FormatBc7 ? 0 : 1; level <= TEXCODEC_LEVEL_BEST; ++level) {
            SCOPED_TRACE(testing::Message() << "format " << run.format << " flags " << run.flags << " level " << level);
            const CompressOptions options = Level(level, run.flags);
            const std::vector<uint8_t> want = Compress(eight.texture, run.format, options);
            EXPECT_TRUE(Compress(sixteen.texture, run.format, options) == want) << "16-bit";
            EXPECT_TRUE(Compress(floats.texture, run.format, options) == want) << "float";
            // DXT3's explicit alpha has no levels and keeps its own float
            // rule (unclamped), so its hostile floats go another way.
            if (run.format != FormatDxt3) {
                EXPECT_TRUE(Compress(hostile.texture, run.format, options) == want) << "hostile floats";
            }
        }
    }
}

// One-bit alpha at every level, from bytes and from floats: texels of alpha
// below 128 decode transparent black, every other texel opaque. The image
// gets alphas 127 and 128 beside its own.
TEST(CodecLevels, OneBitAlphaSplitsAt128) {
    Image image = AlphaCrop(40, 28);
    ASSERT_FALSE(image.words.empty());
    for (size_t i = 0; i < image.words.size(); i += 3)
        image.words[i] = (image.words[i] & 0x00FFFFFFu) | (i % 2 == 0 ? 127u : 128u) << 24;
    const Owned eight = Source8(image);
    const Owned floats = Converted(eight, FormatArgbF);
    size_t transparent = 0;
    for (const uint32_t w : image.words) transparent += (w >> 24) < 128;
    ASSERT_GT(transparent, 0u);
    ASSERT_LT(transparent, image.words.size());
    for (const Owned* source : {&eight, &floats}) {
        for (int level = 0; level <= TEXCODEC_LEVEL_BEST; ++level) {
            SCOPED_TRACE(testing::Message() << "source " << source->texture.format << " level " << level);
            std::vector<uint8_t> blocks = Compress(source->texture, FormatDxt1, Level(level, CompressDxt1OneBitAlpha));
            const Owned decoded = Decode(blocks, image.width, image.height, FormatDxt1, FormatArgb8);
            size_t wrong = 0;
            for (size_t i = 0; i < image.words.size(); ++i) {
                uint32_t word;
                std::memcpy(&word, &decoded.bytes[4 * i], 4);
                const bool keep = (image.words[i] >> 24) >= 128;
                wrong += keep ? (word >> 24) != 255 : word != 0;
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// Without the flag DXT1 is unchanged by it, and the formats other than DXT1
// ignore the bit.
TEST(CodecLevels, OneBitAlphaFlagTouchesDxt1Alone) {
    const Image image = AlphaCrop(24, 20);
    ASSERT_FALSE(image.words.empty());
    const Owned source = Source8(image);
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.format);
        for (int level : {0, 2}) {
            const std::vector<uint8_t> plain = Compress(source.texture, f.format, Level(level));
            const std::vector<uint8_t> flagged = Compress(source.texture, f.format, Level(level, CompressDxt1OneBitAlpha));
            if (f.format == FormatDxt1) EXPECT_FALSE(flagged == plain) << level;
            else EXPECT_TRUE(flagged == plain) << level;
        }
    }
}

// BC7 from each layout gives one set of blocks; decoding into 16-bit and
// float gives the 8-bit decoding by the library's widening rules; the
// decoded texels stay close to the source (ragged edges included).
TEST(Bc7Codec, RoundTripFromAndIntoEveryLayout) {
    const Image image = AlphaCrop(37, 22);
    ASSERT_FALSE(image.words.empty());
    const Owned eight = Source8(image);
    for (int level = 0; level <= TEXCODEC_LEVEL_BEST; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::vector<uint8_t> blocks = Compress(eight.texture, FormatBc7, Level(level));
        ASSERT_EQ(blocks.size(), 10u * 6u * 16u);
        for (const int32_t layout : {FormatArgb16, FormatArgbF})
            EXPECT_TRUE(Compress(Converted(eight, layout).texture, FormatBc7, Level(level)) == blocks) << layout;

        const Owned decoded8 = Decode(blocks, image.width, image.height, FormatBc7, FormatArgb8);
        for (const int32_t layout : {FormatArgb16, FormatArgbF})
            EXPECT_TRUE(Decode(blocks, image.width, image.height, FormatBc7, layout).bytes ==
                        Converted(decoded8, layout).bytes)
                << layout;
        double squared = 0;
        for (size_t i = 0; i < image.words.size(); ++i)
            for (int c = 0; c < 4; ++c) {
                const double d = static_cast<double>(decoded8.bytes[4 * i + "\2\1\0\3"[c]]) - ChannelOf(image.words[i], c);
                squared += d * d;
            }
        const double psnr = 10.0 * std::log10(255.0 * 255.0 / (squared / (4.0 * image.words.size())));
        // Measured: 35.2 dB at level 1, 40.6 to 40.7 dB at levels 2 to 4; a
        // channel out of place costs far more.
        EXPECT_GT(psnr, level == 1 ? 34.0 : 39.5);
    }
}

// An opaque source decodes with alpha exactly opaque in every texel at every
// level and in every layout; in a source with alpha, texels of alpha 0 and 255
// keep it.
TEST(Bc7Codec, AlphaZeroAndOpaqueTexelsKeepTheirAlpha) {
    Image opaque = Crop(kPhoto, 32, 32);
    ASSERT_FALSE(opaque.words.empty());
    for (uint32_t& w : opaque.words) w |= 0xFF000000u;
    Image alpha = AlphaCrop(32, 32);
    ASSERT_FALSE(alpha.words.empty());
    size_t extremes[2] = {0, 0};
    for (const uint32_t w : alpha.words) {
        extremes[0] += (w >> 24) == 0;
        extremes[1] += (w >> 24) == 255;
    }
    ASSERT_GT(extremes[0], 0u);
    ASSERT_GT(extremes[1], 0u);
    for (const Image* image : {&opaque, &alpha}) {
        const Owned source = Source8(*image);
        for (int level = 0; level <= TEXCODEC_LEVEL_BEST; ++level) {
            SCOPED_TRACE(testing::Message() << (image == &opaque ? "opaque" : "alpha") << " level " << level);
            std::vector<uint8_t> blocks = Compress(source.texture, FormatBc7, Level(level));
            const Owned d8 = Decode(blocks, image->width, image->height, FormatBc7, FormatArgb8);
            const Owned d16 = Decode(blocks, image->width, image->height, FormatBc7, FormatArgb16);
            const Owned dF = Decode(blocks, image->width, image->height, FormatBc7, FormatArgbF);
            size_t wrong = 0;
            for (size_t i = 0; i < image->words.size(); ++i) {
                const uint32_t a = image->words[i] >> 24;
                if (a != 0 && a != 255) continue;
                uint16_t a16;
                float aF;
                std::memcpy(&a16, &d16.bytes[8 * i + 6], 2);
                std::memcpy(&aF, &dF.bytes[16 * i + 12], 4);
                wrong += d8.bytes[4 * i + 3] != a || a16 != a * 257u || aF != (a == 0 ? 0.0f : 1.0f);
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

}  // namespace
