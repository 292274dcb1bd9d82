// An image in memory as 8-bit ARGB pixels: words 0xAARRGGBB, rows top to
// bottom, the layout FormatArgb8 takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace texcodec::tools {

struct ImageArgb8 {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // width x height, row 0 at the top
};

// The same layout in memory someone else owns, rows pitch bytes apart.
struct ImageArgb8View {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t pitch = 0;
    const uint8_t* bits = nullptr;
};

inline ImageArgb8View ViewOf(const ImageArgb8& image) {
    return {image.width, image.height, static_cast<size_t>(image.width) * 4,
            reinterpret_cast<const uint8_t*>(image.pixels.data())};
}

}  // namespace texcodec::tools
