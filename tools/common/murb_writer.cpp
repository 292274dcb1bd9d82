#include "murb_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace texcodec_tools {
namespace {

void AppendU32LE(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutU32LE(std::vector<uint8_t>* out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t Rgb565(uint32_t r5, uint32_t g6, uint32_t b5) {
    return static_cast<uint16_t>((r5 & 31) << 11 | (g6 & 63) << 5 | (b5 & 31));
}

}  // namespace

std::vector<uint8_t> BuildMurb(const MurbFile& file) {
    const uint32_t mipmapCount =
        file.mipmapCount.value_or(file.formats.empty() ? 0 : static_cast<uint32_t>(file.formats[0].levels.size()));
    const uint32_t formatCount = file.formatCount.value_or(static_cast<uint32_t>(file.formats.size()));

    std::vector<uint8_t> out;
    for (const char c : {'M', 'U', 'R', 'B'}) out.push_back(static_cast<uint8_t>(c));
    AppendU32LE(&out, file.version);
    AppendU32LE(&out, file.width);
    AppendU32LE(&out, file.height);
    AppendU32LE(&out, mipmapCount);
    AppendU32LE(&out, formatCount);

    const size_t recordsStart = out.size();
    for (const MurbFormat& format : file.formats) {
        AppendU32LE(&out, format.formatType);
        AppendU32LE(&out, 0);
    }
    for (size_t i = 0; i < file.formats.size(); ++i) {
        const MurbFormat& format = file.formats[i];
        PutU32LE(&out, recordsStart + 8 * i + 4, format.dataOffset.value_or(static_cast<uint32_t>(out.size())));
        for (const MurbLevel& level : format.levels) {
            AppendU32LE(&out, level.sizeField.value_or(static_cast<uint32_t>(level.data.size())));
            out.insert(out.end(), level.data.begin(), level.data.end());
        }
    }
    if (file.truncateTo && *file.truncateTo < out.size()) out.resize(static_cast<size_t>(*file.truncateTo));
    return out;
}

bool WriteMurbFile(const std::string& path, const MurbFile& file, std::string* error) {
    const std::vector<uint8_t> bytes = BuildMurb(file);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

uint64_t Dxt1LevelBytes(uint32_t width, uint32_t height) {
    return ((static_cast<uint64_t>(width) + 3) / 4) * ((static_cast<uint64_t>(height) + 3) / 4) * 8;
}

void AppendDxt1Block(std::vector<uint8_t>* out, uint16_t colour0, uint16_t colour1, uint32_t indices) {
    out->push_back(static_cast<uint8_t>(colour0));
    out->push_back(static_cast<uint8_t>(colour0 >> 8));
    out->push_back(static_cast<uint8_t>(colour1));
    out->push_back(static_cast<uint8_t>(colour1 >> 8));
    AppendU32LE(out, indices);
}

std::vector<uint8_t> Dxt1PatternLevel(uint32_t width, uint32_t height) {
    const uint32_t blocksAcross = (width + 3) / 4;
    const uint32_t blocksDown = (height + 3) / 4;
    // Indices 0, 2, 3, 1 in every row: a left-to-right ramp from colour0 to colour1.
    constexpr uint32_t kRampIndices = 0x78787878u;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(Dxt1LevelBytes(width, height)));
    for (uint32_t by = 0; by < blocksDown; ++by) {
        for (uint32_t bx = 0; bx < blocksAcross; ++bx) {
            const uint32_t shadeX = blocksAcross > 1 ? bx * 31 / (blocksAcross - 1) : 31;
            const uint32_t shadeY = blocksDown > 1 ? by * 31 / (blocksDown - 1) : 31;
            uint16_t colour0, colour1;
            if ((bx + by) % 2 == 0) {
                colour0 = Rgb565(31, 2 * shadeY, 0);       // orange to yellow down the image
                colour1 = Rgb565(shadeX / 2, 0, 0);        // dark red
            } else {
                colour0 = Rgb565(0, 2 * shadeX + 1, 31);   // blue to cyan across the image
                colour1 = Rgb565(0, 0, shadeY / 2);        // dark blue
            }
            // colour0 > colour1 keeps the block in four-colour (opaque) mode.
            AppendDxt1Block(&out, colour0, colour1, kRampIndices);
        }
    }
    return out;
}

uint32_t FullMipmapCount(uint32_t width, uint32_t height) {
    uint32_t count = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++count;
    }
    return count;
}

}  // namespace texcodec_tools
