// The container table and the KTX2 data format descriptor.
#include "container_formats.h"

#include "texcodec.h"

namespace texcodec::assets {
namespace {

// Maps texture formats to the numbers that DDS and KTX2 use for them, and builds the descriptor
// block that KTX2 stores next to those numbers. ContainerFormatOf finds the constant table row
// that both writers work from, and DataFormatDescriptor takes the colour model and block size from
// that row. Nothing here changes at run time, so row pointers stay valid for the life of the
// program.
constexpr uint32_t kDxt1 = FourCc('D', 'X', 'T', '1');
constexpr uint32_t kDxt2 = FourCc('D', 'X', 'T', '2');
constexpr uint32_t kDxt3 = FourCc('D', 'X', 'T', '3');
constexpr uint32_t kDxt4 = FourCc('D', 'X', 'T', '4');
constexpr uint32_t kDxt5 = FourCc('D', 'X', 'T', '5');
constexpr uint32_t kAti1 = FourCc('A', 'T', 'I', '1');
constexpr uint32_t kAti2 = FourCc('A', 'T', 'I', '2');

// DXGI: BC1 71/72, BC2 74/75, BC3 77/78, BC4 80, BC5 83. Vulkan: BC1 RGBA
// 133/134 (texcodec's BC1 decodes index 3 of a three-colour block as
// transparent), BC2 135/136, BC3 137/138, BC4 139, BC5 141, BC7 145/146
// (DXGI 98/99).
constexpr ContainerFormat kFormats[] = {
    {FormatDxt1, 8, kDxt1, 0, 71, 72, 133, 134, kModelBc1a, true, false, nullptr},
    {FormatDxt3, 16, kDxt3, kDxt2, 74, 75, 135, 136, kModelBc2, true, false, nullptr},
    {FormatDxt5, 16, kDxt5, kDxt4, 77, 78, 137, 138, kModelBc3, true, false, nullptr},
    {FormatDxt5RedInAlpha, 16, kDxt5, 0, 77, 0, 137, 0, kModelBc3, false, false, "agb1"},
    {FormatDxt5GreenInAlpha, 16, kDxt5, 0, 77, 0, 137, 0, kModelBc3, false, false, "rab1"},
    {FormatDxt5GreenInAlphaBlueInGreen, 16, kDxt5, 0, 77, 0, 137, 0, kModelBc3, false, false, "rag1"},
    {FormatDxt5GreenInAlphaRedInGreen, 16, kDxt5, 0, 77, 0, 137, 0, kModelBc3, false, false, "gab1"},
    {FormatDxt5BlueInAlpha, 16, kDxt5, 0, 77, 0, 137, 0, kModelBc3, false, false, "rga1"},
    {FormatDxt5RedInAlphaNoBlue, 16, kDxt5, 0, 77, 0, 137, 0, kModelBc3, false, false, "ag01"},
    {FormatSingleChannel, 8, kAti1, 0, 80, 0, 139, 0, kModelBc4, false, false, nullptr},
    {FormatTwoChannelGreenFirst, 16, kAti2, 0, 83, 0, 141, 0, kModelBc5, false, true, nullptr},
    {FormatTwoChannelRedFirst, 16, kAti2, 0, 83, 0, 141, 0, kModelBc5, false, false, nullptr},
    {FormatDxt5TwoChannel, 16, kDxt5, 0, 77, 0, 137, 0, kModelBc3, false, false, "ag01"},
    // No legacy FourCC in the standard set: DDS always gets the DX10 header.
    {FormatBc7, 16, 0, 0, kDxgiBc7Unorm, kDxgiBc7Srgb, kVkBc7Unorm, kVkBc7Srgb, kModelBc7, true, false, nullptr},
};

// Sample words: bitOffset | (bits - 1) << 16 | channel << 24.
constexpr uint32_t Sample(uint32_t channel, uint32_t offset, uint32_t bits) {
    // The length is stored less one, so bits must be at least 1. A 64-bit colour sample at bit 64
    // gives 64 | 63 << 16 = 0x003F0040.
    return offset | (bits - 1) << 16 | channel << 24;
}
// Channel numbers belong to a colour model, which is why 1 can mean alpha present in BC1 and green
// in BC5.
constexpr uint32_t kChannelColour = 0, kChannelAlphaPresent = 1, kChannelGreen = 1, kChannelAlpha = 15;
constexpr uint32_t kQualifierLinear = 0x10;

}  // namespace

// A linear search that returns the first match, so a format should have one row. A null result is
// how the writers learn that a format has no container form.
const ContainerFormat* ContainerFormatOf(int32_t format) {
    for (const ContainerFormat& row : kFormats)
        if (row.format == format) return &row;
    return nullptr;
}

std::vector<uint32_t> DataFormatDescriptor(DfdModel model, uint32_t blockBytes, bool srgb, bool premultiplied) {
    std::vector<uint32_t> samples;
    switch (model) {
        case kModelBc1a: samples = {Sample(kChannelAlphaPresent, 0, 64)}; break;
        case kModelBc2:
        case kModelBc3:
            // The alpha half of a BC2 or BC3 block comes first, in bits 0 to 63. Alpha is not
            // sRGB-encoded, so under an sRGB transfer function its sample must be marked linear or
            // a reader could apply the curve to it.
            samples = {Sample(kChannelAlpha | (srgb ? kQualifierLinear : 0), 0, 64), Sample(kChannelColour, 64, 64)};
            break;
        case kModelBc4: samples = {Sample(kChannelColour, 0, 64)}; break;
        case kModelBc5: samples = {Sample(kChannelColour, 0, 64), Sample(kChannelGreen, 64, 64)}; break;
        case kModelBc7: samples = {Sample(kChannelColour, 0, 128)}; break;
    }
    // The block is 24 bytes plus 16 for each sample, and the total size adds its own 4 bytes. BC3
    // has two samples: 56, then 60 in all, which is 15 words. The loop below must push exactly
    // four words a sample to keep this true.
    const uint32_t blockSize = 24 + 16 * static_cast<uint32_t>(samples.size());
    std::vector<uint32_t> words = {
        4 + blockSize,                                                     // dfdTotalSize
        0,                                                                 // vendor Khronos, basic descriptor
        2 | blockSize << 16,                                               // version 2
        model | 1u << 8 | (srgb ? 2u : 1u) << 16 | (premultiplied ? 1u : 0u) << 24,  // BT.709
        0x0303,                                                            // 4 x 4 x 1 x 1
        blockBytes,                                                        // bytesPlane0
        0,
    };
    for (uint32_t sample : samples) {
        words.push_back(sample);
        words.push_back(0);           // sample position
        words.push_back(0);           // lower
        words.push_back(0xFFFFFFFF);  // upper
    }
    return words;
}

}  // namespace texcodec::assets
