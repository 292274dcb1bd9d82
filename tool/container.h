// Read-only view of a MURB texture container held in memory.
//
// Every accessor checks the bytes it needs against the bytes actually held
// before it touches them, with offsets in 64 bits so that no field value can
// wrap an offset back into the buffer.
#pragma once

#include <cstdint>

#include "byte_order.h"
#include "murb_layout.h"

namespace texcodec::texdump {

constexpr uint64_t kHeaderBytes = texcodec_tools::kMurbHeaderBytes;
constexpr uint64_t kFormatRecordBytes = texcodec_tools::kMurbFormatRecordBytes;
constexpr uint64_t kChunkSizeFieldBytes = texcodec_tools::kMurbChunkSizeFieldBytes;

using texcodec_tools::ReadU32LE;

struct ContainerHeader {
    uint32_t version = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipmapCount = 0;
    uint32_t formatCount = 0;
};

struct FormatRecord {
    uint32_t formatType = 0;
    uint32_t dataOffset = 0;
};

struct LevelSize {
    uint32_t width = 1;
    uint32_t height = 1;
};

// Level 1 has the header's dimensions; each further level halves them with
// truncation, never below 1. Levels past 32 are 1 x 1 (the divisor no longer
// fits in 32 bits).
LevelSize LevelDimensions(uint32_t width, uint32_t height, uint32_t level);

class Container {
public:
    Container(const uint8_t* bytes, uint64_t size) : bytes_(bytes), size_(size) {}

    uint64_t Size() const { return size_; }

    // True when [offset, offset + count) lies within the held bytes.
    bool Contains(uint64_t offset, uint64_t count) const;

    // False for a file shorter than the four magic bytes.
    bool HasMagic() const;
    bool HasHeader() const { return Contains(0, kHeaderBytes); }

    // Each returns false, leaving *out unchanged, when its bytes are not all held.
    bool ReadHeader(ContainerHeader* out) const;
    bool ReadFormatRecord(uint32_t index, FormatRecord* out) const;
    bool ReadChunkSize(uint64_t chunkOffset, uint32_t* out) const;

    static uint64_t FormatRecordOffset(uint32_t index) { return texcodec_tools::MurbFormatRecordOffset(index); }

    // Pointer to the held byte at offset; only valid after Contains() said so.
    const uint8_t* At(uint64_t offset) const { return bytes_ + offset; }

private:
    const uint8_t* bytes_;
    uint64_t size_;
};

}  // namespace texcodec::texdump
