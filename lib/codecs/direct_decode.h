// Decompression into 8-bit images without a buffer call per tile: each row of
// blocks is read straight from the block memory, interior tiles are decoded
// straight into the image rows and tiles cut by the image edge are decoded
// aside and clipped, as the buffers clip them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "blocks/tile_rows_avx2.h"
#include "blocks/tile_rows_ssse3.h"
#include "buffers/block_buffer.h"
#include "buffers/pixel_buffers.h"
#include "codecs/format_row.h"
#include "codecs/tile_loop.h"

namespace texcodec {

// True when both buffers are exactly the library's own block and 8-bit pixel
// classes, hold memory and the blocks are blockBytes long: only then does
// addressing their memory give what their operations would. A subclass may
// store or clip differently, so it keeps the general path.
inline bool CanDecodeDirectly(const CodecBuffer& source, const CodecBuffer& destination, uint32_t blockBytes) {
    return typeid(source) == typeid(BlockBuffer) && typeid(destination) == typeid(PixelBuffer8) &&
           source.GetData() != nullptr && destination.GetData() != nullptr &&
           static_cast<const BlockBuffer&>(source).GetBlockBytes() == blockBytes;
}

// The tile decoders: write the 16 pixel words of one block into four rows
// pitch bytes apart.
using DecodeTileInto = void (*)(uint8_t* rows, size_t pitch, const uint8_t* block);

// Rows of blocks are shared among threads like any tile loop. The tile
// decoder is a template argument so that it is inlined into the walk;
// decodeRun, when given, decodes each row's run of whole tiles in one call
// instead (tiles cut by the image edge always go to decodeTile).
template <DecodeTileInto decodeTile>
CodecResult DecodeDirectly(const CodecBuffer& source, CodecBuffer& destination, uint32_t threads,
                           blocks::DecodeTileRow decodeRun = nullptr) {
    struct Image {
        uint32_t width, height;
        uint8_t* pixels;
        size_t pitch;
        const uint8_t* blocks;
        size_t blockPitch, blockBytes;
    };
    const Image image = {destination.GetWidth(), destination.GetHeight(), destination.GetData(),
                         destination.GetPitch(), source.GetData(), source.GetPitch(),
                         static_cast<const BlockBuffer&>(source).GetBlockBytes()};
    return ForEachTileRow(source, destination, threads, nullptr, 0, 0, [image, decodeRun](uint32_t row) {
        // Copied out of the capture: every byte stored below could alias it.
        const uint32_t width = image.width, y = 4 * row;
        const uint32_t rows = image.height - y < 4 ? image.height - y : 4;
        const size_t pitch = image.pitch, blockBytes = image.blockBytes;
        const uint8_t* block = image.blocks + row * image.blockPitch;
        uint8_t* out = image.pixels + y * pitch;
        uint32_t column = 0;
        if (rows == 4 && decodeRun != nullptr) {
            decodeRun(out, pitch, block, width / 4);
            column = width / 4;
            block += column * blockBytes;
        } else if (rows == 4) {
            for (; column < width / 4; ++column, block += blockBytes) decodeTile(out + 16 * column, pitch, block);
        }
        for (; column < (width + 3) / 4; ++column, block += blockBytes) {
            uint8_t tile[64];
            decodeTile(tile, 16, block);
            const uint32_t columns = width - 4 * column < 4 ? width - 4 * column : 4;
            for (uint32_t r = 0; r < rows; ++r) std::memcpy(out + r * pitch + 16 * column, tile + 16 * r, 4 * columns);
        }
    });
}

// The run decoder of a direct-decode row that this processor runs best: the
// eight-lane one where the processor has eight-lane integer operations, else
// the byte-shuffle one where it has byte shuffles, else none.
inline blocks::DecodeTileRow ChooseRunDecoder(const DirectDecode& direct) {
    static const bool wide = blocks::HasWideLanes();
    static const bool shuffles = blocks::HasByteShuffles();
    if (wide && direct.wide != nullptr) return direct.wide;
    return shuffles ? direct.shuffles : nullptr;
}

}  // namespace texcodec
