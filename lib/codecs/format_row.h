// The row that describes one block format to the codec: its block size, its
// block routines in 8-bit and float, the channel moves of the formats that
// store channels where another format stores others, the direct decoder into
// 8-bit images, and what its parameters mean. BlockCodec (block_codec.h) has
// one tile body per direction over any row; the rows themselves are in
// format_table.cpp, one per CodecType.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/tile_rows_ssse3.h"
#include "buffers/codec_buffer.h"
#include "codecs/codec.h"
#include "codecs/codec_type.h"
#include "core/search_width.h"

namespace texcodec {

// What an encoder is told besides the tile: the form of the default endpoint
// search, the search level and whether DXT1 keeps one-bit alpha. Every
// encoder takes the whole record, so that a setting chosen at the codec
// boundary for every format is one more field here and one more line in
// BlockCodec::Settings(), with no row changed.
//  searchWidth  the form of the default search; read at level 0 only (and by
//               the one-bit-alpha DXT1 block at level 0).
//  level        0 the format's default (for BC7 its level 2), 1 fastest to
//               4 best (TEXCODEC_LEVEL_*).
//  oneBitAlpha  DXT1 only: texels whose alpha is below 128 become the
//               transparent entry of the three-colour mode.
struct EncodeSettings {
    SearchWidth searchWidth;
    int32_t level;
    bool oneBitAlpha;
};

// The block routines. An 8-bit tile is 16 words 0xAARRGGBB, element 4r + c
// from row r, column c; a float tile is 16 x (R, G, B, A). An encoder writes
// every byte of the row's blockBytes; float encoders may change the tile (the
// colour encoder exchanges red and blue in place). A decoder writes the whole
// tile.
using EncodeTile8 = void (*)(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block);
using EncodeTileFloat = void (*)(const EncodeSettings& settings, float* pixels, uint8_t* block);
// A run of count whole tiles from an 8-bit source (tile t at tiles + 16 t) to
// count blocks, block t at blocks + t x blockBytes: the blocks the tile
// encoder gives tile by tile, with the lanes of the level searches filled by
// several tiles at once. Used at levels other than 0 only.
constexpr int kRunTiles = 64;  // the most tiles of a run
using EncodeRun8 = void (*)(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks);
// The same from float tiles (16 x 4 floats each), which the level searches
// narrow to bytes (blocks::LevelByte) before they search; the run may change
// the tiles.
using EncodeRunFloat = void (*)(const EncodeSettings& settings, float* tiles, int count, uint8_t* blocks);
using DecodeTile8 = void (*)(uint32_t* pixels, const uint8_t* block);
using DecodeTileFloat = void (*)(float* pixels, const uint8_t* block);

// Channel numbers in a move: R 0, G 1, B 2, A 3.
constexpr int8_t kNoChannel = -1;      // the channel is emptied (0)
constexpr int8_t kRebuiltBlue = -2;    // decoded only: blue rebuilt from the stored red and green (RebuiltBlue)

// Where each channel comes from on the way into the encoder and out of the
// decoder, for a format that reuses another format's routines with its
// channels elsewhere. The source's alpha channel is stored only when some
// encoded entry names 3; decoded alpha is always opaque.
struct ChannelMoves {
    int8_t encoded[4];  // source channel handed to the encoder as R, G, B, A
    int8_t decoded[3];  // decoded channel stored as R, G, B
};

// One ChannelMoves as the routines that apply it to a tile in place
// (MovesOf in format_routines.h makes them, each with its moves built in).
// All null for a row without moves.
struct ChannelMoveRoutines {
    void (*in)(uint32_t* pixels);
    void (*inFloat)(float* pixels);
    void (*out)(uint32_t* pixels);
    void (*outFloat)(float* pixels);
};

// Decoding into an 8-bit image straight from block memory (direct_decode.h):
// decode is DecodeDirectly instantiated with the format's tile decoder;
// shuffles and wide decode runs of whole tiles where the processor has byte
// shuffles or eight-lane integer operations (either may be null). The
// general tile loop gives the same pixels.
struct DirectDecode {
    CodecResult (*decode)(const CodecBuffer& source, CodecBuffer& destination, uint32_t threads,
                          blocks::DecodeTileRow run);
    blocks::DecodeTileRow shuffles;
    blocks::DecodeTileRow wide;
};

struct FormatRow {
    CodecType type;
    uint32_t blockBytes;  // 8 or 16, a multiple of 4
    EncodeTile8 encode;
    EncodeTileFloat encodeFloat;
    DecodeTile8 decode;
    DecodeTileFloat decodeFloat;
    // The moves around encode and decode, if any.
    ChannelMoveRoutines moves;
    // decode null: decoding into 8-bit images takes the general tile loop.
    DirectDecode direct;
    // The stored weight (0 red, 1 green, 2 blue) that "WeightR"/"WeightX",
    // "WeightG"/"WeightY" and "WeightB"/"WeightZ" address, in that order.
    uint8_t weightEntries[3];
    // Whether a compression with "UseAdaptiveWeighting" on rescales the
    // stored weights (BlockCodec::RescaleWeights).
    bool rescalesWeights;
    // Null: every tile goes through encode (encodeFloat) on its own.
    EncodeRun8 encodeRun;
    EncodeRunFloat encodeRunFloat;
};

// The row of a codec type, or null for a type without one (unknown,
// uncompressed, out of range).
const FormatRow* FindFormatRow(CodecType type);

}  // namespace texcodec
