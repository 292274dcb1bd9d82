#include "murb_levels.h"

#include "mipmaps.h"
#include "texture_record.h"

namespace texcodec_tools {

bool Dxt1Container(uint32_t width, uint32_t height, std::vector<std::vector<uint8_t>> levels, MurbFile* file,
                   std::string* error) {
    if (width == 0 || height == 0) {
        *error = "a MURB container needs a width and a height of at least 1";
        return false;
    }
    const uint32_t fullCount = MipLevelCount(width, height);
    if (levels.empty() || levels.size() > fullCount) {
        *error = "a " + std::to_string(width) + "x" + std::to_string(height) + " container holds 1 to " +
                 std::to_string(fullCount) + " levels, not " + std::to_string(levels.size());
        return false;
    }
    MurbFile result;
    result.width = width;
    result.height = height;
    MurbFormat record;
    record.formatType = MurbFormatDxt1;
    for (size_t i = 0; i < levels.size(); ++i) {
        const uint32_t w = MipLevelSize(width, static_cast<uint32_t>(i + 1));
        const uint32_t h = MipLevelSize(height, static_cast<uint32_t>(i + 1));
        if (levels[i].size() != TextureBytes(w, h, FormatDxt1)) {
            *error = "level " + std::to_string(i + 1) + " (" + std::to_string(w) + "x" + std::to_string(h) +
                     ") holds " + std::to_string(levels[i].size()) + " bytes, expected " +
                     std::to_string(TextureBytes(w, h, FormatDxt1));
            return false;
        }
        MurbLevel chunk;
        chunk.data = std::move(levels[i]);
        record.levels.push_back(std::move(chunk));
    }
    result.formats.push_back(std::move(record));
    *file = std::move(result);
    return true;
}

}  // namespace texcodec_tools
