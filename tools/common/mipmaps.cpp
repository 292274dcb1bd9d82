// Level sizes, the level-chain check, and the box chain of 8-bit images
// (its one box is texcodec_assets' DownsampleBox8).
#include "mipmaps.h"

#include <cstddef>
#include <cstring>

#include "mip_chain.h"
#include "texcodec_assets.h"
#include "texture_record.h"

namespace texcodec::tools {

// The chain's sizes are texcodec_assets' (levels counted from 0 there, from
// 1 here).
uint32_t MipLevelCount(uint32_t width, uint32_t height) { return ::MipLevelCount(width, height); }

// Level 1 maps to dimension index 0, the full size; the test keeps level 0 from wrapping round to
// the largest uint32_t.
uint32_t MipLevelSize(uint32_t size, uint32_t level) { return ::MipLevelDimension(size, level > 0 ? level - 1 : 0); }

ImageArgb8 DownsampleBox(const ImageArgb8View& image) {
    ImageArgb8 out;
    out.width = image.width > 1 ? image.width / 2 : 1;
    out.height = image.height > 1 ? image.height / 2 : 1;
    // The pixels must be allocated before the call, which gets only a raw pointer to write
    // through.
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
    texcodec::assets::DownsampleBox8(image.bits, image.pitch, image.width, image.height, out.pixels.data());
    return out;
}

std::vector<ImageArgb8> BuildMipChain(const ImageArgb8& image, uint32_t levelCount) {
    std::vector<ImageArgb8> chain;
    if (levelCount == 0) return chain;
    chain.reserve(levelCount);
    // Each later level is averaged from the 8-bit level before it, not from the original, so
    // rounding carries down the chain. A 5x3 image gives 5x3, 2x1, 1x1.
    chain.push_back(image);
    while (chain.size() < levelCount) chain.push_back(DownsampleBox(chain.back()));
    return chain;
}

bool CheckLevelChain(uint32_t width, uint32_t height, int32_t format, const std::vector<std::vector<uint8_t>>& levels,
                     const char* what, std::string* error) {
    // An empty size has a full count of 0, so it is refused here, before the level count message
    // could ask for "1 to 0 levels".
    if (width == 0 || height == 0) {
        *error = std::string("a ") + what + " needs a width and a height of at least 1";
        return false;
    }
    const uint32_t fullCount = MipLevelCount(width, height);
    // A chain may stop early: 8x8 has four levels, and one to four are accepted.
    if (levels.empty() || levels.size() > fullCount) {
        *error = "a " + std::to_string(width) + "x" + std::to_string(height) + " " + what + " holds 1 to " + std::to_string(fullCount) + " levels, not " + std::to_string(levels.size());
        return false;
    }
    for (size_t i = 0; i < levels.size(); ++i) {
        const uint32_t w = MipLevelSize(width, static_cast<uint32_t>(i + 1));
        const uint32_t h = MipLevelSize(height, static_cast<uint32_t>(i + 1));
        const uint32_t expected = TextureBytes(w, h, format);
        // An expected size of 0 is refused by itself, since an empty level would otherwise match
        // it and pass.
        if (expected == 0 || levels[i].size() != expected) {
            *error = "level " + std::to_string(i + 1) + " (" + std::to_string(w) + "x" + std::to_string(h) +
                     ") holds " + std::to_string(levels[i].size()) + " bytes, expected " + std::to_string(expected);
            return false;
        }
    }
    return true;
}

}  // namespace texcodec::tools
