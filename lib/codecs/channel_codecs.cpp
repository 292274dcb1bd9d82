/*
 * Packs red, or red and green, into interpolated 8-byte halves and unpacks them again, rebuilding
 * blue from the other two where the format stores two channels. Compress picks 8-bit or float
 * samples once from the source type, then a per-tile lambda gathers a channel, encodes it and
 * writes the raw block. Decompress has two routes: a direct one through the tile functions in the
 * unnamed namespace, taken when the object is exactly the class itself and the buffers allow it,
 * and a general one through buffer calls and the class's own block routines. Both routes must give
 * the same pixels, so a change to one channel layout or to the blue formula has to be made in
 * both.
 */
#include "codecs/channel_codecs.h"

#include <array>
#include <cmath>
#include <typeinfo>

#include "blocks/alpha_block.h"
#include "blocks/block_bytes.h"
#include "blocks/colour_block.h"
#include "buffers/buffer_factory.h"
#include "buffers/sample_conversion.h"
#include "codecs/direct_decode.h"
#include "core/float_environment.h"

namespace texcodec {
namespace {

// Maps both bytes to -1..1, takes the length left over for the third component and scales it to a
// byte. Pairs on or outside the unit circle are clamped to d = 1, which keeps the square root real
// and gives 128. No byte maps to exactly 0, so the largest result is 254: red = green = 128 gives
// x = y = 0.0039, a root just under 1 and 254.998, truncated to 254.
uint8_t RebuildBlue(uint8_t red, uint8_t green) {
    const double x = 2.0 * (red * static_cast<double>(kInv255)) - 1.0;
    const double y = 2.0 * (green * static_cast<double>(kInv255)) - 1.0;
    double d = x * x + y * y;
    if (d >= 1.0) d = 1.0;
    return static_cast<uint8_t>(TruncateToInt(128.0 + 127.0 * std::sqrt(1.0 - d)));
}

// The 8-bit blue depends on the two stored bytes alone: RebuildBlue of every
// pair, red << 8 | green, made once (in the library's own floating-point
// environment, whatever the first caller's).
const uint8_t* BlueTable() {
    // A function-local static is initialised once even when several decoding threads arrive
    // together; the others wait until the table is complete. After that it is only read, so no
    // lock is needed.
    static const std::array<uint8_t, 65536> table = [] {
        const ScopedFloatEnvironment environment;
        std::array<uint8_t, 65536> blue{};
        for (uint32_t pair = 0; pair < 65536; ++pair)
            blue[pair] = RebuildBlue(static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair));
        return blue;
    }();
    return table.data();
}

// Palette entries are complete pixel words, so a pixel is one lookup and one store. The 16 indices
// take 3 bits each, row by row: row 1, column 2 is pixel 6 and its index starts at bit 18.
TEXCODEC_ALWAYS_INLINE void DecodeSingleChannelInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    uint32_t words[8];
    blocks::BuildAlphaPaletteWords(words, block, 0, true);
    const uint64_t indices = blocks::InterpolatedAlphaIndices(block);
    TEXCODEC_UNROLL
    for (int r = 0; r < 4; ++r)
        TEXCODEC_UNROLL
        for (int c = 0; c < 4; ++c)
            blocks::StoreWord(rows + r * pitch + 4 * c, words[(indices >> (3 * (4 * r + c))) & 7]);
}

