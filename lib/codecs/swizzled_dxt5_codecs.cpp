/*
 * Encodes and decodes DXT5 blocks with the colour channels rearranged, so that one of them travels
 * in the alpha part of the block. Compress fetches a 4x4 tile through a hook that already applies
 * the rearrangement, encodes it and writes the raw block; Decompress runs the other way and lets
 * the store hook undo it. Both directions take their channel order from one table, chosen at
 * compile time by codec type, so its two halves must stay in step. Two of the codecs also redirect
 * weight names to other weight entries.
 */
#include "codecs/swizzled_dxt5_codecs.h"

namespace texcodec {
namespace {

constexpr int kNone = -1;

// For every colour channel c that is kept, encoded[decoded[c]] must equal c, or decoding returns
// channels in the wrong places. With red in alpha, decoded[0] is 3 and encoded[3] is 0, so red
// comes back as red. A channel dropped for good is kNone in decoded too, as blue is in the last
// case.
constexpr ChannelSwizzle SwizzleOf(CodecType type) {
    switch (type) {
        case CodecDxt5RedInAlpha: return {{kNone, 1, 2, 0}, {3, 1, 2}};
        case CodecDxt5GreenInAlpha: return {{0, kNone, 2, 1}, {0, 3, 2}};
        case CodecDxt5GreenInAlphaBlueInGreen: return {{0, 2, kNone, 1}, {0, 3, 1}};
        case CodecDxt5GreenInAlphaRedInGreen: return {{kNone, 0, 2, 1}, {1, 3, 2}};
        case CodecDxt5BlueInAlpha: return {{0, 1, kNone, 2}, {0, 1, 3}};
        case CodecDxt5RedInAlphaNoBlue: return {{kNone, 1, kNone, 0}, {3, 1, kNone}};
        default: return {{kNone, kNone, kNone, kNone}, {kNone, kNone, kNone}};
    }
}

// Bit offset of channel R, G, B, A in a word 0xAARRGGBB.
constexpr uint32_t kShift[4] = {16, 8, 0, 24};

uint32_t ByteOf(uint32_t word, int channel) {
    // kNone is tested first because it is -1 and would index before the start of kShift.
    return channel == kNone ? 0 : (word >> kShift[channel]) & 0xFF;
}

}  // namespace

SwizzledDxt5Codec::~SwizzledDxt5Codec() = default;

CodecResult SwizzledDxt5Codec::Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback,
                                        intptr_t user1, intptr_t user2) {
    // The source's buffer type picks the path for the whole image: Argb8 is fetched as packed
    // words, any other type as floats.
    const bool eightBitPixels = source.GetBufferType() == Argb8;
    return CompressEachTile(source, destination, feedback, user1, user2, [&](uint32_t x, uint32_t y) {
        // Four 32-bit words are the 16 bytes of one DXT5 block; the encoders write it through the
        // byte pointer.
        uint32_t block[4];
        uint8_t* blockBytes = reinterpret_cast<uint8_t*>(block);
        if (eightBitPixels) {
            uint32_t pixels[16];
            FetchBlock(source, x, y, pixels);
            CompressDxt5Block(pixels, blockBytes);
        } else {
            float pixels[64];
            FetchBlockFloat(source, x, y, pixels);
            CompressDxt5BlockFloat(pixels, blockBytes);
        }
        destination.WriteRawBlock(x, y, block, 4);
    });
}

CodecResult SwizzledDxt5Codec::Decompress(CodecBuffer& source, CodecBuffer& destination) {
    // Here the destination decides the precision, since it receives the pixels.
    const bool eightBitPixels = destination.GetBufferType() == Argb8;
    // Rows may run on several threads at once, so the block and pixel arrays are locals of the
    // lambda. With no feedback passed, nothing can abort the walk.
    return ForEachTile(source, destination, DecodeThreads(destination), nullptr, 0, 0, [&](uint32_t x, uint32_t y) {
        uint32_t block[4] = {};
        source.ReadRawBlock(x, y, block, 4);
        const uint8_t* blockBytes = reinterpret_cast<const uint8_t*>(block);
        if (eightBitPixels) {
            uint32_t pixels[16];
            DecodeDxt5Block(pixels, blockBytes);
            StoreBlock(destination, x, y, pixels);
        } else {
            float pixels[64];
            DecodeDxt5BlockFloat(pixels, blockBytes);
            StoreBlockFloat(destination, x, y, pixels);
        }
    });
}

template <CodecType kType>
void SwizzledDxt5CodecFor<kType>::FetchBlockFloat(CodecBuffer& buffer, uint32_t x, uint32_t y, float* pixels) {
    // Being constexpr, the table lookup happens at compile time, once per codec type.
    constexpr ChannelSwizzle kSwizzle = SwizzleOf(kType);
    float scratch[64] = {};
    buffer.ReadBlockF(x, y, scratch);
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 4; ++c) {
            // from must be tested before use: kNone would read the element before the pixel's own
            // four.
            const int from = kSwizzle.encoded[c];
            pixels[4 * k + c] = from == kNone ? 0.0f : scratch[4 * k + from];
        }
}

// With red in alpha, the source word 0x80FF4020 becomes 0xFF004020: red FF moves to alpha, red is
// emptied, and the source alpha 80 is dropped.
template <CodecType kType>
void SwizzledDxt5CodecFor<kType>::FetchBlock(CodecBuffer& buffer, uint32_t x, uint32_t y, uint32_t* pixels) {
    constexpr ChannelSwizzle kSwizzle = SwizzleOf(kType);
    uint32_t scratch[16] = {};
    buffer.ReadBlock8(x, y, reinterpret_cast<uint8_t*>(scratch));
    for (int k = 0; k < 16; ++k) {
        uint32_t word = 0;
        // Each pass fills a different byte of a word that starts at zero, so OR is enough and an
        // emptied channel stays 0.
        for (int c = 0; c < 4; ++c) word |= ByteOf(scratch[k], kSwizzle.encoded[c]) << kShift[c];
        pixels[k] = word;
    }
}

