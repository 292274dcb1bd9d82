// The row routines of format_routines.h.
#include "codecs/format_routines.h"

#include <array>
#include <cmath>

#include "blocks/bc7_block.h"
#include "blocks/block_bytes.h"
#include "blocks/level_blocks.h"
#include "blocks/two_part_block.h"
#include "buffers/sample_conversion.h"
#include "core/float_environment.h"

namespace texcodec {
namespace {

// The searches always get a whole tile.
constexpr int kTilePixels = 16;

// An interpolated half: the default search at level 0, else the level search.
void EncodeAlphaHalf(const EncodeSettings& settings, const uint8_t* values, uint8_t* half) {
    // The level searches take no search form, so settings.searchWidth matters only at level 0.
    if (settings.level != 0) return blocks::CompressAlphaBlockLevel(values, half, settings.level);
    blocks::CompressAlphaBlock(values, half, blocks::kAlphaTileValues, blocks::kAlphaPrecisionBits,
                               blocks::kAlphaExtraBits, blocks::kAlphaUsePrecision, settings.searchWidth);
}

void EncodeAlphaHalfFloat(const EncodeSettings& settings, const float* values, uint8_t* half) {
    if (settings.level != 0) return blocks::CompressAlphaBlockLevelFloat(values, half, settings.level);
    blocks::CompressAlphaBlockFloat(values, half, blocks::kAlphaTileValues, blocks::kAlphaPrecisionBits,
                                    blocks::kAlphaExtraBits, blocks::kAlphaUsePrecision, settings.searchWidth);
}

// Channel c of 16 words (shift 16 red, 8 green) or of a float tile (0 red, 1 green).
void ChannelOf(const uint32_t* pixels, uint32_t shift, uint8_t* values) {
    // The cast keeps the low 8 bits and so drops the channels above: 0x80402010 shifted by 16 is
    // 0x8040, which leaves 0x40, the red byte.
    for (int k = 0; k < 16; ++k) values[k] = static_cast<uint8_t>(pixels[k] >> shift);
}

// A pixel takes four floats, so the channel of pixel k is at 4 * k + channel.
void ChannelOfFloat(const float* pixels, int channel, float* values) {
    for (int k = 0; k < 16; ++k) values[k] = pixels[4 * k + channel];
}

// A colour block or half: the default search at level 0, else the level
// search; threeColour for DXT1, which may take the three-colour palette.
void EncodeColour(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block, bool threeColour) {
    if (settings.level != 0) return blocks::CompressColourBlockLevel(pixels, block, settings.level, threeColour);
    blocks::CompressColourBlock(pixels, block, kTilePixels, settings.searchWidth, threeColour ? 1 : 0);
}

// The float twin; the default search exchanges red and blue of the tile in
// place, the level searches leave it as it is.
void EncodeColourFloat(const EncodeSettings& settings, float* pixels, uint8_t* block, bool threeColour) {
    if (settings.level != 0) return blocks::CompressColourBlockLevelFloat(pixels, block, settings.level, threeColour);
    blocks::CompressColourBlockFloat(pixels, block, kTilePixels, settings.searchWidth, threeColour ? 1 : 0);
}

// BC7's level 0 is its own default level.
int Bc7Level(const EncodeSettings& settings) { return settings.level == 0 ? kBc7DefaultLevel : settings.level; }

}  // namespace

// One-bit alpha is tested before the level, and its encoder receives both level and search form,
// so it covers level 0 and the level searches alike.
void EncodeDxt1Tile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block) {
    if (settings.oneBitAlpha) return blocks::CompressPunchThroughBlock(pixels, block, settings.level, settings.searchWidth);
    EncodeColour(settings, pixels, block, true);
}

// The tile may come back with red and blue exchanged, so callers should not use it again as source
// pixels.
void EncodeDxt1TileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block) {
    if (settings.oneBitAlpha)
        return blocks::CompressPunchThroughBlockFloat(pixels, block, settings.level, settings.searchWidth);
    EncodeColourFloat(settings, pixels, block, true);
}

// Writes 16 bytes: explicit alpha in bytes 0 to 7, colour in bytes 8 to 15. The colour half is
// limited to four-colour blocks, since alpha has its own half.
void EncodeDxt3Tile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block) {
    uint8_t alpha[16];
    blocks::ExtractAlpha(pixels, alpha);
    blocks::EncodeExplicitAlpha(alpha, block);
    EncodeColour(settings, pixels, block + 8, false);
}

