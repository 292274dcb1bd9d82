/*
 * Walks a container from its header through the format records and, for type 0, along the chain of
 * chunks that starts at the record's data offset. Container does the bounds checks, and the first
 * to fail ends the walk with a message in *error. The result is built in a local and moved out at
 * the end, so a failed walk leaves *out as it was.
 */
#include "container_levels.h"

namespace texcodec::texdump {

bool ReadContainerLevels(const Container& container, ContainerContents* out, std::string* error) {
    if (!container.HasMagic()) {
        *error = "not a MURB container (no \"MURB\" magic)";
        return false;
    }
    ContainerContents contents;
    if (!container.ReadHeader(&contents.header)) {
        *error = "file of " + std::to_string(container.Size()) + " bytes is shorter than the 24-byte header";
        return false;
    }
    const ContainerHeader& header = contents.header;
    // Every record and every chunk needs bytes of its own, so a huge count in
    // the header ends at the end of the file, not in a long loop.
    for (uint32_t index = 0; index < header.formatCount; ++index) {
        ContainerRecord entry;
        if (!container.ReadFormatRecord(index, &entry.record)) {
            *error = "format record " + std::to_string(index) + " lies beyond the end of the file";
            return false;
        }
        if (entry.record.formatType == 0) {
            // Widened to 64 bits so that a data offset near the 32-bit limit cannot wrap to a low
            // one when sizes are added.
            uint64_t chunkOffset = entry.record.dataOffset;
            for (uint32_t level = 1; level < header.mipmapCount + 1; ++level) {
                ContainerLevel chunk;
                if (!container.ReadChunkSize(chunkOffset, &chunk.dataSize)) {
                    *error = "format record " + std::to_string(index) + ", level " + std::to_string(level) +
                             ": chunk size field at offset " + std::to_string(chunkOffset) +
                             " lies beyond the end of the file";
                    return false;
                }
                chunk.dataOffset = chunkOffset + kChunkSizeFieldBytes;
                // Has to pass before the step to the next chunk, as it keeps chunkOffset within
                // the file size. A dataSize of 0 passes, even at the very end.
                if (!container.Contains(chunk.dataOffset, chunk.dataSize)) {
                    *error = "format record " + std::to_string(index) + ", level " + std::to_string(level) +
                             ": chunk data of " + std::to_string(chunk.dataSize) + " bytes at offset " +
                             std::to_string(chunk.dataOffset) + " runs past the end of the file";
                    return false;
                }
                const LevelSize size = LevelDimensions(header.width, header.height, level);
                chunk.width = size.width;
                chunk.height = size.height;
                entry.levels.push_back(chunk);
                // Chunks lie back to back: a size field at 32 holding 8 puts the data at 36 and
                // the next size field at 44.
                chunkOffset = chunk.dataOffset + chunk.dataSize;
            }
        }
        contents.records.push_back(std::move(entry));
    }
    *out = std::move(contents);
    return true;
}

}  // namespace texcodec::texdump