// Red and green from two interpolated halves, blue rebuilt, alpha 0.
template <bool kGreenFirst>
TEXCODEC_ALWAYS_INLINE void DecodeTwoChannelInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    // The two halves are 8 bytes each and differ only in order, so choosing the pointers here lets
    // the rest of the function ignore which format it decodes.
    const uint8_t* redHalf = block + (kGreenFirst ? 8 : 0);
    const uint8_t* greenHalf = block + (kGreenFirst ? 0 : 8);
    const uint8_t* blue = BlueTable();
    uint32_t reds[8], greens[8];
    // Red entries are placed at bit 16 and green ones at bit 8, so that one OR joins them into a
    // pixel word with blue and alpha still 0.
    blocks::BuildAlphaPaletteWords(reds, redHalf, 16);
    blocks::BuildAlphaPaletteWords(greens, greenHalf, 8);
    const uint64_t redIndices = blocks::InterpolatedAlphaIndices(redHalf);
    const uint64_t greenIndices = blocks::InterpolatedAlphaIndices(greenHalf);
    TEXCODEC_UNROLL
    for (int r = 0; r < 4; ++r)
        TEXCODEC_UNROLL
        for (int c = 0; c < 4; ++c) {
            const int shift = 3 * (4 * r + c);
            const uint32_t pair = reds[(redIndices >> shift) & 7] | greens[(greenIndices >> shift) & 7];
            // Shifting the pair right by 8 turns it into the table index red << 8 | green: red
            // 0x80 and green 0x40 give 0x00804000 and index 0x8040. This holds only while the
            // alpha byte of the pair is 0; alpha bits would push the index past the 65536 entries.
            blocks::StoreWord(rows + r * pitch + 4 * c, pair | blue[pair >> 8]);
        }
}

// The row decoders this processor runs best, if any.
template <uint32_t kRedOffset>
blocks::DecodeTileRow TwoChannelRun() {
    return IfWideLanes(blocks::RedAt<blocks::DecodeTwoChannelTileRowWide, kRedOffset>,
                       blocks::RedAt<blocks::DecodeTwoChannelTileRow, kRedOffset>);
}

blocks::DecodeTileRow Dxt5TwoChannelRun() {
    return IfWideLanes(blocks::DecodeDxt5TwoChannelTileRowWide, blocks::DecodeDxt5TwoChannelTileRow);
}

// Red from the alpha half, green from the colour half, blue rebuilt, opaque.
TEXCODEC_ALWAYS_INLINE void DecodeDxt5TwoChannelInto(uint8_t* rows, size_t pitch, const uint8_t* block) {
    const uint8_t* blue = BlueTable();
    uint32_t reds[8], colours[4];
    blocks::BuildAlphaPaletteWords(reds, block, 16);
    blocks::BuildColourPalette(colours, block + 8);
    // Only the green byte of the colour palette carries data. Clearing the rest lets red be ORed
    // in at bits 16-23 and keeps the later table index within 16 bits.
    for (uint32_t& colour : colours) colour &= 0x0000FF00u;
    const uint64_t redIndices = blocks::InterpolatedAlphaIndices(block);
    // Colour indices are 2 bits a pixel in bytes 12-15, while the red indices are 3 bits a pixel,
    // hence the separate shifts of 2 * k and 3 * k below.
    const uint32_t colourIndices = blocks::LoadU32(block + 12);
    TEXCODEC_UNROLL
    for (int r = 0; r < 4; ++r)
        TEXCODEC_UNROLL
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * r + c;
            const uint32_t pair = reds[(redIndices >> (3 * k)) & 7] | colours[(colourIndices >> (2 * k)) & 3];
            // The opaque alpha is added to the stored word and not to pair, because pair >> 8 is
            // the table index and must stay below 65536.
            blocks::StoreWord(rows + r * pitch + 4 * c, 0xFF000000u | pair | blue[pair >> 8]);
        }
}

}  // namespace

SingleChannelCodec::~SingleChannelCodec() = default;
TwoChannelCodec::~TwoChannelCodec() = default;
Dxt5TwoChannelCodec::~Dxt5TwoChannelCodec() = default;

CodecBuffer* SingleChannelCodec::CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory) {
    // One 8-byte block for 16 pixels is 4 bits a pixel.
    return CreateCodecBuffer(Blocks4Bpp, width, height, pitch, memory);
}

