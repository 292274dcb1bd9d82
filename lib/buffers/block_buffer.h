// Compressed data as a grid of fixed-size blocks. The blocks are not
// interpreted: only raw 32-bit words are moved in and out.
#pragma once

#include <cstdint>

#include "buffers/codec_buffer.h"

namespace texcodec {

class BlockBuffer : public CodecBuffer {
public:
    // The pitch argument is ignored: it becomes blockBytes x blocks across.
    // A block side of 0, or a block or row of blocks beyond 32 bits, gives a
    // buffer without memory (data null, pitch 0) that refuses every block.
    BlockBuffer(uint32_t blockWidth, uint32_t blockHeight, uint32_t bitsPerPixel, uint32_t width,
                uint32_t height, uint32_t pitch, void* memory);
    ~BlockBuffer() override;

    BufferType GetBufferType() const override;
    bool ReadRawBlock(uint32_t x, uint32_t y, uint32_t* words, uint32_t wordCount) override;
    bool WriteRawBlock(uint32_t x, uint32_t y, const uint32_t* words, uint32_t wordCount) override;
    bool WriteRawBlockRun(uint32_t x, uint32_t y, const uint32_t* words, uint32_t wordCount,
                          uint32_t count) override;

    uint32_t GetBlockBytes() const { return blockBytes; }

private:
    // Start of the block covering (x, y), or null for the refusals of
    // ReadRawBlock and WriteRawBlock.
    uint8_t* FindBlock(const void* words, uint32_t wordCount, uint32_t x, uint32_t y) const;

    uint32_t blockBytes;
    uint32_t blockWidth;
    uint32_t blockHeight;
    uint32_t bitsPerPixel;
};

}  // namespace texcodec
