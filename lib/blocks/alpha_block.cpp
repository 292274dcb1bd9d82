/*
 * Encodes and decodes 8-byte alpha blocks, from and to bytes or floats. Interpolated encoding
 * scales bytes to floats, lets FindAlphaBlock choose endpoints and indices, and packs them;
 * decoding builds eight palette entries from the endpoints and looks each pixel up. Explicit
 * blocks need neither search nor palette: each value is narrowed to four bits on its own. The
 * order of the two endpoints selects the palette mode, so it must survive packing.
 */
#include "blocks/alpha_block.h"

#include "blocks/block_bytes.h"
#include "buffers/sample_conversion.h"
#include "core/alpha_search.h"

namespace texcodec::blocks {
namespace {

// Interpolated layout, as a little-endian 64-bit word: alpha0 in bits 0-7,
// alpha1 in 8-15, then one 3-bit index per pixel.
constexpr int kIndexShift = 16;
constexpr int kIndexBits = 3;
// The 64-bit type matters in PackInterpolatedAlpha: masking widens each index before it is
// shifted, by up to 16 + 3 * 15 = 61 bits.
constexpr uint64_t kIndexMask = 7;

// Bounds the loop that fills the 16-entry array in CompressAlphaBlock; clamping again in the float
// version changes nothing.
int ClampCount(int count) { return count < 0 ? 0 : (count > kAlphaTileValues ? kAlphaTileValues : count); }

constexpr float kInv7 = 0x1.24924Ap-3f;  // 0x3E124925, nearest float to 1/7
constexpr float kInv5 = 0x1.99999Ap-3f;  // 0x3E4CCCCD, nearest float to 1/5

template <class T>
void DecodeInterpolated(T* out, const uint8_t* block, const T* palette) {
    // Equal endpoints decode to a constant whatever the indices say.
    if (palette[0] == palette[1]) {
        // Equal endpoints select the six-value palette, where indices 6 and 7 would otherwise give
        // 0 and 255.
        for (int k = 0; k < 16; ++k) out[k] = palette[0];
        return;
    }
    const uint64_t bits = LoadU64(block) >> kIndexShift;
    for (int k = 0; k < 16; ++k) out[k] = palette[(bits >> (kIndexBits * k)) & kIndexMask];
}

// Rounds c / 17 to the nearest integer without dividing, matching the decoders' multiplication by
// 17. 8 gives 15 >> 4 = 0 and 9 gives 16 >> 4 = 1. d is needed at 128: (128 + 7 + 1 - 8) >> 4 = 8,
// where 127 >> 4 would give 7.
uint8_t ByteToNibble(uint32_t c) {
    const uint32_t d = c >= 128 ? 1 : 0;
    return static_cast<uint8_t>((c + 7 + d - (c >> 4)) >> 4);
}

int32_t PackNibbles(const uint8_t* bytes, uint8_t* block) {
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) bits |= static_cast<uint64_t>(ByteToNibble(bytes[k])) << (4 * k);
    StoreU64(block, bits);
    return 0;
}

}  // namespace

// Endpoints are stored in the order given, so the indices must already suit the mode that order
// selects.
void PackInterpolatedAlpha(uint8_t alpha0, uint8_t alpha1, const uint8_t* indices, uint8_t* block) {
    uint64_t bits = static_cast<uint64_t>(alpha0) | static_cast<uint64_t>(alpha1) << 8;
    for (int k = 0; k < 16; ++k) bits |= (indices[k] & kIndexMask) << (kIndexShift + kIndexBits * k);
    StoreU64(block, bits);
}

void CompressAlphaBlockFloat(const float* values, uint8_t* block, int count, int precisionBits, int extraBits,
                             int usePrecision, SearchWidth form) {
    static_cast<void>(precisionBits);
    static_cast<void>(extraBits);
    static_cast<void>(usePrecision);
    const AlphaBlockFields fields = FindAlphaBlock(values, ClampCount(count), form);
    PackInterpolatedAlpha(fields.endpoints[0], fields.endpoints[1], fields.indices, block);
}