CodecResult SingleChannelCodec::Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                         intptr_t user1, intptr_t user2) {
    // The source type is the same for the whole call, so it is tested once here and the lambda
    // only reads the result.
    const bool eightBitPixels = source.GetBufferType() == Argb8;
    return CompressEachTile(source, destination, feedback, user1, user2, [&](uint32_t x, uint32_t y) {
        // The block and the sample arrays are locals of the lambda, so tiles handled on different
        // threads share no scratch memory.
        uint32_t block[2];
        uint8_t* blockBytes = reinterpret_cast<uint8_t*>(block);
        if (eightBitPixels) {
            // Starts at zero, so any sample the read leaves untouched is encoded as 0 and not as
            // stack contents.
            uint8_t values[16] = {};
            source.ReadRed8(x, y, values);
            CompressChannelBlock(values, blockBytes);
        } else {
            float values[16] = {};
            source.ReadRedF(x, y, values);
            CompressChannelBlockFloat(values, blockBytes);
        }
        // The count is in 32-bit words: 2 words are the 8 bytes of one block.
        destination.WriteRawBlock(x, y, block, 2);
    });
}

CodecResult SingleChannelCodec::Decompress(CodecBuffer& source, CodecBuffer& destination) {
    // A subclass may replace the block routines; only this class's own are
    // known to match the direct decoder.
    if (typeid(*this) == typeid(SingleChannelCodec) && CanDecodeDirectly(source, destination, 8))
        return DecodeDirectly<DecodeSingleChannelInto>(source, destination, DecodeThreads(destination));
    // General route, for subclasses and for buffers the direct decoder does not take. It goes
    // through the codec's block routines and the buffers' own write operations.
    const bool eightBitPixels = destination.GetBufferType() == Argb8;
    const uint32_t threads = DecodeThreads(destination);
    return ForEachTile(source, destination, threads, nullptr, 0, 0, [&](uint32_t x, uint32_t y) {
        uint32_t block[2] = {};
        source.ReadRawBlock(x, y, block, 2);
        const uint8_t* blockBytes = reinterpret_cast<const uint8_t*>(block);
        if (eightBitPixels) {
            uint8_t values[16];
            // A single decoded array feeds all four channel writes, which matches the replicated
            // palette words of the direct route.
            DecodeInterpolatedAlpha(values, blockBytes);
            destination.WriteRed8(x, y, values);
            destination.WriteGreen8(x, y, values);
            destination.WriteBlue8(x, y, values);
            destination.WriteAlpha8(x, y, values);
        } else {
            float values[16];
            DecodeInterpolatedAlphaFloat(values, blockBytes);
            destination.WriteRedF(x, y, values);
            destination.WriteGreenF(x, y, values);
            destination.WriteBlueF(x, y, values);
            destination.WriteAlphaF(x, y, values);
        }
    });
}

CodecResult TwoChannelCodec::Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                      intptr_t user1, intptr_t user2) {
    // GetType() is virtual, so the order is settled once before the tile loop, and every tile of
    // the call uses the same layout.
    const bool greenFirst = GetType() == CodecTwoChannelGreenFirst;
    const bool eightBitPixels = source.GetBufferType() == Argb8;
    return CompressEachTile(source, destination, feedback, user1, user2, [&](uint32_t x, uint32_t y) {
        uint32_t block[4];
        uint8_t* redHalf = reinterpret_cast<uint8_t*>(block) + (greenFirst ? 8 : 0);
        uint8_t* greenHalf = reinterpret_cast<uint8_t*>(block) + (greenFirst ? 0 : 8);
        if (eightBitPixels) {
            uint8_t values[16] = {};
            source.ReadRed8(x, y, values);
            CompressChannelBlock(values, redHalf);
            // The array is reused for green, so the red half must be packed before this read
            // overwrites the red samples.
            source.ReadGreen8(x, y, values);
            CompressChannelBlock(values, greenHalf);
        } else {
            float values[16] = {};
            source.ReadRedF(x, y, values);
            CompressChannelBlockFloat(values, redHalf);
            source.ReadGreenF(x, y, values);
            CompressChannelBlockFloat(values, greenHalf);
        }
        destination.WriteRawBlock(x, y, block, 4);
    });
}

