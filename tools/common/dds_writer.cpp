// BuildDds and WriteDdsFile over texcodec_assets' WriteDds.
#include "dds_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mipmaps.h"
#include "texcodec.h"
#include "texcodec_assets.h"
#include "texture_record.h"

namespace texcodec::tools {

bool BuildDds(int32_t format, uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& levels,
              std::vector<uint8_t>* out, std::string* error, DdsHeader header) {
    if (format < FormatDxt1 || format > FormatBc7) {
        *error = "format " + std::to_string(format) + " has no DDS form";
        return false;
    }
    if (!CheckLevelChain(width, height, format, levels, "DDS texture", error)) return false;
    std::vector<Texture> records;
    for (size_t i = 0; i < levels.size(); ++i)
        records.push_back(TextureRecord(MipLevelSize(width, uint32_t(i + 1)), MipLevelSize(height, uint32_t(i + 1)),
                                        format, const_cast<uint8_t*>(levels[i].data()),
                                        static_cast<uint32_t>(levels[i].size())));
    ContainerOptions options = {};
    options.size = TEXCODEC_CONTAINER_OPTIONS_SIZE;
    options.ddsHeader = static_cast<int32_t>(header);
    uint64_t size = 0;
    int32_t result = WriteDds(records.data(), static_cast<uint32_t>(records.size()), &options, nullptr, 0, &size);
    if (result == AssetsOk) {
        out->assign(size, 0);
        result = WriteDds(records.data(), static_cast<uint32_t>(records.size()), &options, out->data(), size, &size);
    }
    if (result != AssetsOk) {
        *error = std::string("DDS: ") + AssetsResultText(result);
        return false;
    }
    return true;
}

bool WriteDdsFile(const std::string& path, int32_t format, uint32_t width, uint32_t height,
                  const std::vector<std::vector<uint8_t>>& levels, std::string* error, DdsHeader header) {
    std::vector<uint8_t> bytes;
    if (!BuildDds(format, width, height, levels, &bytes, error, header)) return false;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace texcodec::tools