void EncodeDxt3TileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block) {
    float alpha[16];
    // Alpha is copied out before the colour encoder gets the tile, which it may modify.
    blocks::ExtractAlphaFloat(pixels, alpha);
    blocks::EncodeExplicitAlphaFloat(alpha, block);
    EncodeColourFloat(settings, pixels, block + 8, false);
}

// The level applies to both halves here, whereas in DXT3 it affects only the colour half.
void EncodeDxt5Tile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block) {
    uint8_t alpha[16];
    blocks::ExtractAlpha(pixels, alpha);
    EncodeAlphaHalf(settings, alpha, block);
    EncodeColour(settings, pixels, block + 8, false);
}

void EncodeDxt5TileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block) {
    float alpha[16];
    blocks::ExtractAlphaFloat(pixels, alpha);
    EncodeAlphaHalfFloat(settings, alpha, block);
    EncodeColourFloat(settings, pixels, block + 8, false);
}

void DecodeDxt3Tile(uint32_t* pixels, const uint8_t* block) {
    uint8_t alpha[16];
    blocks::DecodeExplicitAlpha(alpha, block);
    blocks::DecodeColourBlock(pixels, block + 8);
    // Must follow the colour decoder, which writes whole words; done earlier, the alpha would be
    // overwritten.
    blocks::ReplaceAlpha(pixels, alpha);
}

void DecodeDxt3TileFloat(float* pixels, const uint8_t* block) {
    float alpha[16];
    blocks::DecodeExplicitAlphaFloat(alpha, block);
    blocks::DecodeColourBlockFloat(pixels, block + 8);
    blocks::ReplaceAlphaFloat(pixels, alpha);
}

// The same steps as for DXT3, with the first 8 bytes read as an interpolated alpha block.
void DecodeDxt5Tile(uint32_t* pixels, const uint8_t* block) {
    uint8_t alpha[16];
    blocks::DecodeInterpolatedAlpha(alpha, block);
    blocks::DecodeColourBlock(pixels, block + 8);
    blocks::ReplaceAlpha(pixels, alpha);
}

void DecodeDxt5TileFloat(float* pixels, const uint8_t* block) {
    float alpha[16];
    blocks::DecodeInterpolatedAlphaFloat(alpha, block);
    blocks::DecodeColourBlockFloat(pixels, block + 8);
    blocks::ReplaceAlphaFloat(pixels, alpha);
}

// Only red is stored; the green, blue and alpha of the source have no influence on the 8-byte
// block.
void EncodeSingleChannelTile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block) {
    uint8_t red[16];
    ChannelOf(pixels, 16, red);
    EncodeAlphaHalf(settings, red, block);
}

void EncodeSingleChannelTileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block) {
    float red[16];
    ChannelOfFloat(pixels, 0, red);
    EncodeAlphaHalfFloat(settings, red, block);
}

void DecodeSingleChannelTile(uint32_t* pixels, const uint8_t* block) {
    uint8_t values[16];
    blocks::DecodeInterpolatedAlpha(values, block);
    // The multiplication copies the byte into all four positions, alpha included: 0x7F becomes
    // 0x7F7F7F7F. No carry can occur, as each byte product is at most 0xFF.
    for (int k = 0; k < 16; ++k) pixels[k] = values[k] * 0x01010101u;
}

void DecodeSingleChannelTileFloat(float* pixels, const uint8_t* block) {
    float values[16];
    blocks::DecodeInterpolatedAlphaFloat(values, block);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 4; ++c) pixels[4 * k + c] = values[k];
}

// kRedOffset is the byte position of the red half and must be 0 or 8; green takes the other half
// at 8 - kRedOffset. With 0 red comes first, with 8 green does.
template <uint32_t kRedOffset>
void EncodeTwoChannelTile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block) {
    uint8_t values[16];
    ChannelOf(pixels, 16, values);
    EncodeAlphaHalf(settings, values, block + kRedOffset);
    // Reuses the array that held red, so the red half has to be encoded before this line.
    ChannelOf(pixels, 8, values);
    EncodeAlphaHalf(settings, values, block + (8 - kRedOffset));
}

template <uint32_t kRedOffset>
void EncodeTwoChannelTileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block) {
    float values[16];
    ChannelOfFloat(pixels, 0, values);
    EncodeAlphaHalfFloat(settings, values, block + kRedOffset);
    ChannelOfFloat(pixels, 1, values);
    EncodeAlphaHalfFloat(settings, values, block + (8 - kRedOffset));
}