template <CodecType kType>
void SwizzledDxt5CodecFor<kType>::StoreBlockFloat(CodecBuffer& buffer, uint32_t x, uint32_t y,
                                                   const float* pixels) {
    constexpr ChannelSwizzle kSwizzle = SwizzleOf(kType);
    float scratch[64];
    for (int k = 0; k < 16; ++k) {
        // Only the three colour channels are looked up; decoded has no fourth entry.
        for (int c = 0; c < 3; ++c) {
            const int from = kSwizzle.decoded[c];
            scratch[4 * k + c] = from == kNone ? 0.0f : pixels[4 * k + from];
        }
        scratch[4 * k + 3] = 1.0f;
    }
    buffer.WriteBlockF(x, y, scratch);
}

template <CodecType kType>
void SwizzledDxt5CodecFor<kType>::StoreBlock(CodecBuffer& buffer, uint32_t x, uint32_t y,
                                              const uint32_t* pixels) {
    constexpr ChannelSwizzle kSwizzle = SwizzleOf(kType);
    uint32_t scratch[16];
    for (int k = 0; k < 16; ++k) {
        // Alpha is preset to FF and the loop touches only the lower three bytes, so it stays
        // opaque. The decoded word 0xFF004020 with red in alpha is stored as 0xFFFF4020.
        uint32_t word = 0xFF000000u;
        for (int c = 0; c < 3; ++c) word |= ByteOf(pixels[k], kSwizzle.decoded[c]) << kShift[c];
        scratch[k] = word;
    }
    buffer.WriteBlock8(x, y, reinterpret_cast<const uint8_t*>(scratch));
}

// The template's hooks are defined in this source file, so other files can link only to the types
// instantiated here. A new arrangement needs a line here as well as a case in SwizzleOf.
template class SwizzledDxt5CodecFor<CodecDxt5RedInAlpha>;
template class SwizzledDxt5CodecFor<CodecDxt5GreenInAlpha>;
template class SwizzledDxt5CodecFor<CodecDxt5GreenInAlphaBlueInGreen>;
template class SwizzledDxt5CodecFor<CodecDxt5GreenInAlphaRedInGreen>;
template class SwizzledDxt5CodecFor<CodecDxt5BlueInAlpha>;
template class SwizzledDxt5CodecFor<CodecDxt5RedInAlphaNoBlue>;

Dxt5RedInAlphaCodec::~Dxt5RedInAlphaCodec() = default;
Dxt5GreenInAlphaCodec::~Dxt5GreenInAlphaCodec() = default;
Dxt5GreenInAlphaBlueInGreenCodec::~Dxt5GreenInAlphaBlueInGreenCodec() = default;
Dxt5GreenInAlphaRedInGreenCodec::~Dxt5GreenInAlphaRedInGreenCodec() = default;
Dxt5BlueInAlphaCodec::~Dxt5BlueInAlphaCodec() = default;
Dxt5RedInAlphaNoBlueCodec::~Dxt5RedInAlphaNoBlueCodec() = default;

namespace {

// Weight names of the two codecs that move green into alpha and another
// channel into green, mapped to the entry of the encoded channel.
bool SetMappedWeight(ChannelWeights& weights, ChannelWeights& working, const int (&map)[3], const char* name,
                     float value) {
    const int index = WeightNameIndex(name);
    // False means the name is not a weight, which lets the callers pass it on to Codec.
    if (index < 0) return false;
    // Both copies are written, so the working weights agree with the set ones straight after the
    // call.
    weights.*WeightEntry(map[index]) = value;
    working.*WeightEntry(map[index]) = value;
    return true;
}

// Indexed by the result of WeightNameIndex: index 1 goes to entry 2 and index 2 to entry 1. Each
// map is a plain swap of two entries.
constexpr int kBlueInGreenMap[3] = {0, 2, 1};
constexpr int kRedInGreenMap[3] = {1, 0, 2};

}  // namespace

bool Dxt5GreenInAlphaBlueInGreenCodec::SetParameter(const char* name, float value) {
    return SetMappedWeight(weights, workingWeights, kBlueInGreenMap, name, value) ||
           Codec::SetParameter(name, value);
}

// Reads through the same map as SetParameter, so a value comes back under the name it was set
// with. It reports weights, not workingWeights.
bool Dxt5GreenInAlphaBlueInGreenCodec::GetParameter(const char* name, float* out) {
    const int index = WeightNameIndex(name);
    if (index < 0) return Codec::GetParameter(name, out);
    *out = weights.*WeightEntry(kBlueInGreenMap[index]);
    return true;
}

bool Dxt5GreenInAlphaRedInGreenCodec::SetParameter(const char* name, float value) {
    // The mapped weights are tried first; the base class sees only names that are not weights.
    return SetMappedWeight(weights, workingWeights, kRedInGreenMap, name, value) ||
           Codec::SetParameter(name, value);
}

bool Dxt5GreenInAlphaRedInGreenCodec::GetParameter(const char* name, float* out) {
    const int index = WeightNameIndex(name);
    if (index < 0) return Codec::GetParameter(name, out);
    *out = weights.*WeightEntry(kRedInGreenMap[index]);
    return true;
}

}  // namespace texcodec
