// Texture records for the programs that drive ConvertTexture: one way to fill
// the record, so every caller sets the size tag and leaves no field unset;
// and the 4 x 4 tile grid over a texture.
#pragma once

#include <cstdint>

#include "texcodec.h"

namespace texcodec::tools {

// A record over dataSize bytes at data; pitch 0 means packed rows.
inline Texture TextureRecord(uint32_t width, uint32_t height, int32_t format, void* data = nullptr,
                             uint32_t dataSize = 0, uint32_t pitch = 0) {
    Texture t = {};
    t.size = TEXCODEC_TEXTURE_SIZE;
    t.width = width;
    t.height = height;
    t.pitch = pitch;
    t.format = format;
    t.dataSize = dataSize;
    t.data = static_cast<uint8_t*>(data);
    return t;
}

// Bytes a packed width x height texture of format takes; 0 when the library
// cannot size it.
inline uint32_t TextureBytes(uint32_t width, uint32_t height, int32_t format) {
    const Texture t = TextureRecord(width, height, format);
    return CalculateBufferSize(&t);
}

// 4 x 4 tiles along a dimension of `pixels`, a partial tile counted whole;
// without the wrap of (pixels + 3) / 4 near 2^32.
constexpr uint32_t BlocksAlong(uint32_t pixels) { return pixels / 4 + (pixels % 4 != 0 ? 1 : 0); }

}  // namespace texcodec::tools
