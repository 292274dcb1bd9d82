// libFuzzer target: ConvertTexture on hostile records and data. The first 20
// bytes choose the geometry and the two formats; the rest is the source
// data, given with exactly its own length so any over-read is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "texcodec.h"

namespace {

uint32_t Take32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 20) return 0;
    const uint32_t width = Take32(bytes) % 70 + (bytes[0] & 0x80 ? 0xFFFFFFF0u : 0u);
    const uint32_t height = Take32(bytes + 4) % 70;
    const int32_t sourceFormat = static_cast<int32_t>(Take32(bytes + 8) % 18) - 1;
    const int32_t destinationFormat = static_cast<int32_t>(Take32(bytes + 12) % 18) - 1;
    const uint32_t pitch = Take32(bytes + 16) % 2 == 0 ? 0 : Take32(bytes + 16) % 1200;

    std::vector<uint8_t> sourceData(bytes + 20, bytes + size);
    Texture source{TEXCODEC_TEXTURE_SIZE, width, height, pitch, sourceFormat,
                   static_cast<uint32_t>(sourceData.size()), sourceData.data()};
    Texture destination{TEXCODEC_TEXTURE_SIZE, width, height, 0, destinationFormat, 0, nullptr};
    const uint32_t needed = CalculateBufferSize(&destination);
    if (needed > (1u << 22)) return 0;
    std::vector<uint8_t> destinationData(needed);
    destination.dataSize = needed;
    destination.data = destinationData.data();
    ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0);
    return 0;
}
