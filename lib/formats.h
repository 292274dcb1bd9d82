// Internal view of the texture formats: which codec handles a format, which
// buffer holds an uncompressed one, and how many bytes its data takes.
#pragma once

#include <cstdint>

#include "buffers/codec_buffer.h"
#include "codecs/codec_type.h"
#include "texcodec.h"

namespace texcodec {


CodecType FormatToCodecType(int32_t format);

// The pixel buffer of an uncompressed format (Argb8, Argb16, ArgbF); false,
// leaving *type alone, for every other format.
bool PixelBufferType(int32_t format, BufferType* type);

// Bytes a pixel of an uncompressed format takes; 0 for every other format.
uint32_t BytesPerPixel(int32_t format);

// ceil(width / 4) x ceil(height / 4) x block bytes, in 32-bit arithmetic
// (the product wraps for data of 2^29 bytes or more; see IsWithinSupportedRange).
uint32_t CompressedSize(CodecType codecType, uint32_t width, uint32_t height);

// False for a record whose size does not fit the 32-bit arithmetic of the
// size rules; such a record is unusable.
bool IsWithinSupportedRange(const Texture& texture);

}  // namespace texcodec
