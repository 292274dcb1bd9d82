/*
 * Checks the compressed levels against the chain the dimensions allow, then moves their bytes into
 * a single-record container built in a local, so a failed check leaves *file as it was.
 */
#include "murb_levels.h"

#include "mipmaps.h"
#include "texcodec.h"

namespace texcodec::tools {

bool Dxt1Container(uint32_t width, uint32_t height, std::vector<std::vector<uint8_t>> levels, MurbFile* file,
                   std::string* error) {
    if (!CheckLevelChain(width, height, FormatDxt1, levels, "MURB container", error)) return false;
    MurbFile result;
    result.width = width;
    result.height = height;
    MurbFormat record;
    // The counts and offsets stay unset, so the writer derives them.
    record.formatType = MurbFormatDxt1;
    for (size_t i = 0; i < levels.size(); ++i) {
        MurbLevel chunk;
        chunk.data = std::move(levels[i]);
        record.levels.push_back(std::move(chunk));
    }
    result.formats.push_back(std::move(record));
    *file = std::move(result);
    return true;
}

}  // namespace texcodec::tools
