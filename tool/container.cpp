/*
 * Reads little-endian 32-bit fields out of a byte buffer it does not own. Each read is guarded by
 * Contains(), directly or through HasHeader(), so a short buffer gives false instead of a read
 * past its end. No position is kept between reads, so they can come in any order.
 */
#include "container.h"

#include <cstring>

#include "mipmaps.h"

namespace texcodec::texdump {

LevelSize LevelDimensions(uint32_t width, uint32_t height, uint32_t level) {
    LevelSize size;
    // Levels count from 1; level 0 keeps the 1 x 1 default.
    if (level == 0) return size;
    size.width = texcodec_tools::MipLevelSize(width, level);
    size.height = texcodec_tools::MipLevelSize(height, level);
    return size;
}

// Compares by subtraction because offset + count could wrap in 64 bits; the first test keeps size_
// - offset from wrapping in turn. With 24 bytes held, offset 20 and count 8 fail, as only 4
// remain.
bool Container::Contains(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
}

bool Container::HasMagic() const {
    constexpr size_t kMagicBytes = sizeof texcodec_tools::kMurbMagic;
    return Contains(0, kMagicBytes) && std::memcmp(bytes_, texcodec_tools::kMurbMagic, kMagicBytes) == 0;
}

bool Container::ReadHeader(ContainerHeader* out) const {
    if (!HasHeader()) return false;
    out->version = ReadU32LE(bytes_ + texcodec_tools::kMurbVersionOffset);
    out->width = ReadU32LE(bytes_ + texcodec_tools::kMurbWidthOffset);
    out->height = ReadU32LE(bytes_ + texcodec_tools::kMurbHeightOffset);
    out->mipmapCount = ReadU32LE(bytes_ + texcodec_tools::kMurbMipmapCountOffset);
    out->formatCount = ReadU32LE(bytes_ + texcodec_tools::kMurbFormatCountOffset);
    return true;
}

bool Container::ReadFormatRecord(uint32_t index, FormatRecord* out) const {
    const uint64_t offset = FormatRecordOffset(index);
    if (!Contains(offset, kFormatRecordBytes)) return false;
    out->formatType = ReadU32LE(bytes_ + offset + texcodec_tools::kMurbFormatTypeOffset);
    out->dataOffset = ReadU32LE(bytes_ + offset + texcodec_tools::kMurbDataOffsetOffset);
    return true;
}

bool Container::ReadChunkSize(uint64_t chunkOffset, uint32_t* out) const {
    if (!Contains(chunkOffset, kChunkSizeFieldBytes)) return false;
    *out = ReadU32LE(bytes_ + chunkOffset);
    return true;
}

}  // namespace texcodec::texdump