void CompressAlphaBlock(const uint8_t* values, uint8_t* block, int count, int precisionBits, int extraBits,
                        int usePrecision, SearchWidth form) {
    count = ClampCount(count);
    float scaled[kAlphaTileValues];
    // Entries past count stay unset, so the clamped count has to be passed on with the array.
    for (int k = 0; k < count; ++k) scaled[k] = static_cast<float>(values[k]) * kInv255;
    CompressAlphaBlockFloat(scaled, block, count, precisionBits, extraBits, usePrecision, form);
}

void BuildAlphaPalette(uint8_t* palette, const uint8_t* block) {
    const uint32_t a0 = block[0], a1 = block[1];
    palette[0] = static_cast<uint8_t>(a0);
    palette[1] = static_cast<uint8_t>(a1);
    if (a0 > a1) {
        // Adding 3, half the divisor rounded down, rounds to nearest: endpoints 255 and 0 give
        // entry 2 as (6 * 255 + 3) / 7 = 219.
        for (uint32_t i = 2; i < 8; ++i) palette[i] = static_cast<uint8_t>(((8 - i) * a0 + (i - 1) * a1 + 3) / 7);
    } else {
        for (uint32_t i = 2; i < 6; ++i) palette[i] = static_cast<uint8_t>(((6 - i) * a0 + (i - 1) * a1 + 2) / 5);
        palette[6] = 0;
        palette[7] = 255;
    }
}

// Entries are not rounded to byte steps, so they can differ from BuildAlphaPalette's: for
// endpoints 255 and 0, entry 2 is about 0.8571, while 219 / 255 is about 0.8588.
void BuildAlphaPaletteFloat(float* palette, const uint8_t* block) {
    const float f0 = static_cast<float>(block[0]) * kInv255;
    const float f1 = static_cast<float>(block[1]) * kInv255;
    palette[0] = f0;
    palette[1] = f1;
    if (block[0] > block[1]) {
        for (int i = 2; i < 8; ++i)
            palette[i] = static_cast<float>(((8 - i) * static_cast<double>(f0) + (i - 1) * static_cast<double>(f1)) *
                                            static_cast<double>(kInv7));
    } else {
        for (int i = 2; i < 6; ++i)
            palette[i] = static_cast<float>(((6 - i) * static_cast<double>(f0) + (i - 1) * static_cast<double>(f1)) *
                                            static_cast<double>(kInv5));
        palette[6] = 0.0f;
        palette[7] = 1.0f;
    }
}

void DecodeInterpolatedAlphaFloat(float* out, const uint8_t* block) {
    float palette[8];
    BuildAlphaPaletteFloat(palette, block);
    DecodeInterpolated(out, block, palette);
}

void DecodeInterpolatedAlpha(uint8_t* out, const uint8_t* block) {
    uint8_t palette[8];
    BuildAlphaPalette(palette, block);
    DecodeInterpolated(out, block, palette);
}

void DecodeExplicitAlphaFloat(float* out, const uint8_t* block) {
    const uint64_t bits = LoadU64(block);
    for (int k = 0; k < 16; ++k) out[k] = static_cast<float>(((bits >> (4 * k)) & 15) * 17) * kInv255;
}

void DecodeExplicitAlpha(uint8_t* out, const uint8_t* block) {
    const uint64_t bits = LoadU64(block);
    // Multiplying by 17 repeats the nibble in both halves of the byte, so 0 stays 0, 10 becomes
    // 170 and 15 becomes 255.
    for (int k = 0; k < 16; ++k) out[k] = static_cast<uint8_t>(((bits >> (4 * k)) & 15) * 17);
}

// Rounds twice, to a byte and then to a nibble, so the block equals EncodeExplicitAlpha's for the
// same bytes.
int32_t EncodeExplicitAlphaFloat(const float* values, uint8_t* block) {
    uint8_t bytes[16];
    for (int k = 0; k < 16; ++k) bytes[k] = FloatToByte(static_cast<double>(values[k]));
    return PackNibbles(bytes, block);
}

int32_t EncodeExplicitAlpha(const uint8_t* values, uint8_t* block) { return PackNibbles(values, block); }

}  // namespace texcodec::blocks
