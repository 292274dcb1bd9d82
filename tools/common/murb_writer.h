// Builds MURB texture containers (murb_layout.h) from level data: well-formed
// ones, and on request deliberately broken ones (any header count, a format
// record's data offset, a chunk's size field, and the file's length can be
// set by hand).
//
// Written in order: the header, the format records, then for each record in
// turn its chunks back to back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "murb_layout.h"

namespace texcodec::tools {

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

}  // namespace texcodec::tools
