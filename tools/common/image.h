// An image in memory as 8-bit ARGB pixels: words 0xAARRGGBB, rows top to
// bottom, the layout FormatArgb8 takes.
#pragma once

#include <cstdint>
#include <vector>

namespace texcodec_tools {

struct ImageArgb8 {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // width x height, row 0 at the top
};

}  // namespace texcodec_tools
