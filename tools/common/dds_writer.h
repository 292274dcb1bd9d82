// DDS files of texcodec's block formats for the tools, written by
// texcodec_assets (WriteDds): the "DDS " magic, the 124-byte header, a FourCC
// pixel format and, where one is needed, the 20-byte DX10 extension header.
//
// How each format is stored (DdsHeader::Legacy, the default, then Dx10 where it
// differs):
//  - FormatDxt1, FormatDxt3, FormatDxt5: FourCC 'DXT1', 'DXT3', 'DXT5'.
//  - FormatDxt5RedInAlpha, the five other channel-moving DXT5 formats and
//    FormatDxt5TwoChannel: FourCC 'DXT5'. The blocks are ordinary DXT5
//    blocks; a standard reader decodes the channels as stored (red in alpha,
//    say), not as texcodec moves them back. DdsHeader::Rxgb writes
//    FormatDxt5RedInAlpha as 'RXGB' instead, which only some readers open
//    (nvdecompress does and moves red back; Pillow and ImageMagick refuse it).
//  - FormatSingleChannel: FourCC 'ATI1'. Dx10: DXGI_FORMAT_BC4_UNORM (80).
//    The blocks as they are.
//  - FormatTwoChannelRedFirst: FourCC 'ATI2'. Dx10: DXGI_FORMAT_BC5_UNORM
//    (83). The blocks as they are: red in bytes 0-7, green in bytes 8-15.
//  - FormatTwoChannelGreenFirst: stored as FormatTwoChannelRedFirst is, with
//    the two 8-byte halves of every block exchanged while writing, since
//    readers take the first half as red under either header.
//
// The legacy FourCCs are the default because more readers open them: some
// have no decoder for the DX10 single-channel form and some decode the DX10
// one- and two-channel forms as something else without a word. sRGB and
// premultiplied forms are asked for through ContainerOptions (asset_pack.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texcodec::tools {

constexpr uint32_t MakeFourCc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr uint32_t kDdsHeaderBytes = 4 + 124;  // magic and header
constexpr uint32_t kDdsDx10HeaderBytes = 20;
constexpr uint32_t kDxgiFormatBc4Unorm = 80;
constexpr uint32_t kDxgiFormatBc5Unorm = 83;

// Which header the one- and two-channel formats and FormatDxt5RedInAlpha get:
// the legacy FourCCs most readers open, the DX10 extension header, or the
// legacy ones with 'RXGB' for red in alpha. The values are DdsHeaderForm's.
enum class DdsHeader { Legacy = 0, Dx10 = 1, Rxgb = 2 };

// The bytes of a DDS file holding levels[0] (width x height) and its mipmap
// levels, level i being max(1, width >> i) x max(1, height >> i). Each level
// must hold exactly CalculateBufferSize() bytes of its dimensions in the given
// format. On failure returns false with a one-line reason in *error.
bool BuildDds(int32_t format, uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& levels,
              std::vector<uint8_t>* out, std::string* error, DdsHeader header = DdsHeader::Legacy);

// BuildDds written to path.
bool WriteDdsFile(const std::string& path, int32_t format, uint32_t width, uint32_t height,
                  const std::vector<std::vector<uint8_t>>& levels, std::string* error,
                  DdsHeader header = DdsHeader::Legacy);

}  // namespace texcodec::tools
