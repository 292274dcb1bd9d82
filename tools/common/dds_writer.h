// Writes texcodec's block formats as standard DDS files: the "DDS " magic, the
// 124-byte header, a FourCC pixel format and, for BC7 and the DX10 form of the
// one- and two-channel formats, the 20-byte DX10 extension header. All fields are
// little-endian.
//
// How each format is stored (DdsHeader::Legacy, the default, then Dx10 where it
// differs):
//  - FormatDxt1, FormatDxt3, FormatDxt5: FourCC 'DXT1', 'DXT3', 'DXT5'.
//  - FormatDxt5RedInAlpha: FourCC 'RXGB', the name readers know for red kept
//    in alpha, so that those readers show red, green and blue where they
//    belong. Dx10: 'DXT5', like the other channel-moving formats.
//  - The five other channel-moving DXT5 formats and FormatDxt5TwoChannel:
//    FourCC 'DXT5'. The blocks are ordinary DXT5 blocks; a standard reader
//    decodes the channels as stored (e.g. green in alpha), not as texcodec
//    moves them back.
//  - FormatSingleChannel: FourCC 'ATI1'. Dx10: DXGI_FORMAT_BC4_UNORM (80).
//    The blocks as they are.
//  - FormatTwoChannelRedFirst: FourCC 'ATI2'. Dx10: DXGI_FORMAT_BC5_UNORM
//    (83). The blocks as they are: red in bytes 0-7, green in bytes 8-15.
//  - FormatTwoChannelGreenFirst: stored as FormatTwoChannelRedFirst is, with
//    the two 8-byte halves of every block exchanged while writing, since
//    readers take the first half as red under either header.
//  - FormatBc7: DXGI_FORMAT_BC7_UNORM (98) in the DX10 header under either
//    choice, since no legacy FourCC for it is read widely. The blocks as
//    they are.
//
// The legacy FourCCs are the default because more readers open them: some
// have no decoder for the DX10 single-channel form and some decode the DX10
// one- and two-channel forms as something else without a word.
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
constexpr uint32_t kDxgiFormatBc7Unorm = 98;

// Which header the one- and two-channel formats and FormatDxt5RedInAlpha get:
// the legacy FourCCs most readers know, or the DX10 extension header. BC7
// always has the DX10 header.
enum class DdsHeader { Legacy, Dx10 };

struct DdsLayout {
    uint32_t fourCc = 0;        // MakeFourCc('D','X','1','0') when a DX10 header follows
    uint32_t dxgiFormat = 0;    // 0 without a DX10 header
    bool swapBlockHalves = false;  // exchange bytes 0-7 and 8-15 of every block
};

// The DDS form of a TextureFormat; false for the uncompressed formats and for
// values outside the table.
bool DdsLayoutFor(int32_t format, DdsLayout* layout, DdsHeader header = DdsHeader::Legacy);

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
