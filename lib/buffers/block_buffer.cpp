#include "buffers/block_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffers/block_grid.h"

namespace texcodec {

BlockBuffer::BlockBuffer(uint32_t blockWidth, uint32_t blockHeight, uint32_t bitsPerPixel, uint32_t width,
                         uint32_t height, uint32_t pitch, void* memory)
    : CodecBuffer(width, height, pitch, memory),
      blockBytes(0),
      blockWidth(blockWidth),
      blockHeight(blockHeight),
      bitsPerPixel(bitsPerPixel) {
    // With a zero block side the block grid is undefined (and dividing by it
    // would trap); beyond 32 bits the pitch cannot be stored. Either way the
    // memory could only be addressed wrongly, so the buffer drops it.
    const uint64_t blockArea = uint64_t{blockWidth} * blockHeight;
    const uint64_t maxArea = bitsPerPixel == 0 ? UINT64_MAX : (uint64_t{UINT32_MAX} * 8 + 7) / bitsPerPixel;
    uint64_t rowBytes = 0;
    if (blockWidth != 0 && blockHeight != 0 && blockArea <= maxArea) {
        blockBytes = static_cast<uint32_t>(blockArea * bitsPerPixel / 8);
        rowBytes = uint64_t{blockBytes} * BlocksAlong(width, blockWidth);
    }
    if (blockWidth == 0 || blockHeight == 0 || blockArea > maxArea || rowBytes > UINT32_MAX) {
        this->pitch = 0;
        data = nullptr;
        return;
    }
    this->pitch = static_cast<uint32_t>(rowBytes);
    if (data == nullptr) AllocateOwnMemory(rowBytes * BlocksAlong(height, blockHeight));
}

BlockBuffer::~BlockBuffer() {}

BufferType BlockBuffer::GetBufferType() const {
    switch (bitsPerPixel) {
        case 4: return Blocks4Bpp;
        case 8: return Blocks8Bpp;
        case 16: return Blocks16Bpp;
        default: return NoBufferType;
    }
}

uint8_t* BlockBuffer::FindBlock(const void* words, uint32_t wordCount, uint32_t x, uint32_t y) const {
    if (words == nullptr || wordCount != blockBytes / 4 || x >= width || y >= height || data == nullptr)
        return nullptr;
    return data + static_cast<size_t>(y / blockHeight) * pitch + static_cast<size_t>(x / blockWidth) * blockBytes;
}

// Raw memory order both ways: a block is stored exactly as the codec made it.
bool BlockBuffer::ReadRawBlock(uint32_t x, uint32_t y, uint32_t* words, uint32_t wordCount) {
    const uint8_t* block = FindBlock(words, wordCount, x, y);
    if (block == nullptr) return false;
    std::memcpy(words, block, static_cast<size_t>(wordCount) * 4);
    return true;
}

bool BlockBuffer::WriteRawBlock(uint32_t x, uint32_t y, const uint32_t* words, uint32_t wordCount) {
    uint8_t* block = FindBlock(words, wordCount, x, y);
    if (block == nullptr) return false;
    std::memcpy(block, words, static_cast<size_t>(wordCount) * 4);
    return true;
}

// Blocks of one row of tiles lie side by side: a run inside the row is one copy.
bool BlockBuffer::WriteRawBlockRun(uint32_t x, uint32_t y, const uint32_t* words, uint32_t wordCount,
                                   uint32_t count) {
    uint8_t* block = FindBlock(words, wordCount, x, y);
    if (block == nullptr || blockWidth != 4 || count == 0 || count > (width - x + 3) / 4)
        return CodecBuffer::WriteRawBlockRun(x, y, words, wordCount, count);
    std::memcpy(block, words, static_cast<size_t>(wordCount) * 4 * count);
    return true;
}

}  // namespace texcodec
