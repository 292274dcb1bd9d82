// Builds MURB texture containers from level data: well-formed ones, and on
// request deliberately broken ones (any header count, a format record's data
// offset, a chunk's size field, and the file's length can be set by hand).
//
// Layout written: the 24-byte header, formatCount 8-byte format records, then
// for each record in order its chunks back to back, each a 32-bit size field
// followed by the level's bytes. All fields are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace texcodec_tools {

enum MurbFormatType : uint32_t {
    MurbFormatDxt1 = 0,
    MurbFormatRgb24 = 1,
};

struct MurbLevel {
    std::vector<uint8_t> data;
    // The chunk's size field; by default data.size(). Set it to claim more
    // (or fewer) bytes than are written.
    std::optional<uint32_t> sizeField;
};

struct MurbFormat {
    uint32_t formatType = MurbFormatDxt1;
    // By default the offset where this record's first chunk is written.
    std::optional<uint32_t> dataOffset;
    std::vector<MurbLevel> levels;
};

struct MurbFile {
    uint32_t version = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    // By default the number of levels of the first format (0 without one).
    std::optional<uint32_t> mipmapCount;
    // By default formats.size(). Records beyond formats.size() are not written.
    std::optional<uint32_t> formatCount;
    std::vector<MurbFormat> formats;
    // Keeps only the first truncateTo bytes of the finished file.
    std::optional<uint64_t> truncateTo;
};

// The file's bytes. Does not check that the levels fit the header's size:
// short or long level data is written as given.
std::vector<uint8_t> BuildMurb(const MurbFile& file);

// Writes BuildMurb(file) to path; on failure returns false with a one-line
// reason in *error.
bool WriteMurbFile(const std::string& path, const MurbFile& file, std::string* error);

// ceil(width / 4) x ceil(height / 4) x 8: the DXT1 bytes of one level.
uint64_t Dxt1LevelBytes(uint32_t width, uint32_t height);

// One DXT1 colour block: two RGB 5:6:5 endpoints and sixteen 2-bit indices,
// pixel 0 in the lowest bits.
void AppendDxt1Block(std::vector<uint8_t>* out, uint16_t colour0, uint16_t colour1, uint32_t indices);

// A recognisable opaque level: tiles in a checkerboard of warm and cool
// colours whose shade follows the tile's position, each tile fading from its
// first endpoint on the left to its second on the right.
std::vector<uint8_t> Dxt1PatternLevel(uint32_t width, uint32_t height);

// Level sizes from width x height halving down to 1 x 1 (the container's rule).
uint32_t FullMipmapCount(uint32_t width, uint32_t height);

}  // namespace texcodec_tools
