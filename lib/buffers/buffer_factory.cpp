/*
 * Turns a buffer kind into a new pixel or block buffer, then passes it on only if it ended up
 * holding memory.
 */
#include "buffers/buffer_factory.h"

#include <new>

#include "buffers/block_buffer.h"
#include "buffers/pixel_buffers.h"

namespace texcodec {
namespace {

// A buffer whose own allocation failed is unusable; report it as no buffer.
CodecBuffer* DropIfWithoutMemory(CodecBuffer* buffer) {
    // Null data also marks a layout the constructor refused, such as a block row beyond 32 bits,
    // even when the caller supplied memory.
    if (buffer != nullptr && buffer->GetData() == nullptr) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

}  // namespace

CodecBuffer* CreateCodecBuffer(BufferType bufferType, uint32_t width, uint32_t height, uint32_t pitch,
                               void* memory) {
    CodecBuffer* buffer = nullptr;
    switch (bufferType) {
        case Argb8: buffer = new (std::nothrow) PixelBuffer8(width, height, pitch, memory); break;
        case Argb16: buffer = new (std::nothrow) PixelBuffer16(width, height, pitch, memory); break;
        case ArgbF: buffer = new (std::nothrow) PixelBufferF(width, height, pitch, memory); break;
        // A block takes 4 * 4 * 4 / 8 = 8 bytes here, and 16 or 32 in the next two kinds.
        case Blocks4Bpp: buffer = new (std::nothrow) BlockBuffer(4, 4, 4, width, height, pitch, memory); break;
        case Blocks8Bpp: buffer = new (std::nothrow) BlockBuffer(4, 4, 8, width, height, pitch, memory); break;
        case Blocks16Bpp: buffer = new (std::nothrow) BlockBuffer(4, 4, 16, width, height, pitch, memory); break;
        default: return nullptr;
    }
    return DropIfWithoutMemory(buffer);
}

}  // namespace texcodec
