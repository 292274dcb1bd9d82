#include "image_io.h"

#include <FreeImage.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace texcodec_tools {

bool LoadImageArgb8(const std::string& path, ImageArgb8& image, std::string& error) {
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        error = "unrecognised image format: " + path;
        return false;
    }
    FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), 0);
    if (loaded == nullptr) {
        error = "cannot read image: " + path;
        return false;
    }
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (converted == nullptr) {
        error = "cannot convert image to 32-bit pixels: " + path;
        return false;
    }
    image.width = FreeImage_GetWidth(converted);
    image.height = FreeImage_GetHeight(converted);
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    // FreeImage stores rows bottom-up with bytes B, G, R, A on little-endian hosts.
    for (uint32_t y = 0; y < image.height; ++y) {
        const BYTE* row = FreeImage_GetScanLine(converted, static_cast<int>(image.height - 1 - y));
        for (uint32_t x = 0; x < image.width; ++x) {
            const BYTE* p = row + 4 * x;
            image.pixels[static_cast<size_t>(y) * image.width + x] =
                static_cast<uint32_t>(p[FI_RGBA_BLUE]) | static_cast<uint32_t>(p[FI_RGBA_GREEN]) << 8 |
                static_cast<uint32_t>(p[FI_RGBA_RED]) << 16 | static_cast<uint32_t>(p[FI_RGBA_ALPHA]) << 24;
        }
    }
    FreeImage_Unload(converted);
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
