#include "mipmaps.h"

#include <cstddef>
#include <cstring>

#include "texture_record.h"

namespace texcodec::tools {
namespace {

// The source span [first, first + count) of destination index i along one
// dimension of source size n.
void SourceSpan(uint32_t n, uint32_t i, uint32_t* first, uint32_t* count) {
    if (n == 1) {
        *first = 0;
        *count = 1;
        return;
    }
    *first = 2 * i;
    *count = (n % 2 == 1 && i == n / 2 - 1) ? 3 : 2;
}

}  // namespace

uint32_t MipLevelCount(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return 0;
    uint32_t count = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++count;
    }
    return count;
}

uint32_t MipLevelSize(uint32_t size, uint32_t level) {
    const uint32_t shift = level > 0 ? level - 1 : 0;
    if (shift >= 32) return 1;  // the divisor no longer fits in 32 bits
    const uint32_t shifted = size >> shift;
    return shifted > 0 ? shifted : 1;
}

ImageArgb8 DownsampleBox(const ImageArgb8View& image) {
    ImageArgb8 out;
    out.width = image.width > 1 ? image.width / 2 : 1;
    out.height = image.height > 1 ? image.height / 2 : 1;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
    for (uint32_t y = 0; y < out.height; ++y) {
        uint32_t row0 = 0, rows = 0;
        SourceSpan(image.height, y, &row0, &rows);
        for (uint32_t x = 0; x < out.width; ++x) {
            uint32_t col0 = 0, cols = 0;
            SourceSpan(image.width, x, &col0, &cols);
            uint32_t sums[4] = {0, 0, 0, 0};
            for (uint32_t sy = row0; sy < row0 + rows; ++sy) {
                for (uint32_t sx = col0; sx < col0 + cols; ++sx) {
                    uint32_t p;
                    std::memcpy(&p, image.bits + image.pitch * sy + 4 * static_cast<size_t>(sx), sizeof p);
                    for (int c = 0; c < 4; ++c) sums[c] += (p >> (8 * c)) & 0xFF;
                }
            }
            const uint32_t n = rows * cols;
            uint32_t word = 0;
            for (int c = 0; c < 4; ++c) word |= ((sums[c] + n / 2) / n) << (8 * c);
            out.pixels[static_cast<size_t>(y) * out.width + x] = word;
        }
    }
    return out;
}

std::vector<ImageArgb8> BuildMipChain(const ImageArgb8& image, uint32_t levelCount) {
    std::vector<ImageArgb8> chain;
    if (levelCount == 0) return chain;
    chain.reserve(levelCount);
    chain.push_back(image);
    while (chain.size() < levelCount) chain.push_back(DownsampleBox(chain.back()));
    return chain;
}

bool CheckLevelChain(uint32_t width, uint32_t height, int32_t format, const std::vector<std::vector<uint8_t>>& levels,
                     const char* what, std::string* error) {
    if (width == 0 || height == 0) {
        *error = std::string("a ") + what + " needs a width and a height of at least 1";
        return false;
    }
    const uint32_t fullCount = MipLevelCount(width, height);
    if (levels.empty() || levels.size() > fullCount) {
        *error = "a " + std::to_string(width) + "x" + std::to_string(height) + " " + what + " holds 1 to " + std::to_string(fullCount) + " levels, not " + std::to_string(levels.size());
        return false;
    }
    for (size_t i = 0; i < levels.size(); ++i) {
        const uint32_t w = MipLevelSize(width, static_cast<uint32_t>(i + 1));
        const uint32_t h = MipLevelSize(height, static_cast<uint32_t>(i + 1));
        const uint32_t expected = TextureBytes(w, h, format);
        if (expected == 0 || levels[i].size() != expected) {
            *error = "level " + std::to_string(i + 1) + " (" + std::to_string(w) + "x" + std::to_string(h) +
                     ") holds " + std::to_string(levels[i].size()) + " bytes, expected " + std::to_string(expected);
            return false;
        }
    }
    return true;
}

}  // namespace texcodec::tools
