// ReadImageFile: image files through FreeImage, keeping 16-bit and float
// samples, into the caller's texture record.
#include <FreeImage.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "texcodec_assets.h"

namespace texcodec::assets {
namespace {

// Reads an image file through FreeImage into a caller's Texture record, in one of two modes chosen
// by whether the record has memory. Without memory, Read reports the size and the format that
// keeps the samples; with memory, it fills in pixels of that format or of FormatArgb8. Load opens
// the file and limits its pixel count, and Read then copies rows from FreeImage's bottom-up
// bitmaps into top-down records. The usual sequence is a query, an allocation of dataSize bytes,
// and a second call that must match the file's dimensions. Bitmaps are held by unique_ptr, so
// early returns release them.
struct Unload {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, Unload>;

// The texture format that keeps a FreeImage type's samples; -1 for types not read.
int32_t FormatOf(FREE_IMAGE_TYPE type) {
    switch (type) {
        case FIT_BITMAP: return FormatArgb8;
        case FIT_UINT16:
        case FIT_RGB16:
        case FIT_RGBA16: return FormatArgb16;
        case FIT_FLOAT:
        case FIT_RGBF:
        case FIT_RGBAF: return FormatArgbF;
        default: return -1;
    }
}

int32_t Open(const char* path, FREE_IMAGE_FORMAT* format) {
    // FreeImage does not say why a load failed, so a trial open separates a missing or unreadable
    // file from one that is not an image.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return AssetsCannotOpen;
    std::fclose(file);
    *format = FreeImage_GetFileType(path, 0);
    // Some formats have no signature to recognise in their content, so the file name's extension
    // is the second choice.
    if (*format == FIF_UNKNOWN) *format = FreeImage_GetFIFFromFilename(path);
    if (*format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(*format)) return AssetsNotAnImage;
    return AssetsOk;
}

// The bitmap, pixels included, once its size is known to be allowed.
int32_t Load(const char* path, uint64_t maxPixels, bool pixels, Bitmap* out) {
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    const int32_t opened = Open(path, &format);
    if (opened != AssetsOk) return opened;
    if (FreeImage_FIFSupportsNoPixels(format)) {
        // A header-only load gives the dimensions without decoding pixels, so an oversized image
        // of such a format is turned away cheaply.
        Bitmap header(FreeImage_Load(format, path, FIF_LOAD_NOPIXELS));
        if (header == nullptr) return AssetsDamagedImage;
        // Multiplied in 64 bits: 70000 x 70000 is 4.9 billion, which would wrap in 32 bits and
        // slip under the limit.
        if (uint64_t(FreeImage_GetWidth(header.get())) * FreeImage_GetHeight(header.get()) > maxPixels)
            return AssetsImageTooLarge;
        // The header bitmap is enough for a query. Some loaders also bring the pixels in despite
        // the flag, and then a second load is spared.
        if (!pixels || FreeImage_HasPixels(header.get())) {
            *out = std::move(header);
            return AssetsOk;
        }
    }
    Bitmap bitmap(FreeImage_Load(format, path, 0));
    if (bitmap == nullptr || !FreeImage_HasPixels(bitmap.get())) return AssetsDamagedImage;
    if (uint64_t(FreeImage_GetWidth(bitmap.get())) * FreeImage_GetHeight(bitmap.get()) > maxPixels)
        return AssetsImageTooLarge;
    *out = std::move(bitmap);
    return AssetsOk;
}

uint8_t Clamp8(float v) {
    // Written as a negated test so that NaN, which fails any comparison, gives 0 instead of
    // reaching the integer conversion. In range it rounds to nearest: 0.5 becomes 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::floor(v * 255.0f + 0.5f));
}

// One row of the bitmap (FreeImage's line `line`) as RGBA in the sample type T.
template <class T>
void ReadRow(FIBITMAP* bitmap, unsigned line, T* rgba) {
    // T must fit the bitmap: uint16_t for the 16-bit types and float for the float types, as the
    // byte offsets are computed from sizeof(T). Grey is copied to three channels, and types
    // without alpha get the opaque value, 65535 or 1.
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
    const unsigned width = FreeImage_GetWidth(bitmap);
    const BYTE* bits = FreeImage_GetScanLine(bitmap, static_cast<int>(line));
    const T opaque = std::is_same<T, float>::value ? T(1) : T(65535);
    for (unsigned x = 0; x < width; ++x) {
        T* p = rgba + 4 * static_cast<size_t>(x);
        if (type == FIT_UINT16 || type == FIT_FLOAT) {
            T v;
            std::memcpy(&v, bits + sizeof(T) * x, sizeof v);
            p[0] = p[1] = p[2] = v;
            p[3] = opaque;
        } else if (type == FIT_RGB16 || type == FIT_RGBF) {
            std::memcpy(p, bits + 3 * sizeof(T) * x, 3 * sizeof(T));
            p[3] = opaque;
        } else {
            std::memcpy(p, bits + 4 * sizeof(T) * x, 4 * sizeof(T));
        }
    }
}

}  // namespace
}  // namespace texcodec::assets

using namespace texcodec::assets;

namespace {

int32_t Read(const char* path, uint64_t maxPixels, Texture* image) {
    if (path == nullptr || image == nullptr || image->size != TEXCODEC_TEXTURE_SIZE) return AssetsBadSource;
    // The presence of data picks the mode. A query needs only the size tag to be right; the other
    // fields are overwritten.
    const bool decode = image->data != nullptr;
    if (decode && (CalculateBufferSize(image) == 0 || image->dataSize < CalculateBufferSize(image)))
        return AssetsBadSource;
    const uint64_t pixelBytes = image->format == FormatArgb8 ? 4 : (image->format == FormatArgb16 ? 8 : 16);
    if (decode && image->pitch != 0 && image->pitch < pixelBytes * image->width) return AssetsBadSource;
    Bitmap bitmap;
    const int32_t loaded = Load(path, maxPixels, decode, &bitmap);
    if (loaded != AssetsOk) return loaded;
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap.get());
    const int32_t natural = FormatOf(type);
    if (natural < 0) return AssetsNotAnImage;
    const uint32_t width = FreeImage_GetWidth(bitmap.get()), height = FreeImage_GetHeight(bitmap.get());
    // Replaces the whole record, so data is null and pitch 0 afterwards. A buffer size of 0 is
    // read as an image too large for a record to describe.
    if (!decode) {
        Texture info = {};
        info.size = TEXCODEC_TEXTURE_SIZE;
        info.width = width;
        info.height = height;
        info.format = natural;
        info.dataSize = CalculateBufferSize(&info);
        if (info.dataSize == 0) return AssetsImageTooLarge;
        *image = info;
        return AssetsOk;
    }
    // Samples can be kept or reduced to 8 bits, but not widened: an 8-bit file cannot fill a
    // FormatArgb16 record. Block formats are turned away here as well.
    if (image->width != width || image->height != height || (image->format != natural && image->format != FormatArgb8))
        return AssetsBadSource;
    const size_t pitch = image->pitch != 0 ? image->pitch
                                           : static_cast<size_t>(width) * (image->format == FormatArgb8 ? 4 : image->format == FormatArgb16 ? 8 : 16);
    if (type == FIT_BITMAP) {
        // Palettes, grey, 16- and 24-bit RGB: FreeImage's own widening, as the tools read them.
        Bitmap wide(FreeImage_GetBPP(bitmap.get()) == 32 ? nullptr : FreeImage_ConvertTo32Bits(bitmap.get()));
        FIBITMAP* source = wide ? wide.get() : bitmap.get();
        if (FreeImage_GetBPP(source) != 32) return AssetsDamagedImage;
        for (uint32_t y = 0; y < height; ++y) {
            const BYTE* row = FreeImage_GetScanLine(source, static_cast<int>(height - 1 - y));
            uint8_t* to = image->data + pitch * y;
            for (uint32_t x = 0; x < width; ++x) {
                // The record's byte order is blue, green, red, alpha, while FreeImage's varies by
                // platform, hence its index macros on the right-hand side.
                to[4 * x + 0] = row[4 * x + FI_RGBA_BLUE];
                to[4 * x + 1] = row[4 * x + FI_RGBA_GREEN];
                to[4 * x + 2] = row[4 * x + FI_RGBA_RED];
                to[4 * x + 3] = row[4 * x + FI_RGBA_ALPHA];
            }
        }
        return AssetsOk;
    }
    const bool sixteen = natural == FormatArgb16;
    // One row buffer serves the whole image, and only the one for the natural format is allocated.
    std::unique_ptr<uint16_t[]> row16(sixteen ? new uint16_t[4 * size_t(width)] : nullptr);
    std::unique_ptr<float[]> rowF(sixteen ? nullptr : new float[4 * size_t(width)]);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* to = image->data + pitch * y;
        const unsigned line = height - 1 - y;
        if (sixteen) ReadRow(bitmap.get(), line, row16.get());
        else ReadRow(bitmap.get(), line, rowF.get());
        // The 16-bit and float records hold samples in red, green, blue, alpha order, as ReadRow
        // gives them, so a row is copied whole.
        if (image->format == natural) {
            std::memcpy(to, sixteen ? static_cast<const void*>(row16.get()) : static_cast<const void*>(rowF.get()),
                        size_t(width) * (sixteen ? 8 : 16));
            continue;
        }
        // Reduction to 8 bits keeps the high byte of a 16-bit sample, so 0x80FF becomes 128
        // without rounding up. Floats are clamped to [0, 1], and anything brighter becomes 255.
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t rgba[4];
            for (int c = 0; c < 4; ++c)
                rgba[c] = sixteen ? static_cast<uint8_t>(row16[4 * size_t(x) + c] >> 8) : Clamp8(rowF[4 * size_t(x) + c]);
            to[4 * x + 0] = rgba[2];
            to[4 * x + 1] = rgba[1];
            to[4 * x + 2] = rgba[0];
            to[4 * x + 3] = rgba[3];
        }
    }
    return AssetsOk;
}

}  // namespace

extern "C" int32_t ReadImageFile(const char* path, uint64_t maxPixels, Texture* image) {
    try {
        return Read(path, maxPixels, image);
    } catch (const std::bad_alloc&) {
        return AssetsOutOfMemory;
    }
}
