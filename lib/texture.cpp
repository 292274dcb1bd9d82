// Formats and sizes: the pixel layout or codec of each format, the bytes a
// record's data occupies (CalculateBufferSize) and the supported size range.
#include <cstdint>

#include "buffers/block_grid.h"
#include "formats.h"
#include "texcodec.h"

namespace texcodec {
namespace {

uint32_t BlockBytes(CodecType codecType) {
    if (codecType == CodecDxt1 || codecType == CodecSingleChannel) return 8;
    if (codecType >= CodecDxt3 && codecType <= CodecBc7) return 16;
    return 0;
}

}  // namespace

bool PixelBufferType(int32_t format, BufferType* type) {
    switch (format) {
        case FormatArgb8: *type = Argb8; return true;
        case FormatArgb16: *type = Argb16; return true;
        case FormatArgbF: *type = ArgbF; return true;
        default: return false;
    }
}

uint32_t BytesPerPixel(int32_t format) {
    BufferType type = NoBufferType;
    return PixelBufferType(format, &type) ? PixelBytes(type) : 0;
}

CodecType FormatToCodecType(int32_t format) {
    if (format >= FormatArgb8 && format <= FormatArgbF) return CodecUncompressed;
    if (format >= FormatDxt1 && format <= FormatBc7) return static_cast<CodecType>(format - 1);
    return CodecUnknown;
}

uint32_t CompressedSize(CodecType codecType, uint32_t width, uint32_t height) {
    const uint32_t blockBytes = BlockBytes(codecType);
    if (blockBytes == 0) return 0;
    // Written as the rounded-up pixel area x 4 x (1 or 2) / 8 in 32-bit
    // arithmetic, which wraps for data of 2^29 bytes or more.
    const uint32_t roundedWidth = 4 * BlocksAlong(width);
    const uint32_t roundedHeight = 4 * BlocksAlong(height);
    return roundedWidth * roundedHeight * 4u * (blockBytes / 8) / 8;
}

bool IsWithinSupportedRange(const Texture& texture) {
    // Every product is checked for overflow: even in 64 bits the largest
    // records wrap (0xFFFFFFFF x 0xFFFFFFFF pixels in 16-byte blocks is 2^64
    // bytes), and a wrapped size would pass as a small one.
    uint64_t bytes = 0;
    const uint32_t bytesPerPixel = BytesPerPixel(texture.format);
    if (bytesPerPixel != 0) {
        const uint64_t rowBytes =
            texture.pitch != 0 ? uint64_t{texture.pitch} : uint64_t{texture.width} * bytesPerPixel;
        if (__builtin_mul_overflow(rowBytes, uint64_t{texture.height}, &bytes)) return false;
        return bytes < (uint64_t{1} << 32);
    }
    const uint32_t blockBytes = BlockBytes(FormatToCodecType(texture.format));
    if (blockBytes == 0) return false;
    const uint64_t across = BlocksAlong(texture.width);
    const uint64_t down = BlocksAlong(texture.height);
    if (__builtin_mul_overflow(across, down, &bytes) || __builtin_mul_overflow(bytes, uint64_t{blockBytes}, &bytes)) {
        return false;
    }
    return bytes < (uint64_t{1} << 29);
}

}  // namespace texcodec

extern "C" uint32_t CalculateBufferSize(const Texture* texture) {
    using namespace texcodec;
    if (texture == nullptr || texture->size != TEXCODEC_TEXTURE_SIZE) return 0;
    if (texture->width == 0 || texture->height == 0) return 0;
    if (texture->format < FormatArgb8 || texture->format > FormatBc7) return 0;
    // Beyond the supported range the 32-bit size would wrap to a small value
    // that could then pass a dataSize check.
    if (!IsWithinSupportedRange(*texture)) return 0;
    const uint32_t bytesPerPixel = BytesPerPixel(texture->format);
    if (bytesPerPixel != 0) {
        if (texture->pitch != 0) return texture->pitch * texture->height;
        return texture->width * texture->height * bytesPerPixel;
    }
    return CompressedSize(FormatToCodecType(texture->format), texture->width, texture->height);
}
