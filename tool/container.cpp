#include "container.h"

#include <cstring>

namespace texcodec::texdump {

uint32_t ReadU32LE(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

LevelSize LevelDimensions(uint32_t width, uint32_t height, uint32_t level) {
    LevelSize size;
    if (level == 0 || level - 1 >= 32) return size;
    const uint32_t shift = level - 1;
    if ((width >> shift) > 1) size.width = width >> shift;
    if ((height >> shift) > 1) size.height = height >> shift;
    return size;
}

bool Container::Contains(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
}

bool Container::HasMagic() const {
    return Contains(0, 4) && std::memcmp(bytes_, "MURB", 4) == 0;
}

bool Container::ReadHeader(ContainerHeader* out) const {
    if (!HasHeader()) return false;
    out->version = ReadU32LE(bytes_ + 4);
    out->width = ReadU32LE(bytes_ + 8);
    out->height = ReadU32LE(bytes_ + 12);
    out->mipmapCount = ReadU32LE(bytes_ + 16);
    out->formatCount = ReadU32LE(bytes_ + 20);
    return true;
}

bool Container::ReadFormatRecord(uint32_t index, FormatRecord* out) const {
    const uint64_t offset = FormatRecordOffset(index);
    if (!Contains(offset, kFormatRecordBytes)) return false;
    out->formatType = ReadU32LE(bytes_ + offset);
    out->dataOffset = ReadU32LE(bytes_ + offset + 4);
    return true;
}

bool Container::ReadChunkSize(uint64_t chunkOffset, uint32_t* out) const {
    if (!Contains(chunkOffset, kChunkSizeFieldBytes)) return false;
    *out = ReadU32LE(bytes_ + chunkOffset);
    return true;
}

}  // namespace texcodec::texdump
