// The whole structure of a MURB container held in memory: its header, its
// format records and, for each DXT1 record, where every level's chunk lies.
// Walks the chunks the way texdump does, with the same bounds checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container.h"

namespace texcodec::texdump {

struct ContainerLevel {
    uint32_t width = 1;       // from the header by LevelDimensions()
    uint32_t height = 1;
    uint64_t dataOffset = 0;  // first byte after the chunk's size field
    uint32_t dataSize = 0;    // the chunk's size field; those bytes are all held
};

struct ContainerRecord {
    FormatRecord record;
    // mipmapCount levels for a DXT1 record (format type 0); none for any
    // other type, whose chunk layout is not known.
    std::vector<ContainerLevel> levels;
};

struct ContainerContents {
    ContainerHeader header;
    std::vector<ContainerRecord> records;
};

// False with a one-line reason in *error for a file without the magic, a
// short header, or a record, size field or chunk that runs past the end.
bool ReadContainerLevels(const Container& container, ContainerContents* out, std::string* error);

}  // namespace texcodec::texdump
