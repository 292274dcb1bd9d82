// Digests of compressed blocks over crops of the real images, shared by the
// codec-level table test and the search tests that check their entry points
// against the same table. The expected values live in
// tests/codecs/block_digests.inc (TEXCODEC_PRINT_DIGESTS=1 on
// block_digests_test prints a fresh copy).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image_io.h"
#include "texcodec.h"

namespace texcodec_test {

struct DigestRow {
    int32_t format;      // the compressed format
    const char* image;   // file name in the images folder
    int32_t layout;      // FormatArgb8, FormatArgb16 or FormatArgbF source
    uint64_t oneAtATime; // SearchOneAtATime
    uint64_t fourWide;   // SearchFourWide
};

// Every image the table covers; those missing from the images folder are
// skipped with a message.
inline const char* const kDigestImages[] = {"astronaut.png",    "coffee.png",        "game-scav.png",
                                            "horse-alpha.png",  "normal-brick.png",  "terrain-grass.png",
                                            "terrain-rock.png"};

// The centre of each image, whole tiles only, so that a tile of the crop is a
// tile of the texture and the search tests can walk it tile by tile.
constexpr uint32_t kDigestCropSize = 128;

// FNV-1a, 64 bits.
inline uint64_t Fnv1a(const uint8_t* bytes, size_t count, uint64_t hash = 0xcbf29ce484222325ull) {
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Words 0xAARRGGBB of the centre crop, row-major.
inline std::vector<uint32_t> CentreCrop(const texcodec::tools::ImageArgb8& image, uint32_t* width, uint32_t* height) {
    *width = image.width < kDigestCropSize ? image.width & ~3u : kDigestCropSize;
    *height = image.height < kDigestCropSize ? image.height & ~3u : kDigestCropSize;
    const uint32_t left = (image.width - *width) / 2 & ~3u, top = (image.height - *height) / 2 & ~3u;
    std::vector<uint32_t> crop(static_cast<size_t>(*width) * *height);
    for (uint32_t y = 0; y < *height; ++y)
        for (uint32_t x = 0; x < *width; ++x)
            crop[static_cast<size_t>(y) * *width + x] = image.pixels[static_cast<size_t>(top + y) * image.width + left + x];
    return crop;
}

// The byte-to-float constant of the sample conversions (0x3B808081).
constexpr float kByteToFloat = 0x1.010102p-8f;

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of a word.
inline uint8_t Channel(uint32_t word, int c) {
    static const int kShifts[4] = {16, 8, 0, 24};
    return static_cast<uint8_t>(word >> kShifts[c]);
}

// The crop as the bytes of a source in layout. 16-bit samples carry a low
// byte of their own so that they are not just the 8-bit values widened; float
// samples are the bytes times kByteToFloat, R, G, B, A.
inline std::vector<uint8_t> DigestSource(const std::vector<uint32_t>& crop, uint32_t width, int32_t layout) {
    std::vector<uint8_t> bytes;
    if (layout == FormatArgb8) {
        bytes.resize(crop.size() * 4);
        std::memcpy(bytes.data(), crop.data(), bytes.size());
    } else if (layout == FormatArgb16) {
        std::vector<uint16_t> samples(crop.size() * 4);
        for (size_t i = 0; i < crop.size(); ++i) {
            const uint32_t x = static_cast<uint32_t>(i % width), y = static_cast<uint32_t>(i / width);
            for (int c = 0; c < 4; ++c)
                samples[4 * i + c] = static_cast<uint16_t>(Channel(crop[i], c) * 256u + ((x * 31u + y * 17u + c * 7u) & 0xFFu));
        }
        bytes.resize(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    } else {
        std::vector<float> samples(crop.size() * 4);
        for (size_t i = 0; i < crop.size(); ++i)
            for (int c = 0; c < 4; ++c) samples[4 * i + c] = static_cast<float>(Channel(crop[i], c)) * kByteToFloat;
        bytes.resize(samples.size() * 4);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    }
    return bytes;
}

// The digest of the 8-byte blocks that encode(tile, block) makes of every
// tile of a crop, in block order: what a codec with 8-byte blocks writes.
// A tile is 16 words 0xAARRGGBB, element k from row k / 4, column k % 4.
template <class Encode>
uint64_t DigestOfTiles(const std::vector<uint32_t>& crop, uint32_t width, uint32_t height, Encode encode) {
    uint64_t digest = Fnv1a(nullptr, 0);
    for (uint32_t y = 0; y < height; y += 4) {
        for (uint32_t x = 0; x < width; x += 4) {
            uint32_t tile[16];
            for (uint32_t k = 0; k < 16; ++k) tile[k] = crop[static_cast<size_t>(y + k / 4) * width + x + k % 4];
            uint8_t block[8];
            encode(tile, block);
            digest = Fnv1a(block, 8, digest);
        }
    }
    return digest;
}

// The table row for a format, image and layout, or null.
const DigestRow* FindDigestRow(int32_t format, const std::string& image, int32_t layout);

}  // namespace texcodec_test
