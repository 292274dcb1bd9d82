// The two factories behind ConvertTexture. Objects they return are released
// through their virtual destructors by the caller.
#pragma once

#include <cstdint>

#include "buffers/codec_buffer.h"
#include "codecs/codec.h"
#include "formats.h"

namespace texcodec {

// A new codec for codecType, or null for a type without a codec (0, 1, out of
// range) or when memory runs out.
Codec* CreateCodec(CodecType codecType);

// A new buffer of bufferType over memory (null: the buffer allocates and owns
// its own), or null for an unknown type or when memory runs out.
CodecBuffer* CreateCodecBuffer(BufferType bufferType, uint32_t width, uint32_t height, uint32_t pitch,
                               void* memory);

}  // namespace texcodec
