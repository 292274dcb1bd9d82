// The DDS writer: the header fields of each block format and the levels after them.
#include "dds_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "byte_order.h"
#include "mipmaps.h"
#include "texcodec.h"

namespace texcodec::tools {
namespace {

// Builds a DDS texture in memory and, if asked, saves it to a path. DdsLayoutFor chooses the
// format codes and the order of the block halves; BuildDds then appends the signature, the header,
// an optional DX10 extension and the levels from largest to smallest. Fields are appended without
// offsets, so the order of the calls is the file layout. WriteDdsFile builds all the bytes before
// it opens the path, so refused input leaves an existing file untouched.
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;

constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagHeight = 0x2;
constexpr uint32_t kFlagWidth = 0x4;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipmapCount = 0x20000;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kPixelFormatFourCc = 0x4;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipmap = 0x400000;
constexpr uint32_t kResourceDimensionTexture2d = 3;

}  // namespace

// Leaves *layout unchanged when the format has no DDS form. A dxgiFormat of 0 tells BuildDds to
// write no DX10 extension, so it must be set whenever the FourCC is DX10.
bool DdsLayoutFor(int32_t format, DdsLayout* layout, DdsHeader header) {
    const bool dx10 = header == DdsHeader::Dx10;
    DdsLayout result;
    switch (format) {
        case FormatDxt1: result.fourCc = MakeFourCc('D', 'X', 'T', '1'); break;
        case FormatDxt3: result.fourCc = MakeFourCc('D', 'X', 'T', '3'); break;
        case FormatDxt5RedInAlpha:
            // Readers that know this FourCC move alpha back into red themselves.
            result.fourCc = dx10 ? MakeFourCc('D', 'X', 'T', '5') : MakeFourCc('R', 'X', 'G', 'B');
            break;
        // These variants differ in which channel sits where, and all share one FourCC: the file
        // does not record the arrangement, so a reader has to know it.
        case FormatDxt5:
        case FormatDxt5GreenInAlpha:
        case FormatDxt5GreenInAlphaBlueInGreen:
        case FormatDxt5GreenInAlphaRedInGreen:
        case FormatDxt5BlueInAlpha:
        case FormatDxt5RedInAlphaNoBlue:
        case FormatDxt5TwoChannel: result.fourCc = MakeFourCc('D', 'X', 'T', '5'); break;
        case FormatSingleChannel:
            result.fourCc = dx10 ? MakeFourCc('D', 'X', '1', '0') : MakeFourCc('A', 'T', 'I', '1');
            result.dxgiFormat = dx10 ? kDxgiFormatBc4Unorm : 0;
            break;
        case FormatTwoChannelRedFirst:
        case FormatTwoChannelGreenFirst:
            result.fourCc = dx10 ? MakeFourCc('D', 'X', '1', '0') : MakeFourCc('A', 'T', 'I', '2');
            result.dxgiFormat = dx10 ? kDxgiFormatBc5Unorm : 0;
            // The file form keeps the red half of each block first, so green-first blocks have
            // their halves exchanged on output, under either header choice.
            result.swapBlockHalves = format == FormatTwoChannelGreenFirst;
            break;
        case FormatBc7:
            // No FourCC names BC7 everywhere: the DX10 header under either choice.
            result.fourCc = MakeFourCc('D', 'X', '1', '0');
            result.dxgiFormat = kDxgiFormatBc7Unorm;
            break;
        default: return false;
    }
    *layout = result;
    return true;
}

bool BuildDds(int32_t format, uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& levels,
              std::vector<uint8_t>* out, std::string* error, DdsHeader header) {
    DdsLayout layout;
    if (!DdsLayoutFor(format, &layout, header)) {
        *error = "format " + std::to_string(format) + " has no DDS form";
        return false;
    }
    // Has to pass before levels[0] is read and before blocks are split into halves: both count on
    // a non-empty chain of whole blocks.
    if (!CheckLevelChain(width, height, format, levels, "DDS texture", error)) return false;

    const bool hasMipmaps = levels.size() > 1;
    // Collected locally and moved into *out at the end, so a failed call leaves the caller's
    // vector as it was.
    std::vector<uint8_t> bytes;
    AppendU32LE(&bytes, MakeFourCc('D', 'D', 'S', ' '));
    // Covers the header without the four signature bytes: level data starts at byte 128, or at 148
    // when the 20-byte DX10 extension follows.
    AppendU32LE(&bytes, kHeaderSize);
    // One level gives 0x81007, several give 0xA1007.
    AppendU32LE(&bytes, kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat | kFlagLinearSize |
                            (hasMipmaps ? kFlagMipmapCount : 0));
    AppendU32LE(&bytes, height);
    AppendU32LE(&bytes, width);
    AppendU32LE(&bytes, static_cast<uint32_t>(levels[0].size()));  // linear size of the top level
    AppendU32LE(&bytes, 0);                                         // depth
    // Written even for a single level, as 1, although the mipmap flag is then clear.
    AppendU32LE(&bytes, static_cast<uint32_t>(levels.size()));
    for (int i = 0; i < 11; ++i) AppendU32LE(&bytes, 0);            // reserved
    AppendU32LE(&bytes, kPixelFormatSize);
    AppendU32LE(&bytes, kPixelFormatFourCc);
    AppendU32LE(&bytes, layout.fourCc);
    // Left at zero because the FourCC flag says the format is named by its code and not by channel
    // masks.
    for (int i = 0; i < 5; ++i) AppendU32LE(&bytes, 0);  // bit count and the four masks
    // A single level gives 0x1000; a chain adds the complex and mipmap bits, giving 0x401008.
    AppendU32LE(&bytes, kCapsTexture | (hasMipmaps ? kCapsComplex | kCapsMipmap : 0));
    for (int i = 0; i < 4; ++i) AppendU32LE(&bytes, 0);  // caps 2 to 4, reserved
    if (layout.dxgiFormat != 0) {
        AppendU32LE(&bytes, layout.dxgiFormat);
        AppendU32LE(&bytes, kResourceDimensionTexture2d);
        AppendU32LE(&bytes, 0);  // misc flags: not a cube map
        AppendU32LE(&bytes, 1);  // array size
        AppendU32LE(&bytes, 0);  // alpha mode unknown
    }
    for (const std::vector<uint8_t>& level : levels) {
        if (!layout.swapBlockHalves) {
            bytes.insert(bytes.end(), level.begin(), level.end());
            continue;
        }
        // Each 16-byte block holds two 8-byte channel halves: for the first block, bytes 8 to 15
        // go out before bytes 0 to 7. The bytes inside a half keep their order.
        for (size_t block = 0; block < level.size(); block += 16) {
            bytes.insert(bytes.end(), level.begin() + static_cast<std::ptrdiff_t>(block + 8),
                         level.begin() + static_cast<std::ptrdiff_t>(block + 16));
            bytes.insert(bytes.end(), level.begin() + static_cast<std::ptrdiff_t>(block),
                         level.begin() + static_cast<std::ptrdiff_t>(block + 8));
        }
    }
    *out = std::move(bytes);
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
    // Closed even after a short write, so the handle is released. The result counts too, since
    // buffered bytes may reach the disk only here and fail then.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace texcodec::tools