CodecResult TwoChannelCodec::Decompress(CodecBuffer& source, CodecBuffer& destination) {
    const bool greenFirst = GetType() == CodecTwoChannelGreenFirst;
    // The exact type test matters for blue too: the direct route takes it from BlueTable and never
    // calls the virtual DeriveBlue functions, so a subclass that overrides them has to go through
    // the general route.
    if (typeid(*this) == typeid(TwoChannelCodec) && CanDecodeDirectly(source, destination, 16))
        return greenFirst ? DecodeDirectly<DecodeTwoChannelInto<true>>(source, destination, DecodeThreads(destination),
                                                                       TwoChannelRun<8>())
                          : DecodeDirectly<DecodeTwoChannelInto<false>>(source, destination, DecodeThreads(destination),
                                                                        TwoChannelRun<0>());
    const bool eightBitPixels = destination.GetBufferType() == Argb8;
    const uint32_t threads = DecodeThreads(destination);
    return ForEachTile(source, destination, threads, nullptr, 0, 0, [&](uint32_t x, uint32_t y) {
        uint32_t block[4] = {};
        source.ReadRawBlock(x, y, block, 4);
        const uint8_t* redHalf = reinterpret_cast<const uint8_t*>(block) + (greenFirst ? 8 : 0);
        const uint8_t* greenHalf = reinterpret_cast<const uint8_t*>(block) + (greenFirst ? 0 : 8);
        if (eightBitPixels) {
            uint8_t red[16], green[16], blue[16];
            // Alpha is written as 0 explicitly, as in the direct route, so the destination does
            // not keep whatever alpha it held before.
            const uint8_t alpha[16] = {};
            DecodeInterpolatedAlpha(red, redHalf);
            destination.WriteRed8(x, y, red);
            DecodeInterpolatedAlpha(green, greenHalf);
            destination.WriteGreen8(x, y, green);
            // Blue needs both channels, so it can be derived only after red and green are decoded.
            // The call is virtual, which lets a subclass replace the rule for a whole tile.
            DeriveBlueBlock(red, green, blue);
            destination.WriteBlue8(x, y, blue);
            destination.WriteAlpha8(x, y, alpha);
        } else {
            float red[16], green[16], blue[16];
            const float alpha[16] = {};
            DecodeInterpolatedAlphaFloat(red, redHalf);
            destination.WriteRedF(x, y, red);
            DecodeInterpolatedAlphaFloat(green, greenHalf);
            destination.WriteGreenF(x, y, green);
            DeriveBlueBlockFloat(red, green, blue);
            destination.WriteBlueF(x, y, blue);
            destination.WriteAlphaF(x, y, alpha);
        }
    });
}

// Goes through the virtual DeriveBlueFloat for each of the 16 pixels, so overriding the one-pixel
// function is enough to change the whole tile.
void TwoChannelCodec::DeriveBlueBlockFloat(const float* red, const float* green, float* blue) {
    for (int k = 0; k < 16; ++k) blue[k] = DeriveBlueFloat(red[k], green[k]);
}

void TwoChannelCodec::DeriveBlueBlock(const uint8_t* red, const uint8_t* green, uint8_t* blue) {
    for (int k = 0; k < 16; ++k) blue[k] = DeriveBlue(red[k], green[k]);
}

float TwoChannelCodec::DeriveBlueFloat(float red, float green) {
    const double x = 2.0 * static_cast<double>(red) - 1.0;
    const double y = 2.0 * static_cast<double>(green) - 1.0;
    double d = x * x + y * y;
    // Not less than 1 also catches NaN inputs, which then decode as 0.5 like
    // any point outside the unit circle.
    if (!(d < 1.0)) d = 1.0;
    return static_cast<float>((std::sqrt(1.0 - d) + 1.0) * 0.5);
}

