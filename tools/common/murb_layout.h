// The MURB texture container, described once for the reader (texdump) and
// the writers (mrbpack, murbwrite). Every field is a 32-bit little-endian
// unsigned value (byte_order.h).
//
//   header, 24 bytes at offset 0: magic "MURB", version, width, height (of
//     level 1), mipmapCount (levels per format record), formatCount;
//   formatCount format records of 8 bytes from offset 24: formatType, then
//     dataOffset, the file offset of the record's first chunk;
//   from dataOffset, mipmapCount chunks back to back, level 1 first: a size
//     field, then that many bytes of the level's blocks. The next chunk
//     starts right after them.
//
// Level L (from 1) is max(1, width >> (L - 1)) x max(1, height >> (L - 1))
// (MipLevelSize in mipmaps.h).
#pragma once

#include <cstdint>

namespace texcodec::tools {

constexpr char kMurbMagic[4] = {'M', 'U', 'R', 'B'};

constexpr uint64_t kMurbHeaderBytes = 24;
constexpr uint64_t kMurbVersionOffset = 4;
constexpr uint64_t kMurbWidthOffset = 8;
constexpr uint64_t kMurbHeightOffset = 12;
constexpr uint64_t kMurbMipmapCountOffset = 16;
constexpr uint64_t kMurbFormatCountOffset = 20;

constexpr uint64_t kMurbFormatRecordBytes = 8;
constexpr uint64_t kMurbFormatTypeOffset = 0;  // within a record
constexpr uint64_t kMurbDataOffsetOffset = 4;  // within a record

constexpr uint64_t kMurbChunkSizeFieldBytes = 4;

// Offset of format record index (from 0); 64-bit so that no index wraps.
constexpr uint64_t MurbFormatRecordOffset(uint32_t index) {
    return kMurbHeaderBytes + kMurbFormatRecordBytes * index;
}

enum MurbFormatType : uint32_t {
    MurbFormatDxt1 = 0,
    MurbFormatRgb24 = 1,
};

}  // namespace texcodec::tools
