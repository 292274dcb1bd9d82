/*
 * Compresses and decompresses the three DXT formats tile by tile. A small table of member-function
 * pointers, BlockRoutines, tells two shared loops how many words a block has and which DxtcCodec
 * routines to call, so DXT3 and DXT5 differ only in their tables. DXT1 shares the decoding loop
 * but has a compression loop of its own, because its encoders take an extra argument. Decompress
 * first tries the direct decoder, which bypasses those routines, and falls back to the shared loop
 * for subclasses or buffers that do not qualify.
 */
#include "codecs/dxt_codecs.h"

#include <typeinfo>

#include "blocks/colour_block.h"
#include "blocks/two_part_block.h"
#include "buffers/buffer_factory.h"
#include "codecs/direct_decode.h"

namespace texcodec {
namespace {

// One encoder and one decoder pair per format; the loops are the same.
struct BlockRoutines {
    // Block length in 32-bit words: 2 for DXT1, 4 for DXT3 and DXT5. It must not exceed 4, the
    // size of the local block array in both loops.
    uint32_t words;
    // The encoder pair is used by CompressTiles alone and the decoder pair by DecompressTiles
    // alone. A table made for one direction leaves the other pair null, so it must not be handed
    // to the other loop: calling through a null member pointer is undefined. The float encoder
    // takes a non-const pointer, so it must be given the tile's own copy of the pixels.
    int32_t (DxtcCodec::*encodeFloat)(float*, uint8_t*);
    int32_t (DxtcCodec::*encode)(const uint32_t*, uint8_t*);
    void (DxtcCodec::*decodeFloat)(float*, const uint8_t*);
    void (DxtcCodec::*decode)(uint32_t*, const uint8_t*);
};

// Reads a tile as 16 pixel words from an 8-bit source or as 64 floats (16 pixels of 4 channels)
// from any other, and calls the matching encoder. A call through a member pointer still dispatches
// virtually, so where a routine is virtual a subclass's override is the one that runs.
CodecResult CompressTiles(DxtcCodec& codec, const BlockRoutines& routines, CodecBuffer& source,
                          CodecBuffer& destination, FeedbackProc feedback, intptr_t user1, intptr_t user2) {
    const bool eightBitPixels = source.GetBufferType() == Argb8;
    return codec.CompressEachTile(source, destination, feedback, user1, user2, [&](uint32_t x, uint32_t y) {
        // Left uninitialised, so the encoder has to fill all routines.words words before they are
        // written out.
        uint32_t block[4];
        uint8_t* blockBytes = reinterpret_cast<uint8_t*>(block);
        if (eightBitPixels) {
            uint32_t pixels[16];
            source.ReadBlock8(x, y, reinterpret_cast<uint8_t*>(pixels));
            (codec.*routines.encode)(pixels, blockBytes);
        } else {
            float pixels[64];
            source.ReadBlockF(x, y, pixels);
            (codec.*routines.encodeFloat)(pixels, blockBytes);
        }
        destination.WriteRawBlock(x, y, block, routines.words);
    });
}

// Mirror of CompressTiles, with the pixel form chosen by the destination. Decompress has no
// feedback parameter, which is why the loop gets a null procedure and two zeros.
CodecResult DecompressTiles(DxtcCodec& codec, const BlockRoutines& routines, CodecBuffer& source,
                            CodecBuffer& destination) {
    const bool eightBitPixels = destination.GetBufferType() == Argb8;
    const uint32_t threads = codec.DecodeThreads(destination);
    return ForEachTile(source, destination, threads, nullptr, 0, 0, [&](uint32_t x, uint32_t y) {
        // Zeroed so that words the read does not fill have a defined value. For DXT1 only the
        // first two are requested and the last two stay 0.
        uint32_t block[4] = {};
        source.ReadRawBlock(x, y, block, routines.words);
        const uint8_t* blockBytes = reinterpret_cast<const uint8_t*>(block);
        if (eightBitPixels) {
            uint32_t pixels[16];
            (codec.*routines.decode)(pixels, blockBytes);
            destination.WriteBlock8(x, y, reinterpret_cast<const uint8_t*>(pixels));
        } else {
            float pixels[64];
            (codec.*routines.decodeFloat)(pixels, blockBytes);
            destination.WriteBlockF(x, y, pixels);
        }
    });
}

}  // namespace

Dxt1Codec::~Dxt1Codec() = default;
Dxt3Codec::~Dxt3Codec() = default;
Dxt5Codec::~Dxt5Codec() = default;

CodecBuffer* Dxt1Codec::CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory) {
    // A DXT1 tile is 8 bytes for 16 pixels, that is 4 bits a pixel.
    return CreateCodecBuffer(Blocks4Bpp, width, height, pitch, memory);
}

