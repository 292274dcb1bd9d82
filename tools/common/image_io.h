// Image files in and out through FreeImage, as 8-bit ARGB pixels
// (words 0xAARRGGBB, rows top to bottom).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texcodec_tools {

struct ImageArgb8 {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // width x height, row 0 at the top
};

// Loads any format FreeImage reads (PNG, TGA, JPEG, BMP...). On failure
// returns false and sets error to a one-line reason.
bool LoadImageArgb8(const std::string& path, ImageArgb8& image, std::string& error);

// File names (without folder) of the .png files in folder, sorted; empty when
// the folder cannot be read.
std::vector<std::string> ListPngFiles(const std::string& folder);

}  // namespace texcodec_tools
