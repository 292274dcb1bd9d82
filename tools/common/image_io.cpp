#include "image_io.h"

#include <FreeImage.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace texcodec_tools {
namespace {

FIBITMAP* AsBitmap(void* handle) { return static_cast<FIBITMAP*>(handle); }

FREE_IMAGE_FORMAT FormatOf(const std::string& path, std::string* error) {
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return FIF_UNKNOWN;
    }
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        *error = "unrecognised image format";
        return FIF_UNKNOWN;
    }
    return format;
}

// The image as a 32-bit bitmap. A bitmap that already is one is kept as it
// is rather than cloned; any other is converted and its original freed at
// once, so that at most the original and the converted copy live together.
FIBITMAP* LoadBitmap32(const std::string& path, uint64_t maxPixels, std::string* error) {
    const FREE_IMAGE_FORMAT format = FormatOf(path, error);
    if (format == FIF_UNKNOWN) return nullptr;
    FIBITMAP* loaded = nullptr;
    if (FreeImage_FIFSupportsNoPixels(format)) {
        FIBITMAP* header = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
        if (header != nullptr && !FreeImage_HasPixels(header)) {
            const uint64_t pixels = static_cast<uint64_t>(FreeImage_GetWidth(header)) * FreeImage_GetHeight(header);
            const std::string size =
                std::to_string(FreeImage_GetWidth(header)) + "x" + std::to_string(FreeImage_GetHeight(header));
            FreeImage_Unload(header);
            header = nullptr;
            if (pixels > maxPixels) {
                *error = "image of " + size + " is too large (at most " + std::to_string(maxPixels) + " pixels)";
                return nullptr;
            }
        }
        loaded = header;  // a plug-in that ignored the flag loaded the pixels too
    }
    if (loaded == nullptr) loaded = FreeImage_Load(format, path.c_str(), 0);
    if (loaded == nullptr) {
        *error = "cannot read image";
        return nullptr;
    }
    const uint64_t pixels = static_cast<uint64_t>(FreeImage_GetWidth(loaded)) * FreeImage_GetHeight(loaded);
    if (pixels > maxPixels) {
        *error = "image of " + std::to_string(FreeImage_GetWidth(loaded)) + "x" +
                 std::to_string(FreeImage_GetHeight(loaded)) + " is too large (at most " + std::to_string(maxPixels) +
                 " pixels)";
        FreeImage_Unload(loaded);
        return nullptr;
    }
    if (FreeImage_GetImageType(loaded) == FIT_BITMAP && FreeImage_GetBPP(loaded) == 32) return loaded;
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (converted == nullptr) *error = "cannot convert image to 32-bit pixels";
    return converted;
}

uint32_t PixelWord(const BYTE* p) {
    return static_cast<uint32_t>(p[FI_RGBA_BLUE]) | static_cast<uint32_t>(p[FI_RGBA_GREEN]) << 8 |
           static_cast<uint32_t>(p[FI_RGBA_RED]) << 16 | static_cast<uint32_t>(p[FI_RGBA_ALPHA]) << 24;
}

}  // namespace

bool LoadImageArgb8(const std::string& path, ImageArgb8& image, std::string& error) {
    FIBITMAP* bitmap = LoadBitmap32(path, UINT64_MAX, &error);
    if (bitmap == nullptr) {
        error += ": " + path;
        return false;
    }
    image.width = FreeImage_GetWidth(bitmap);
    image.height = FreeImage_GetHeight(bitmap);
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    // FreeImage stores rows bottom-up.
    for (uint32_t y = 0; y < image.height; ++y) {
        const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(image.height - 1 - y));
        for (uint32_t x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y) * image.width + x] = PixelWord(row + 4 * x);
    }
    FreeImage_Unload(bitmap);
    return true;
}

DecodedImage::DecodedImage(DecodedImage&& other) noexcept { *this = std::move(other); }

DecodedImage& DecodedImage::operator=(DecodedImage&& other) noexcept {
    if (this != &other) {
        Release();
        std::swap(bitmap_, other.bitmap_);
        std::swap(width_, other.width_);
        std::swap(height_, other.height_);
        std::swap(pitch_, other.pitch_);
        std::swap(bits_, other.bits_);
    }
    return *this;
}

void DecodedImage::Release() {
    if (bitmap_ != nullptr) FreeImage_Unload(AsBitmap(bitmap_));
    bitmap_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
    pitch_ = 0;
}

bool DecodeImage(const std::string& path, uint64_t maxPixels, DecodedImage* image, std::string* error) {
    image->Release();
    FIBITMAP* bitmap = LoadBitmap32(path, maxPixels, error);
    if (bitmap == nullptr) return false;
    if (!FreeImage_FlipVertical(bitmap)) {
        FreeImage_Unload(bitmap);
        *error = "cannot read image";
        return false;
    }
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    const size_t pitch = FreeImage_GetPitch(bitmap);
    uint8_t* bits = FreeImage_GetBits(bitmap);
    // Byte order within a pixel is FreeImage's; make each a host word.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = bits + pitch * y;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t word = PixelWord(row + 4 * x);
            std::memcpy(row + 4 * x, &word, sizeof word);
        }
    }
    image->bitmap_ = bitmap;
    image->width_ = width;
    image->height_ = height;
    image->pitch_ = pitch;
    image->bits_ = bits;
    return true;
}

std::vector<std::string> ListPngFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace texcodec_tools
