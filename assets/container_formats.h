// How each of texcodec's block formats goes into DDS and KTX2: FourCCs, DXGI
// and Vulkan format numbers, the KTX2 data format descriptor, and the channel
// arrangement a reader has to be told about.
#pragma once

#include <cstdint>
#include <vector>

namespace texcodec::assets {

constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// KTX2 colour models of the block formats, and their sample channels.
enum DfdModel : uint32_t { kModelBc1a = 128, kModelBc2 = 129, kModelBc3 = 130, kModelBc4 = 131, kModelBc5 = 132,
                           kModelBc7 = 134 };

struct ContainerFormat {
    int32_t format;              // TextureFormat
    uint32_t blockBytes;
    uint32_t fourCc;             // legacy DDS; 0: the DX10 header always
    uint32_t fourCcPremultiplied;  // legacy DDS with premultiplied alpha, 0 for none
    uint32_t dxgiUnorm;
    uint32_t dxgiSrgb;           // 0: no sRGB form
    uint32_t vkUnorm;
    uint32_t vkSrgb;             // 0: no sRGB form
    DfdModel model;
    bool hasAlpha;               // premultiplied alpha can be signalled
    bool swapHalves;             // exchange bytes 0-7 and 8-15 of every block when writing
    const char* swizzle;         // KTXswizzle for the moved channels, or null
};

// The row of a TextureFormat, or null for the uncompressed formats and values
// outside the table.
const ContainerFormat* ContainerFormatOf(int32_t format);

// The BC7 numbers.
constexpr uint32_t kDxgiBc7Unorm = 98;
constexpr uint32_t kDxgiBc7Srgb = 99;
constexpr uint32_t kVkBc7Unorm = 145;
constexpr uint32_t kVkBc7Srgb = 146;

// The data format descriptor of a colour model, dfdTotalSize first, as
// 32-bit words: BT.709 primaries, one 4x4 block of blockBytes, the transfer
// function sRGB (2) or linear (1), flags 1 for premultiplied alpha. An sRGB
// descriptor's alpha sample carries the linear qualifier.
std::vector<uint32_t> DataFormatDescriptor(DfdModel model, uint32_t blockBytes, bool srgb, bool premultiplied);

}  // namespace texcodec::assets