template <uint32_t kRedOffset>
void DecodeTwoChannelTile(uint32_t* pixels, const uint8_t* block) {
    uint8_t red[16], green[16];
    blocks::DecodeInterpolatedAlpha(red, block + kRedOffset);
    blocks::DecodeInterpolatedAlpha(green, block + (8 - kRedOffset));
    // The table spares a square root for each pixel; its first use in the program fills it.
    const uint8_t* blue = RebuiltBlueTable();
    for (int k = 0; k < 16; ++k) {
        // Red forms the high byte, matching the order in which the table was filled. Red 0x12 and
        // green 0x34 give pair 0x1234 and the word 0x001234BB, where BB is the blue looked up;
        // alpha comes out as 0.
        const uint32_t pair = uint32_t{red[k]} << 8 | green[k];
        pixels[k] = pair << 8 | blue[pair];
    }
}

template <uint32_t kRedOffset>
void DecodeTwoChannelTileFloat(float* pixels, const uint8_t* block) {
    float red[16], green[16];
    blocks::DecodeInterpolatedAlphaFloat(red, block + kRedOffset);
    blocks::DecodeInterpolatedAlphaFloat(green, block + (8 - kRedOffset));
    for (int k = 0; k < 16; ++k) {
        pixels[4 * k] = red[k];
        pixels[4 * k + 1] = green[k];
        // Computed directly, because float channels are not limited to the 256 values the table is
        // indexed by.
        pixels[4 * k + 2] = RebuiltBlueFloat(red[k], green[k]);
        // Alpha is 0, the same as in the 8-bit variant.
        pixels[4 * k + 3] = 0.0f;
    }
}

void EncodeDxt1Run(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks) {
    // One-bit alpha and level 0 have no batch routine here and go tile by tile. A tile is 16 words
    // and its block 8 bytes.
    if (settings.oneBitAlpha || settings.level == 0) {
        for (int t = 0; t < count; ++t) EncodeDxt1Tile(settings, tiles + 16 * t, blocks + 8 * t);
        return;
    }
    // The 8 is the distance in bytes between blocks, which lie back to back in DXT1.
    blocks::CompressColourBlocksLevel(tiles, count, blocks, 8, settings.level, true, false);
}

// At a nonzero level the alpha halves of the whole run are written first and the colour halves
// follow in one batch.
void EncodeDxt3Run(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks) {
    if (settings.level == 0) {
        for (int t = 0; t < count; ++t) EncodeDxt3Tile(settings, tiles + 16 * t, blocks + 16 * t);
        return;
    }
    for (int t = 0; t < count; ++t) {
        uint8_t alpha[16];
        blocks::ExtractAlpha(tiles + 16 * t, alpha);
        blocks::EncodeExplicitAlpha(alpha, blocks + 16 * t);
    }
    // Starts at the first colour half and steps 16 bytes, so it leaves the alpha halves alone:
    // tile 2 has its alpha at byte 32 and its colour at byte 40.
    blocks::CompressColourBlocksLevel(tiles, count, blocks + 8, 16, settings.level, false, false);
}

void EncodeDxt5Run(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks) {
    // Runs longer than kRunTiles are also encoded tile by tile, through the same per-tile routine
    // that level 0 uses.
    if (settings.level == 0 || count > kRunTiles) {
        for (int t = 0; t < count; ++t) EncodeDxt5Tile(settings, tiles + 16 * t, blocks + 16 * t);
        return;
    }
    // The 24 is the shift that brings alpha to the low byte. Each result fills the first 8 bytes
    // of a 16-byte block.
    blocks::CompressChannelBlocksLevel(tiles, count, 24, blocks, 16, settings.level);
    blocks::CompressColourBlocksLevel(tiles, count, blocks + 8, 16, settings.level, false, false);
}

void EncodeSingleChannelRun(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks) {
    if (settings.level == 0 || count > kRunTiles) {
        for (int t = 0; t < count; ++t) EncodeSingleChannelTile(settings, tiles + 16 * t, blocks + 8 * t);
        return;
    }
    // Shift 16 selects red, and the 8-byte blocks are packed without gaps.
    blocks::CompressChannelBlocksLevel(tiles, count, 16, blocks, 8, settings.level);
}

