// The DDS writer (legacy FourCC or DX10 header) and the KTX2 writer (header,
// level index, data format descriptor, key/value data, levels smallest
// first, optionally each compressed with Zstandard).
#include "containers.h"

#include <zstd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "container_formats.h"

namespace texcodec::assets {
namespace {

// Lays out DDS and KTX2 files as byte vectors. BuildDds settles which header form can express the
// options, then appends the header and the levels from largest to smallest. BuildKtx2 prepares the
// level data first, then writes header, level index, descriptor and key/value data, and fills in
// the index while appending levels from smallest to largest. Both take their format numbers from
// the ContainerFormat row, pass blocks through AppendBlocks, and write integers byte by byte in
// little-endian order whatever the host. They rely on the caller having checked the levels and
// options.
void Put32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}
void Put64(std::vector<uint8_t>* out, uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}
// Overwrites 8 bytes already in the vector, so the space must have been reserved beforehand; it
// does not grow the vector.
void Set64(std::vector<uint8_t>* out, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A level's blocks as a reader expects them (halves exchanged where the row says).
void AppendBlocks(const ContainerFormat& row, const Texture& level, std::vector<uint8_t>* out) {
    const uint32_t bytes = CalculateBufferSize(&level);
    if (!row.swapHalves) {
        out->insert(out->end(), level.data, level.data + bytes);
        return;
    }
    // Works in whole 16-byte blocks, so swapHalves may be set only on rows whose blockBytes is 16.
    for (uint32_t block = 0; block < bytes; block += 16) {
        out->insert(out->end(), level.data + block + 8, level.data + block + 16);
        out->insert(out->end(), level.data + block, level.data + block + 8);
    }
}

constexpr uint32_t kDdsFlags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000;  // caps, height, width, pixel format, linear size
constexpr uint32_t kDdsFlagMipmapCount = 0x20000;
constexpr uint32_t kDdsPixelFormatFourCc = 0x4;
constexpr uint32_t kDdsCapsTexture = 0x1000, kDdsCapsComplexMipmap = 0x8 | 0x400000;
constexpr uint32_t kDdsAlphaModePremultiplied = 2;

void AppendKeyValue(std::vector<uint8_t>* out, const std::string& key, const std::string& value) {
    // The length covers the key, the value and their two terminators, but neither itself nor the
    // padding. "KTXorientation" with "rd" gives 14 + 1 + 2 + 1 = 18; with the length word that is
    // 22 bytes, padded to 24. Padding goes by the vector's size, so the vector must start empty or
    // at a multiple of 4.
    const uint32_t length = static_cast<uint32_t>(key.size() + 1 + value.size() + 1);
    Put32(out, length);
    out->insert(out->end(), key.begin(), key.end());
    out->push_back(0);
    out->insert(out->end(), value.begin(), value.end());
    out->push_back(0);
    while (out->size() % 4 != 0) out->push_back(0);
}

}  // namespace

int32_t BuildDds(const Texture* levels, uint32_t count, const ContainerOptions& options, std::vector<uint8_t>* out) {
    const ContainerFormat* row = ContainerFormatOf(levels[0].format);
    if (row == nullptr) return AssetsNoContainerForm;
    const bool srgb = options.srgb != 0, premultiplied = options.premultiplied != 0;
    // Refuses rather than dropping a request the format cannot express, so a caller is not handed
    // a file that lost its sRGB or alpha flag.
    if ((srgb && row->dxgiSrgb == 0) || (premultiplied && !row->hasAlpha)) return AssetsNoContainerForm;
    uint32_t fourCc = row->fourCc;
    uint32_t dxgi = 0;
    uint32_t alphaMode = 0;
    // This row has neither an sRGB form nor hasAlpha, so the branches below cannot replace the
    // RXGB code.
    if (levels[0].format == FormatDxt5RedInAlpha && options.ddsHeader == DdsRxgb) fourCc = FourCc('R', 'X', 'G', 'B');
    // Premultiplied alpha fits a legacy header only through its own FourCC. DXT5 becomes DXT4
    // here, while DXT1 has no such code and falls through to the DX10 header with an alpha mode.
    // DXT5 with both sRGB and premultiplied also goes there, as DXGI 78 with mode 2.
    if (premultiplied && !srgb && row->fourCcPremultiplied != 0 && options.ddsHeader != DdsDx10) {
        fourCc = row->fourCcPremultiplied;
    } else if (srgb || premultiplied || fourCc == 0 ||
               (options.ddsHeader == DdsDx10 && (row->model == kModelBc4 || row->model == kModelBc5))) {
        dxgi = srgb ? row->dxgiSrgb : row->dxgiUnorm;
        alphaMode = premultiplied ? kDdsAlphaModePremultiplied : 0;
        fourCc = FourCc('D', 'X', '1', '0');
    }
    const bool mipmaps = count > 1;
    // From here the order of the writes is the file layout. The header is 4 + 124 = 128 bytes, and
    // the DX10 part adds 20, so level 0 starts at 128 or 148.
    out->clear();
    Put32(out, FourCc('D', 'D', 'S', ' '));
    Put32(out, 124);
    Put32(out, kDdsFlags | (mipmaps ? kDdsFlagMipmapCount : 0));
    Put32(out, levels[0].height);
    Put32(out, levels[0].width);
    Put32(out, CalculateBufferSize(&levels[0]));  // linear size of the top level
    Put32(out, 0);                                // depth
    Put32(out, count);
    for (int i = 0; i < 11; ++i) Put32(out, 0);  // reserved
    Put32(out, 32);
    Put32(out, kDdsPixelFormatFourCc);
    Put32(out, fourCc);
    for (int i = 0; i < 5; ++i) Put32(out, 0);  // bit count and masks
    Put32(out, kDdsCapsTexture | (mipmaps ? kDdsCapsComplexMipmap : 0));
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // caps 2 to 4, reserved
    // dxgi is nonzero exactly when the FourCC above is DX10, so the extra header and its
    // announcement go together.
    if (dxgi != 0) {
        Put32(out, dxgi);
        Put32(out, 3);  // 2D
        Put32(out, 0);  // not a cube map
        Put32(out, 1);  // one element
        Put32(out, alphaMode);
    }
    // DDS stores no level offsets. A reader works them out from the dimensions, so the levels must
    // follow one another from the largest down without padding.
    for (uint32_t i = 0; i < count; ++i) AppendBlocks(*row, levels[i], out);
    return AssetsOk;
}

int32_t BuildKtx2(const Texture* levels, uint32_t count, const ContainerOptions& options, std::vector<uint8_t>* out) {
    const ContainerFormat* row = ContainerFormatOf(levels[0].format);
    if (row == nullptr) return AssetsNoContainerForm;
    const bool srgb = options.srgb != 0, premultiplied = options.premultiplied != 0;
    if ((srgb && row->vkSrgb == 0) || (premultiplied && !row->hasAlpha)) return AssetsNoContainerForm;
    const bool zstd = options.zstdLevel != 0;

    // Level data first: sizes decide the offsets.
    std::vector<std::vector<uint8_t>> data(count);
    // The level index needs the uncompressed length as well, and raw is gone or moved by then.
    std::vector<uint64_t> rawLength(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> raw;
        AppendBlocks(*row, levels[i], &raw);
        rawLength[i] = raw.size();
        if (!zstd) {
            data[i] = std::move(raw);
            continue;
        }
        // ZSTD_compressBound gives the worst-case size, so the output buffer cannot be what makes
        // compression fail; the vector is cut to the real size afterwards.
        std::vector<uint8_t> packed(ZSTD_compressBound(raw.size()));
        const size_t size = ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), options.zstdLevel);
        if (ZSTD_isError(size)) return AssetsCompressionFailed;
        packed.resize(size);
        data[i] = std::move(packed);
    }

    const std::vector<uint32_t> dfd = DataFormatDescriptor(row->model, row->blockBytes, srgb, premultiplied);
    std::vector<uint8_t> kvd;
    // KTX2 wants the keys sorted, so a new entry has to go in at its place in the order and not
    // simply at the end.
    AppendKeyValue(&kvd, "KTXorientation", "rd");
    if (row->swizzle != nullptr) AppendKeyValue(&kvd, "KTXswizzle", row->swizzle);
    AppendKeyValue(&kvd, "KTXwriter", std::string("texcodec_assets ") + TEXCODEC_ASSETS_VERSION);
    if (zstd) AppendKeyValue(&kvd, "KTXwriterScParams", "--zstd " + std::to_string(options.zstdLevel));

    // The fixed part is 80 bytes and an index entry takes 24. With 3 levels the descriptor starts
    // at 152, and a 60-byte BC3 descriptor puts the key/value data at 212. These offsets are
    // written before the data, so the appends below must keep the same order and sizes.
    const uint64_t dfdOffset = 80 + 24 * static_cast<uint64_t>(count);
    const uint64_t kvdOffset = dfdOffset + 4 * dfd.size();
    const uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    out->assign(identifier, identifier + 12);
    Put32(out, srgb ? row->vkSrgb : row->vkUnorm);
    Put32(out, 1);  // typeSize
    Put32(out, levels[0].width);
    Put32(out, levels[0].height);
    Put32(out, 0);  // depth
    Put32(out, 0);  // layers
    Put32(out, 1);  // faces
    Put32(out, count);
    Put32(out, zstd ? 2 : 0);
    Put32(out, static_cast<uint32_t>(dfdOffset));
    Put32(out, static_cast<uint32_t>(4 * dfd.size()));
    Put32(out, static_cast<uint32_t>(kvdOffset));
    Put32(out, static_cast<uint32_t>(kvd.size()));
    Put64(out, 0);  // no supercompression global data
    Put64(out, 0);
    const size_t index = out->size();
    // Reserves the index as zeros; its entries can be filled only once the level positions are
    // known.
    out->resize(index + 24 * static_cast<size_t>(count), 0);
    for (uint32_t word : dfd) Put32(out, word);
    out->insert(out->end(), kvd.begin(), kvd.end());
    // Smallest level first; uncompressed levels start on a multiple of the block size.
    for (uint32_t i = count; i-- > 0;) {
        if (!zstd)
            while (out->size() % row->blockBytes != 0) out->push_back(0);
        // Index entries stay in level order, with level 0 first, although the data is appended in
        // reverse. An entry holds offset, stored length and uncompressed length, and the offset
        // must be taken after any padding.
        Set64(out, index + 24 * static_cast<size_t>(i), out->size());
        Set64(out, index + 24 * static_cast<size_t>(i) + 8, data[i].size());
        Set64(out, index + 24 * static_cast<size_t>(i) + 16, rawLength[i]);
        out->insert(out->end(), data[i].begin(), data[i].end());
    }
    return AssetsOk;
}

}  // namespace texcodec::assets