// Uses the formula that fills BlueTable, so the general and the direct route agree on blue.
uint8_t TwoChannelCodec::DeriveBlue(uint8_t red, uint8_t green) { return RebuildBlue(red, green); }

CodecResult Dxt5TwoChannelCodec::Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                          intptr_t user1, intptr_t user2) {
    const bool eightBitPixels = source.GetBufferType() == Argb8;
    return CompressEachTile(source, destination, feedback, user1, user2, [&](uint32_t x, uint32_t y) {
        uint32_t block[4];
        uint8_t* blockBytes = reinterpret_cast<uint8_t*>(block);
        if (eightBitPixels) {
            uint32_t pixels[16] = {};
            source.ReadBlock8(x, y, reinterpret_cast<uint8_t*>(pixels));
            // Moves red into the alpha byte, keeps green and clears red and blue: 0xFF804020
            // becomes 0x80004000. The source alpha is dropped, and the colour half is left with
            // green alone to fit.
            for (uint32_t& p : pixels) p = ((p >> 16) & 0xFF) << 24 | (p & 0x0000FF00u);
            CompressDxt5Block(pixels, blockBytes);
        } else {
            float pixels[64] = {};
            source.ReadBlockF(x, y, pixels);
            for (int k = 0; k < 16; ++k) {
                // Red has to be copied to alpha before the next line clears it.
                pixels[4 * k + 3] = pixels[4 * k];
                pixels[4 * k] = 0.0f;
                pixels[4 * k + 2] = 0.0f;
            }
            CompressDxt5BlockFloat(pixels, blockBytes);
        }
        destination.WriteRawBlock(x, y, block, 4);
    });
}

CodecResult Dxt5TwoChannelCodec::Decompress(CodecBuffer& source, CodecBuffer& destination) {
    if (typeid(*this) == typeid(Dxt5TwoChannelCodec) && CanDecodeDirectly(source, destination, 16))
        return DecodeDirectly<DecodeDxt5TwoChannelInto>(source, destination, DecodeThreads(destination),
                                                         Dxt5TwoChannelRun());
    const bool eightBitPixels = destination.GetBufferType() == Argb8;
    const uint32_t threads = DecodeThreads(destination);
    return ForEachTile(source, destination, threads, nullptr, 0, 0, [&](uint32_t x, uint32_t y) {
        uint32_t block[4] = {};
        source.ReadRawBlock(x, y, block, 4);
        const uint8_t* blockBytes = reinterpret_cast<const uint8_t*>(block);
        if (eightBitPixels) {
            uint32_t pixels[16];
            DecodeDxt5Block(pixels, blockBytes);
            for (uint32_t& p : pixels) {
                // After decoding, red sits in the alpha byte. Both values are taken out before p
                // is rebuilt: 0x80004000 yields red 0x80 and green 0x40, and the new word is
                // 0xFF8040EE.
                const uint8_t red = static_cast<uint8_t>(p >> 24);
                const uint8_t green = static_cast<uint8_t>(p >> 8);
                p = 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
                    DeriveBlue(red, green);
            }
            destination.WriteBlock8(x, y, reinterpret_cast<const uint8_t*>(pixels));
        } else {
            float pixels[64];
            DecodeDxt5BlockFloat(pixels, blockBytes);
            for (int k = 0; k < 16; ++k) {
                // Red is read from the alpha slot before that slot is set to 1 below; green is
                // already in its final place and is not written again.
                const float red = pixels[4 * k + 3];
                const float green = pixels[4 * k + 1];
                pixels[4 * k] = red;
                pixels[4 * k + 2] = DeriveBlueFloat(red, green);
                pixels[4 * k + 3] = 1.0f;
            }
            destination.WriteBlockF(x, y, pixels);
        }
    });
}

}  // namespace texcodec
