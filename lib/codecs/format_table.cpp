// The format table: one row per block format (format_row.h says what each
// field means). The DXT5-based formats that keep channels elsewhere are the
// DXT5 row's routines with the channel moves of the swizzle table below.
#include <cstddef>

#include "blocks/bc7_block.h"
#include "blocks/colour_block.h"
#include "blocks/tile_rows_avx2.h"
#include "blocks/tile_rows_ssse3.h"
#include "blocks/two_part_block.h"
#include "codecs/direct_decode.h"
#include "codecs/format_routines.h"
#include "codecs/format_row.h"

namespace texcodec {
namespace {

// The swizzle table. Each moves one colour channel into alpha (and empties
// one or two colour channels) before encoding, and back, with opaque alpha,
// after decoding; the source alpha is not stored. The two-channel DXT5
// format is the red-in-alpha-no-blue move with blue rebuilt on decoding.
constexpr ChannelMoves kRedInAlpha = {{kNoChannel, 1, 2, 0}, {3, 1, 2}};
constexpr ChannelMoves kGreenInAlpha = {{0, kNoChannel, 2, 1}, {0, 3, 2}};
constexpr ChannelMoves kGreenInAlphaBlueInGreen = {{0, 2, kNoChannel, 1}, {0, 3, 1}};
constexpr ChannelMoves kGreenInAlphaRedInGreen = {{kNoChannel, 0, 2, 1}, {1, 3, 2}};
constexpr ChannelMoves kBlueInAlpha = {{0, 1, kNoChannel, 2}, {0, 1, 3}};
constexpr ChannelMoves kRedInAlphaNoBlue = {{kNoChannel, 1, kNoChannel, 0}, {3, 1, kNoChannel}};
constexpr ChannelMoves kRedInAlphaRebuiltBlue = {{kNoChannel, 1, kNoChannel, 0}, {3, 1, kRebuiltBlue}};

constexpr DirectDecode kGeneralLoop = {nullptr, nullptr, nullptr};
constexpr ChannelMoveRoutines kNoMoves = {nullptr, nullptr, nullptr, nullptr};

// A row of the swizzle table: DXT5 blocks through the given moves. Every
// weight name addresses the encoded channel that carries its source channel
// (weightEntries), and the weight rescale runs as for DXT5.
constexpr FormatRow Dxt5WithMoves(CodecType type, ChannelMoveRoutines moves, DirectDecode direct,
                                  uint8_t red = 0, uint8_t green = 1, uint8_t blue = 2) {
    return {type, 16, EncodeDxt5Tile, EncodeDxt5TileFloat, DecodeDxt5Tile, DecodeDxt5TileFloat, moves, direct,
            {red, green, blue}, true, EncodeDxt5Run, NarrowedRun<EncodeDxt5Run>};
}

constexpr FormatRow kRows[] = {
    {CodecDxt1, 8, EncodeDxt1Tile, EncodeDxt1TileFloat, blocks::DecodeColourBlock, blocks::DecodeColourBlockFloat,
     kNoMoves,
     {DecodeDirectly<blocks::DecodeColourBlockInto>, blocks::DecodeColourTileRow, blocks::DecodeColourTileRowWide},
     {0, 1, 2}, true, EncodeDxt1Run, NarrowedRun<EncodeDxt1Run>},
    {CodecDxt3, 16, EncodeDxt3Tile, EncodeDxt3TileFloat, DecodeDxt3Tile, DecodeDxt3TileFloat, kNoMoves,
     {DecodeDirectly<blocks::DecodeDxt3BlockInto>, blocks::DecodeDxt3TileRow, blocks::DecodeDxt3TileRowWide},
     {0, 1, 2}, false, EncodeDxt3Run, EncodeDxt3RunFloat},
    {CodecDxt5, 16, EncodeDxt5Tile, EncodeDxt5TileFloat, DecodeDxt5Tile, DecodeDxt5TileFloat, kNoMoves,
     {DecodeDirectly<blocks::DecodeDxt5BlockInto>, blocks::DecodeDxt5TileRow, blocks::DecodeDxt5TileRowWide},
     {0, 1, 2}, true, EncodeDxt5Run, NarrowedRun<EncodeDxt5Run>},
    Dxt5WithMoves(CodecDxt5RedInAlpha, MovesOf<kRedInAlpha>(), kGeneralLoop),
    Dxt5WithMoves(CodecDxt5GreenInAlpha, MovesOf<kGreenInAlpha>(), kGeneralLoop),
    // "WeightG" is the blue weight, "WeightB" the green weight.
    Dxt5WithMoves(CodecDxt5GreenInAlphaBlueInGreen, MovesOf<kGreenInAlphaBlueInGreen>(), kGeneralLoop, 0, 2, 1),
    // "WeightR" is the green weight, "WeightG" the red weight.
    Dxt5WithMoves(CodecDxt5GreenInAlphaRedInGreen, MovesOf<kGreenInAlphaRedInGreen>(), kGeneralLoop, 1, 0, 2),
    Dxt5WithMoves(CodecDxt5BlueInAlpha, MovesOf<kBlueInAlpha>(), kGeneralLoop),
    Dxt5WithMoves(CodecDxt5RedInAlphaNoBlue, MovesOf<kRedInAlphaNoBlue>(), kGeneralLoop),
    {CodecSingleChannel, 8, EncodeSingleChannelTile, EncodeSingleChannelTileFloat, DecodeSingleChannelTile,
     DecodeSingleChannelTileFloat, kNoMoves, {DecodeDirectly<DecodeSingleChannelInto>, nullptr, nullptr}, {0, 1, 2},
     false, EncodeSingleChannelRun, NarrowedRun<EncodeSingleChannelRun>},
    {CodecTwoChannelGreenFirst, 16, EncodeTwoChannelTile<8>, EncodeTwoChannelTileFloat<8>, DecodeTwoChannelTile<8>,
     DecodeTwoChannelTileFloat<8>, kNoMoves,
     {DecodeDirectly<DecodeTwoChannelInto<8>>, blocks::RedAt<blocks::DecodeTwoChannelTileRow, 8>,
      blocks::RedAt<blocks::DecodeTwoChannelTileRowWide, 8>},
     {0, 1, 2}, false, EncodeTwoChannelRun<8>, NarrowedRun<EncodeTwoChannelRun<8>>},
    {CodecTwoChannelRedFirst, 16, EncodeTwoChannelTile<0>, EncodeTwoChannelTileFloat<0>, DecodeTwoChannelTile<0>,
     DecodeTwoChannelTileFloat<0>, kNoMoves,
     {DecodeDirectly<DecodeTwoChannelInto<0>>, blocks::RedAt<blocks::DecodeTwoChannelTileRow, 0>,
      blocks::RedAt<blocks::DecodeTwoChannelTileRowWide, 0>},
     {0, 1, 2}, false, EncodeTwoChannelRun<0>, NarrowedRun<EncodeTwoChannelRun<0>>},
    Dxt5WithMoves(CodecDxt5TwoChannel, MovesOf<kRedInAlphaRebuiltBlue>(),
                  {DecodeDirectly<DecodeDxt5TwoChannelInto>, blocks::DecodeDxt5TwoChannelTileRow,
                   blocks::DecodeDxt5TwoChannelTileRowWide}),
    {CodecBc7, 16, EncodeBc7Tile, EncodeBc7TileFloat, DecodeBc7Tile, DecodeBc7TileFloat, kNoMoves,
     {DecodeDirectly<DecodeBc7Into>, blocks::DecodeBc7TileRowBgra, blocks::DecodeBc7TileRowBgraWide}, {0, 1, 2},
     false, EncodeBc7Run, nullptr},
};

}  // namespace

const FormatRow* FindFormatRow(CodecType type) {
    for (const FormatRow& row : kRows)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace texcodec
