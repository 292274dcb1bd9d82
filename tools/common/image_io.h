// Image files in through FreeImage, as 8-bit ARGB pixels (words 0xAARRGGBB,
// rows top to bottom).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image.h"

namespace texcodec::tools {

// Loads any format FreeImage reads (PNG, TGA, JPEG, BMP...). On failure
// returns false and sets error to a one-line reason.
bool LoadImageArgb8(const std::string& path, ImageArgb8& image, std::string& error);

// An image decoded for compression, held once and never copied: a 32-bit
// file stays in FreeImage's own bitmap, its rows turned top-down and its
// pixels rewritten as 0xAARRGGBB words in place; a 24-bit one is widened
// into an array of its own while its bitmap is given back row by row. Owns
// its memory.
class DecodedImage {
public:
    DecodedImage() = default;
    ~DecodedImage() { Release(); }
    DecodedImage(DecodedImage&& other) noexcept;
    DecodedImage& operator=(DecodedImage&& other) noexcept;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    size_t pitch() const { return pitch_; }  // bytes from one row to the next
    uint8_t* bits() const { return bits_; }  // row 0 (the top) first
    bool empty() const { return bits_ == nullptr; }

    // Frees the bitmap; the pixels are gone.
    void Release();

private:
    friend bool DecodeImage(const std::string&, uint64_t, DecodedImage*, std::string*);
    void* bitmap_ = nullptr;              // a FreeImage bitmap, or
    std::unique_ptr<uint32_t[]> owned_;  // pixels of our own
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    size_t pitch_ = 0;
    uint8_t* bits_ = nullptr;
};

// Decodes path into *image. An image of more than maxPixels pixels is
// refused, from its header alone where the format allows, before its pixels
// are decoded. On failure returns false with a one-line reason in *error
// (without the path, which the caller names).
bool DecodeImage(const std::string& path, uint64_t maxPixels, DecodedImage* image, std::string* error);

// File names (without folder) of the .png files in folder, sorted; empty when
// the folder cannot be read.
std::vector<std::string> ListPngFiles(const std::string& folder);

}  // namespace texcodec::tools