template <uint32_t kRedOffset>
void EncodeTwoChannelRun(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks) {
    if (settings.level == 0 || count > kRunTiles) {
        for (int t = 0; t < count; ++t) EncodeTwoChannelTile<kRedOffset>(settings, tiles + 16 * t, blocks + 16 * t);
        return;
    }
    // The two passes interleave. With kRedOffset 0, red lands at bytes 0, 16, 32 and green at 8,
    // 24, 40; with 8 the positions trade places.
    blocks::CompressChannelBlocksLevel(tiles, count, 16, blocks + kRedOffset, 16, settings.level);
    blocks::CompressChannelBlocksLevel(tiles, count, 8, blocks + (8 - kRedOffset), 16, settings.level);
}

// Packs float pixels into words 0xAARRGGBB, 64 floats in and 16 words out for each tile. The words
// array must have room for 16 * count entries.
void NarrowToWords(const float* tiles, int count, uint32_t* words) {
    for (int i = 0; i < 16 * count; ++i) {
        const float* p = tiles + 4 * i;
        words[i] = static_cast<uint32_t>(blocks::LevelByte(p[3])) << 24 |
                   static_cast<uint32_t>(blocks::LevelByte(p[0])) << 16 |
                   static_cast<uint32_t>(blocks::LevelByte(p[1])) << 8 | blocks::LevelByte(p[2]);
    }
}

void EncodeDxt3RunFloat(const EncodeSettings& settings, float* tiles, int count, uint8_t* blocks) {
    // The count test also protects the fixed array below, which has room for kRunTiles tiles and
    // no more.
    if (settings.level == 0 || count > kRunTiles) {
        for (int t = 0; t < count; ++t) EncodeDxt3TileFloat(settings, tiles + 64 * t, blocks + 16 * t);
        return;
    }
    for (int t = 0; t < count; ++t) {
        float alpha[16];
        blocks::ExtractAlphaFloat(tiles + 64 * t, alpha);
        // Alpha is encoded from the float values themselves; only the colours go through the
        // narrowing to 8 bits.
        blocks::EncodeExplicitAlphaFloat(alpha, blocks + 16 * t);
    }
    // The narrowed copy feeds the batch search, so on this path the caller's tiles keep their red
    // and blue in place.
    uint32_t words[16 * kRunTiles];
    NarrowToWords(tiles, count, words);
    blocks::CompressColourBlocksLevel(words, count, blocks + 8, 16, settings.level, false, false);
}

// The template bodies are in this source file, so other files can link only against the offsets
// instantiated here, 0 and 8.
template void EncodeTwoChannelRun<0>(const EncodeSettings&, const uint32_t*, int, uint8_t*);
template void EncodeTwoChannelRun<8>(const EncodeSettings&, const uint32_t*, int, uint8_t*);

namespace {

// 16 words 0xAARRGGBB as 16 x (R, G, B, A) bytes: each word with red and
// blue exchanged, stored as the library stores words (little-endian hosts).
inline void WordsToRgba(const uint32_t* pixels, uint8_t* rgba) {
    uint32_t words[16];
    for (int k = 0; k < 16; ++k) {
        const uint32_t word = pixels[k];
        // The mask keeps alpha and green where they are, while red and blue trade places:
        // 0x80112233 becomes 0x80332211, stored low byte first as 11 22 33 80, which is R, G, B,
        // A.
        const uint32_t swapped = (word & 0xFF00FF00u) | (word >> 16 & 0xFFu) | (word & 0xFFu) << 16;
        words[k] = swapped;
    }
    for (int k = 0; k < 16; ++k) blocks::StoreWord(rgba + 4 * k, words[k]);
}

}  // namespace

void EncodeBc7Tile(const EncodeSettings& settings, const uint32_t* pixels, uint8_t* block) {
    uint8_t rgba[64];
    WordsToRgba(pixels, rgba);
    blocks::CompressBc7Block(rgba, Bc7Level(settings), block);
}

void EncodeBc7Run(const EncodeSettings& settings, const uint32_t* tiles, int count, uint8_t* blocks) {
    // Settings do not change during a run, so the level is resolved once for all tiles.
    const int level = Bc7Level(settings);
    for (int t = 0; t < count; ++t) {
        uint8_t rgba[64];
        WordsToRgba(tiles + 16 * t, rgba);
        blocks::CompressBc7Block(rgba, level, blocks + 16 * t);
    }
}

