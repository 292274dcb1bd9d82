// Mipmap chains of 8-bit ARGB images with the container's level dimensions:
// level L (from 1) is max(1, width >> (L - 1)) x max(1, height >> (L - 1)),
// down to 1 x 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace texcodec::tools {

// Levels from width x height down to 1 x 1, both included; 0 for an empty size.
uint32_t MipLevelCount(uint32_t width, uint32_t height);

// max(1, size >> (level - 1)) for a level counted from 1 (level 0 counts as
// 1); levels past 32 are 1. The one rule for level dimensions, used by the
// container reader and both writers.
uint32_t MipLevelSize(uint32_t size, uint32_t level);

// True when levels is the start of width x height's chain in format: 1 to
// MipLevelCount levels, level L holding exactly the bytes of its size. Else
// false with a one-line reason in *error; what names the file kind ("DDS
// texture", "MURB container").
bool CheckLevelChain(uint32_t width, uint32_t height, int32_t format, const std::vector<std::vector<uint8_t>>& levels,
                     const char* what, std::string* error);

// The next level of image: max(1, w / 2) x max(1, h / 2), each channel a box
// average. Destination pixel (x, y) covers source columns 2x and 2x + 1 and
// rows 2y and 2y + 1; when a source dimension is odd, its last column (row)
// has no partner and joins the last destination column (row), which then
// averages three; a dimension of 1 stays 1 and is taken as it is. So every
// source pixel counts exactly once, with equal weight within its destination
// pixel. Channels are averaged straight (not weighted by alpha) and rounded
// to nearest, halves up: (sum + n / 2) / n over the n covered pixels.
ImageArgb8 DownsampleBox(const ImageArgb8View& image);
inline ImageArgb8 DownsampleBox(const ImageArgb8& image) { return DownsampleBox(ViewOf(image)); }

// levelCount levels, level 1 being image itself; levelCount must not exceed
// MipLevelCount of the image.
std::vector<ImageArgb8> BuildMipChain(const ImageArgb8& image, uint32_t levelCount);

}  // namespace texcodec::tools
