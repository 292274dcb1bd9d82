// libFuzzer target: BuildMipChain and the two container writers on hostile
// records, options and samples (float samples of any bits: NaN, infinities,
// huge values). The first 24 bytes choose the size, sample format, pitch and
// every MipOptions field; the rest is the source data, given with exactly its
// own length so any over-read is caught. The levels' blocks are then made up
// of the chain's own bytes and written as DDS and KTX2.
#include <cstdint>
#include <cstring>
#include <vector>

#include "texcodec.h"
#include "texcodec_assets.h"

namespace {

uint32_t Take32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

Texture Record(uint32_t width, uint32_t height, int32_t format) {
    Texture t{TEXCODEC_TEXTURE_SIZE, width, height, 0, format, 0, nullptr};
    t.dataSize = CalculateBufferSize(&t);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 24) return 0;
    const uint32_t width = Take32(bytes) % 40 + 1;
    const uint32_t height = Take32(bytes + 4) % 40 + 1;
    const int32_t format = static_cast<int32_t>(bytes[8] % 4) - (bytes[8] & 0x80 ? 1 : 0);  // -1 .. 3
    const uint32_t pitch = bytes[9] % 2 == 0 ? 0 : Take32(bytes + 8) % 700;
    MipOptions options{TEXCODEC_MIP_OPTIONS_SIZE,
                       static_cast<int32_t>(bytes[12] % 7),   // one past the last filter too
                       static_cast<int32_t>(bytes[13] % 3),
                       static_cast<int32_t>(bytes[14] % 5),
                       static_cast<int32_t>(bytes[15] % 2),
                       0.0f,
                       static_cast<int32_t>(bytes[16] % 3),
                       static_cast<uint32_t>(bytes[17] % 8)};
    std::memcpy(&options.alphaCutoff, bytes + 18, 4);
    if (bytes[22] & 1) options.alphaCutoff = static_cast<float>(bytes[23]) / 256.0f;

    std::vector<uint8_t> data(bytes + 24, bytes + size);
    Texture source{TEXCODEC_TEXTURE_SIZE, width, height, pitch, format, static_cast<uint32_t>(data.size()),
                   data.data()};
    const uint32_t count = options.levelCount != 0 ? options.levelCount : MipLevelCount(width, height);
    std::vector<std::vector<uint8_t>> memory(count);
    std::vector<Texture> levels;
    const int32_t levelFormat = format >= FormatArgb8 && format <= FormatArgbF ? format : FormatArgb8;
    for (uint32_t i = 0; i < count; ++i) {
        Texture level = Record(MipLevelDimension(width, i), MipLevelDimension(height, i), levelFormat);
        memory[i].resize(level.dataSize);
        level.data = memory[i].data();
        levels.push_back(level);
    }
    if (BuildMipChain(&source, &options, levels.data(), count) != AssetsOk) return 0;

    // Blocks of some format made of the chain's bytes, into both containers.
    const int32_t blockFormat = FormatDxt1 + bytes[10] % 13;
    std::vector<std::vector<uint8_t>> blocks(count);
    std::vector<Texture> blockLevels;
    for (uint32_t i = 0; i < count; ++i) {
        Texture level = Record(levels[i].width, levels[i].height, blockFormat);
        blocks[i].resize(level.dataSize);
        for (size_t b = 0; b < blocks[i].size(); ++b) blocks[i][b] = memory[i][b % memory[i].size()];
        level.data = blocks[i].data();
        blockLevels.push_back(level);
    }
    ContainerOptions container{TEXCODEC_CONTAINER_OPTIONS_SIZE, bytes[11] & 1, (bytes[11] >> 1) & 1,
                               (bytes[11] >> 2) % 3, (bytes[11] >> 4) % 4, 0};
    for (auto write : {WriteDds, WriteKtx2}) {
        uint64_t needed = 0;
        if (write(blockLevels.data(), count, &container, nullptr, 0, &needed) != AssetsOk) continue;
        std::vector<uint8_t> file(needed);
        uint64_t written = 0;
        if (write(blockLevels.data(), count, &container, file.data(), file.size(), &written) != AssetsOk ||
            written != needed)
            __builtin_trap();
    }
    return 0;
}
