// Image files in and out through FreeImage, as 8-bit ARGB pixels
// (words 0xAARRGGBB, rows top to bottom).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace texcodec_tools {

// Loads any format FreeImage reads (PNG, TGA, JPEG, BMP...). On failure
// returns false and sets error to a one-line reason.
bool LoadImageArgb8(const std::string& path, ImageArgb8& image, std::string& error);

// File names (without folder) of the .png files in folder, sorted; empty when
// the folder cannot be read.
std::vector<std::string> ListPngFiles(const std::string& folder);

}  // namespace texcodec_tools