CodecResult Dxt1Codec::Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                intptr_t user1, intptr_t user2) {
    // allowThreeColour = 1: a DXT1 tile may use the palette whose fourth entry
    // is transparent black.
    const bool eightBitPixels = source.GetBufferType() == Argb8;
    // The loop is written out here because the DXT1 encoders take a third argument and so do not
    // fit the pointer types in BlockRoutines. Otherwise it follows CompressTiles, and a change to
    // the tile handling there usually belongs here as well.
    return CompressEachTile(source, destination, feedback, user1, user2, [&](uint32_t x, uint32_t y) {
        uint32_t block[2];
        uint8_t* blockBytes = reinterpret_cast<uint8_t*>(block);
        if (eightBitPixels) {
            uint32_t pixels[16];
            source.ReadBlock8(x, y, reinterpret_cast<uint8_t*>(pixels));
            CompressDxt1Block(pixels, blockBytes, 1);
        } else {
            float pixels[64];
            source.ReadBlockF(x, y, pixels);
            CompressDxt1BlockFloat(pixels, blockBytes, 1);
        }
        // Two words, the 8 bytes that the block array holds.
        destination.WriteRawBlock(x, y, block, 2);
    });
}

CodecResult Dxt1Codec::Decompress(CodecBuffer& source, CodecBuffer& destination) {
    // A subclass may replace the block routines; only this class's own are
    // known to match the direct decoder.
    if (typeid(*this) == typeid(Dxt1Codec) && CanDecodeDirectly(source, destination, 8))
        return DecodeDirectly<blocks::DecodeColourBlockInto>(source, destination, DecodeThreads(destination),
                                                             IfWideLanes(blocks::DecodeColourTileRowWide, blocks::DecodeColourTileRow));
    // Reached when the direct decoder is not used. The encoder slots are null because
    // DecompressTiles reads only words and the two decoders.
    static const BlockRoutines kRoutines = {2, nullptr, nullptr, &DxtcCodec::DecodeColourBlockFloat,
                                            &DxtcCodec::DecodeColourBlock};
    return DecompressTiles(*this, kRoutines, source, destination);
}

CodecResult Dxt3Codec::Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                intptr_t user1, intptr_t user2) {
    // DXT3 calls its encoders directly, so it never runs the weight update.
    static const BlockRoutines kRoutines = {4, &DxtcCodec::EncodeDxt3BlockFloat, &DxtcCodec::EncodeDxt3Block,
                                            nullptr, nullptr};
    return CompressTiles(*this, kRoutines, source, destination, feedback, user1, user2);
}

CodecResult Dxt3Codec::Decompress(CodecBuffer& source, CodecBuffer& destination) {
    // The last argument is the block length in bytes, 16 here against 8 for DXT1. A block buffer
    // with another block length fails the test and takes the general route, where the 4 in the
    // table counts the same 16 bytes in words.
    if (typeid(*this) == typeid(Dxt3Codec) && CanDecodeDirectly(source, destination, 16))
        return DecodeDirectly<blocks::DecodeDxt3BlockInto>(source, destination, DecodeThreads(destination),
                                                           IfWideLanes(blocks::DecodeDxt3TileRowWide, blocks::DecodeDxt3TileRow));
    static const BlockRoutines kRoutines = {4, nullptr, nullptr, &DxtcCodec::DecodeDxt3BlockFloat,
                                            &DxtcCodec::DecodeDxt3Block};
    return DecompressTiles(*this, kRoutines, source, destination);
}

CodecResult Dxt5Codec::Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                intptr_t user1, intptr_t user2) {
    // The table is a constant shared by all Dxt5Codec objects. It can be static because member
    // pointers name the routine only; the object is supplied when CompressTiles makes the call.
    static const BlockRoutines kRoutines = {4, &DxtcCodec::CompressDxt5BlockFloat, &DxtcCodec::CompressDxt5Block,
                                            nullptr, nullptr};
    return CompressTiles(*this, kRoutines, source, destination, feedback, user1, user2);
}

CodecResult Dxt5Codec::Decompress(CodecBuffer& source, CodecBuffer& destination) {
    // As with the other formats, an exact type match is required: a subclass of Dxt5Codec that
    // changes the block decoding would be ignored by the direct decoder, so it goes through
    // DecompressTiles.
    if (typeid(*this) == typeid(Dxt5Codec) && CanDecodeDirectly(source, destination, 16))
        return DecodeDirectly<blocks::DecodeDxt5BlockInto>(source, destination, DecodeThreads(destination),
                                                           IfWideLanes(blocks::DecodeDxt5TileRowWide, blocks::DecodeDxt5TileRow));
    static const BlockRoutines kRoutines = {4, nullptr, nullptr, &DxtcCodec::DecodeDxt5BlockFloat,
                                            &DxtcCodec::DecodeDxt5Block};
    return DecompressTiles(*this, kRoutines, source, destination);
}

}  // namespace texcodec
