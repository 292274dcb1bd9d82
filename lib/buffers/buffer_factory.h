// The one place a CodecBuffer is made by kind. The caller releases the
// buffer through its virtual destructor.
#pragma once

#include <cstdint>

#include "buffers/codec_buffer.h"

namespace texcodec {

// A new buffer of bufferType over memory (null: the buffer allocates and owns
// its own), or null for an unknown type or when memory runs out, including a
// buffer whose own allocation failed.
CodecBuffer* CreateCodecBuffer(BufferType bufferType, uint32_t width, uint32_t height, uint32_t pitch,
                               void* memory);

}  // namespace texcodec