void EncodeBc7TileFloat(const EncodeSettings& settings, float* pixels, uint8_t* block) {
    uint8_t rgba[64];
    // Float tiles are already in R, G, B, A order, so the 64 values convert one to one with no
    // exchange. The tile itself is only read.
    for (int i = 0; i < 64; ++i) rgba[i] = blocks::LevelByte(pixels[i]);
    blocks::CompressBc7Block(rgba, Bc7Level(settings), block);
}

void DecodeBc7Tile(uint32_t* pixels, const uint8_t* block) {
    uint8_t bgra[64];
    blocks::DecodeBc7BlockBgra(block, bgra);
    // The bytes B, G, R, A loaded with the lowest byte first form 0xAARRGGBB, so no exchange is
    // needed as it is when encoding.
    for (int k = 0; k < 16; ++k) pixels[k] = blocks::LoadU32(bgra + 4 * k);
}

void DecodeBc7TileFloat(float* pixels, const uint8_t* block) {
    uint8_t rgba[64];
    blocks::DecodeBc7Block(block, rgba);
    // Scales the decoded bytes to the float range; the order R, G, B, A already matches the tile.
    for (int i = 0; i < 64; ++i) pixels[i] = static_cast<float>(rgba[i]) * kInv255;
}

template void EncodeTwoChannelTile<0>(const EncodeSettings&, const uint32_t*, uint8_t*);
template void EncodeTwoChannelTile<8>(const EncodeSettings&, const uint32_t*, uint8_t*);
template void EncodeTwoChannelTileFloat<0>(const EncodeSettings&, float*, uint8_t*);
template void EncodeTwoChannelTileFloat<8>(const EncodeSettings&, float*, uint8_t*);
template void DecodeTwoChannelTile<0>(uint32_t*, const uint8_t*);
template void DecodeTwoChannelTile<8>(uint32_t*, const uint8_t*);
template void DecodeTwoChannelTileFloat<0>(float*, const uint8_t*);
template void DecodeTwoChannelTileFloat<8>(float*, const uint8_t*);

// Treats red and green as x and y of a unit vector, mapped from 0..255 to -1..1, and derives the
// third component z. Blue is 128 + 127 * z, truncated. With kInv255 as 1/255, red and green of 128
// give z just under 1 and a blue of 254.
uint8_t RebuiltBlue(uint8_t red, uint8_t green) {
    const double x = 2.0 * (red * static_cast<double>(kInv255)) - 1.0;
    const double y = 2.0 * (green * static_cast<double>(kInv255)) - 1.0;
    double d = x * x + y * y;
    // Pairs outside the unit circle would put a negative number under the root. Limiting d to 1
    // makes z 0 and blue 128, the lowest value this function returns.
    if (d >= 1.0) d = 1.0;
    return static_cast<uint8_t>(TruncateToInt(128.0 + 127.0 * std::sqrt(1.0 - d)));
}

// The float form of the same reconstruction, with channels in 0..1 and z mapped back to 0.5..1.
// Red and green of 0.5 give x = y = 0 and a blue of 1.
float RebuiltBlueFloat(float red, float green) {
    const double x = 2.0 * static_cast<double>(red) - 1.0;
    const double y = 2.0 * static_cast<double>(green) - 1.0;
    double d = x * x + y * y;
    // Written as a negated test so that a NaN from the input also ends up as 1, which yields a
    // blue of 0.5.
    if (!(d < 1.0)) d = 1.0;
    return static_cast<float>((std::sqrt(1.0 - d) + 1.0) * 0.5);
}

// Returns blue for every red and green byte pair, indexed by red * 256 + green. The array is
// static, so the pointer stays valid after the call.
const uint8_t* RebuiltBlueTable() {
    // C++ initialises a local static once, even when several threads arrive together; the others
    // wait until the table is complete.
    static const std::array<uint8_t, 65536> table = [] {
        // Constructed before the loop and alive until the lambda returns, so it covers each
        // RebuiltBlue call of the fill.
        const ScopedFloatEnvironment environment;
        std::array<uint8_t, 65536> blue{};
        // The counter is 32 bits wide because a 16-bit one could never reach 65536 and the loop
        // would not end. The high byte is red and the low byte green; DecodeTwoChannelTile builds
        // its index the same way, so both must change together.
        for (uint32_t pair = 0; pair < 65536; ++pair)
            blue[pair] = RebuiltBlue(static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair));
        return blue;
    }();
    return table.data();
}

}  // namespace texcodec
