/*
 * Stores uncompressed pixels as 32-bit words, 16-bit samples or floats, and serves them as 4x4
 * tiles of whole pixels or of one channel. Each constructor hands its pixel size to
 * SettlePixelLayout, which fixes the pitch and memory that later reads and writes address through
 * Row. The per-colour methods come from one macro and end in the class's ReadChannel or
 * WriteChannel. Those and the block methods pass edge-aware helpers a small lambda that moves one
 * pixel or sample. They return false while data is null, which is how a refused layout shows
 * itself.
 */
#include "buffers/pixel_buffers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffers/little_endian.h"

namespace texcodec {
namespace {

// Caller memory may be unaligned, so it is only ever touched bytewise or
// through memcpy (buffers/little_endian.h).
constexpr size_t kPixelBytes8 = PixelBytes(Argb8);
// These must stay the sizes the constructors give SettlePixelLayout, or column offsets would no
// longer fit the pitch.
constexpr size_t kPixelBytes16 = PixelBytes(Argb16);
constexpr size_t kPixelBytesF = PixelBytes(ArgbF);

}  // namespace

// Runs once from each constructor, after the base has taken the caller's values. With 4-byte
// pixels and width 5, a pitch of 0 or 12 becomes 20, while 32 is kept as row padding.
void CodecBuffer::SettlePixelLayout(uint32_t pixelBytes) {
    // Widened before multiplying: a width of 0x40000000 at 4 bytes gives 2^32, which would wrap to
    // 0 in 32 bits and pass the check below.
    const uint64_t packedRow = uint64_t{width} * pixelBytes;
    if (packedRow > UINT32_MAX) {
        // No 32-bit pitch spans such a row; every row address would wrap.
        pitch = 0;
        // Drops caller memory too, so the null checks in the access methods turn later calls into
        // a false return.
        data = nullptr;
        return;
    }
    if (pitch <= packedRow) pitch = static_cast<uint32_t>(packedRow);
    // Must follow the pitch adjustment, since the size is taken from the final pitch. The product
    // is formed in 64 bits.
    if (data == nullptr) AllocateOwnMemory(uint64_t{height} * pitch);
}

// The channel operations of each class are one call of its ReadChannel or
// WriteChannel with the channel's position in the pixel.
#define TEXCODEC_CHANNEL_FORWARDS(Class, Suffix, Sample, red, green, blue, alpha)                                 \
    bool Class::ReadRed##Suffix(uint32_t x, uint32_t y, Sample* out) { return ReadChannel(x, y, out, red); }      \
    bool Class::ReadGreen##Suffix(uint32_t x, uint32_t y, Sample* out) { return ReadChannel(x, y, out, green); }  \
    bool Class::ReadBlue##Suffix(uint32_t x, uint32_t y, Sample* out) { return ReadChannel(x, y, out, blue); }    \
    bool Class::ReadAlpha##Suffix(uint32_t x, uint32_t y, Sample* out) { return ReadChannel(x, y, out, alpha); }  \
    bool Class::WriteRed##Suffix(uint32_t x, uint32_t y, const Sample* in) { return WriteChannel(x, y, in, red); } \
    bool Class::WriteGreen##Suffix(uint32_t x, uint32_t y, const Sample* in) {                                    \
        return WriteChannel(x, y, in, green);                                                                     \
    }                                                                                                             \
    bool Class::WriteBlue##Suffix(uint32_t x, uint32_t y, const Sample* in) {                                     \
        return WriteChannel(x, y, in, blue);                                                                      \
    }                                                                                                             \
    bool Class::WriteAlpha##Suffix(uint32_t x, uint32_t y, const Sample* in) {                                    \
        return WriteChannel(x, y, in, alpha);                                                                     \
    }
// The 8-bit class passes bit shifts within the word 0xAARRGGBB, so red is 16 and blue 0; the other
// two pass sample positions, so red is 0 and blue 2.
TEXCODEC_CHANNEL_FORWARDS(PixelBuffer8, 8, uint8_t, 16, 8, 0, 24)
TEXCODEC_CHANNEL_FORWARDS(PixelBuffer16, 16, uint16_t, 0, 1, 2, 3)
TEXCODEC_CHANNEL_FORWARDS(PixelBufferF, F, float, 0, 1, 2, 3)
#undef TEXCODEC_CHANNEL_FORWARDS

PixelBuffer8::PixelBuffer8(uint32_t width, uint32_t height, uint32_t pitch, void* memory)
    : CodecBuffer(width, height, pitch, memory) {
    SettlePixelLayout(PixelBytes(Argb8));
}

PixelBuffer8::~PixelBuffer8() {}

// The member pointers name virtual methods, so the read runs whatever ReadBlock8 the source's own
// class provides, and the source need not be a PixelBuffer8.
void PixelBuffer8::CopyFrom(CodecBuffer& other) {
    CopyBlocksFrom<uint8_t>(other, &CodecBuffer::ReadBlock8, &CodecBuffer::WriteBlock8);
}

// BlockCodec takes its 8-bit path for Argb8 and its float path for any other type.
BufferType PixelBuffer8::GetBufferType() const { return Argb8; }

bool PixelBuffer8::ReadChannel(uint32_t x, uint32_t y, uint8_t* out, uint32_t shift) {
    // Any other shift would take bits from outside the word (or shift by 32 or more).
    if (data == nullptr || shift > 24 || shift % 8 != 0) return false;
    // The cast keeps the low byte after the shift: word 0x80FF4020 with shift 8 becomes 0x0080FF40
    // and yields 0x40, the green sample.
    return ReadEdgePaddedBlock(x, y, width, height, out, [this, shift](uint32_t col, uint32_t row, uint8_t* dst) {
        *dst = static_cast<uint8_t>(LoadU32(Row(row) + kPixelBytes8 * static_cast<size_t>(col)) >> shift);
    });
}

bool PixelBuffer8::WriteChannel(uint32_t x, uint32_t y, const uint8_t* in, uint32_t shift) {
    if (data == nullptr || shift > 24 || shift % 8 != 0) return false;
    // A channel write reads the whole word, replaces one byte and stores the word back, so two
    // threads must not write different channels of the same pixel at once. Storing 0x11 at shift 8
    // turns 0x80FF4020 into 0x80FF1120.
    return WriteClippedBlock(x, y, width, height, in, [this, shift](uint32_t col, uint32_t row, uint8_t value) {
        uint8_t* pixel = Row(row) + kPixelBytes8 * static_cast<size_t>(col);
        StoreWord(pixel, (LoadU32(pixel) & ~(0xFFu << shift)) | uint32_t{value} << shift);
    });
}

// The whole-tile test checks x < width before subtracting, so width - x cannot wrap, whereas x + 4
// could for a large x. With width 10, x = 6 still qualifies and x = 8 goes to the edge path.
bool PixelBuffer8::ReadBlock8(uint32_t x, uint32_t y, uint8_t* out) {
    if (data == nullptr) return false;
    // A tile inside the image: its four rows of four pixels copied whole.
    if (x < width && width - x >= 4 && y < height && height - y >= 4) {
        // Rows land 16 bytes apart in out, which therefore needs room for 64 bytes, while the
        // source rows are a pitch apart.
        for (uint32_t r = 0; r < 4; ++r) std::memcpy(out + 4 * kPixelBytes8 * r, Row(y + r) + kPixelBytes8 * size_t{x}, 4 * kPixelBytes8);
        return true;
    }
    // The template argument is the number of samples a pixel takes in the tile, here four bytes in
    // B, G, R, A order.
    return ReadEdgePaddedPixels<4>(x, y, width, height, out, [this](uint32_t col, uint32_t row, uint8_t* dst) {
        std::memcpy(dst, Row(row) + kPixelBytes8 * static_cast<size_t>(col), kPixelBytes8);
    });
}

bool PixelBuffer8::WriteBlock8(uint32_t x, uint32_t y, const uint8_t* in) {
    if (data == nullptr) return false;
    // Stored bytes are taken as they are, so in must hold the B, G, R, A order that ReadBlock8
    // returns.
    return WriteClippedPixels<4>(x, y, width, height, in, [this](uint32_t col, uint32_t row, const uint8_t* src) {
        std::memcpy(Row(row) + kPixelBytes8 * static_cast<size_t>(col), src, kPixelBytes8);
    });
}

PixelBuffer16::PixelBuffer16(uint32_t width, uint32_t height, uint32_t pitch, void* memory)
    : CodecBuffer(width, height, pitch, memory) {
    SettlePixelLayout(PixelBytes(Argb16));
}

PixelBuffer16::~PixelBuffer16() {}

void PixelBuffer16::CopyFrom(CodecBuffer& other) {
    CopyBlocksFrom<uint16_t>(other, &CodecBuffer::ReadBlock16, &CodecBuffer::WriteBlock16);
}

BufferType PixelBuffer16::GetBufferType() const { return Argb16; }

bool PixelBuffer16::ReadChannel(uint32_t x, uint32_t y, uint16_t* out, uint32_t index) {
    // A larger index would address the next pixel, or past the end of the row.
    if (data == nullptr || index > 3) return false;
    // Samples are two bytes each, so alpha, index 3, sits at bytes 6 and 7 of its 8-byte pixel.
    return ReadEdgePaddedBlock(x, y, width, height, out, [this, index](uint32_t col, uint32_t row, uint16_t* dst) {
        std::memcpy(dst, Row(row) + kPixelBytes16 * static_cast<size_t>(col) + 2 * index, 2);
    });
}

bool PixelBuffer16::WriteChannel(uint32_t x, uint32_t y, const uint16_t* in, uint32_t index) {
    if (data == nullptr || index > 3) return false;
    // Only the two bytes of the chosen sample are stored; unlike the 8-bit class, the neighbouring
    // channels are neither read nor rewritten.
    return WriteClippedBlock(x, y, width, height, in, [this, index](uint32_t col, uint32_t row, uint16_t value) {
        std::memcpy(Row(row) + kPixelBytes16 * static_cast<size_t>(col) + 2 * index, &value, 2);
    });
}

bool PixelBuffer16::ReadBlock16(uint32_t x, uint32_t y, uint16_t* out) {
    if (data == nullptr) return false;
    // A tile is 16 pixels of four samples, so out needs room for 64 uint16 values.
    return ReadEdgePaddedPixels<4>(x, y, width, height, out, [this](uint32_t col, uint32_t row, uint16_t* dst) {
        std::memcpy(dst, Row(row) + kPixelBytes16 * static_cast<size_t>(col), kPixelBytes16);
    });
}

bool PixelBuffer16::WriteBlock16(uint32_t x, uint32_t y, const uint16_t* in) {
    if (data == nullptr) return false;
    return WriteClippedPixels<4>(x, y, width, height, in, [this](uint32_t col, uint32_t row, const uint16_t* src) {
        std::memcpy(Row(row) + kPixelBytes16 * static_cast<size_t>(col), src, kPixelBytes16);
    });
}

PixelBufferF::PixelBufferF(uint32_t width, uint32_t height, uint32_t pitch, void* memory)
    : CodecBuffer(width, height, pitch, memory) {
    SettlePixelLayout(PixelBytes(ArgbF));
}

PixelBufferF::~PixelBufferF() {}

// CopyFrom is not overridden here, so copies into this class go through the CodecBuffer version.
BufferType PixelBufferF::GetBufferType() const { return ArgbF; }

// Samples move by memcpy only, never through float arithmetic, so NaN payloads,
// infinities and out-of-range values come back bit for bit.
bool PixelBufferF::ReadChannel(uint32_t x, uint32_t y, float* out, uint32_t index) {
    if (data == nullptr || index > 3) return false;
    return ReadEdgePaddedBlock(x, y, width, height, out, [this, index](uint32_t col, uint32_t row, float* dst) {
        std::memcpy(dst, Row(row) + kPixelBytesF * static_cast<size_t>(col) + 4 * index, 4);
    });
}

bool PixelBufferF::WriteChannel(uint32_t x, uint32_t y, const float* in, uint32_t index) {
    if (data == nullptr || index > 3) return false;
    // The one-sample pixel form hands the lambda a pointer instead of a float by value, which lets
    // the sample travel by memcpy alone.
    return WriteClippedPixels<1>(x, y, width, height, in, [this, index](uint32_t col, uint32_t row, const float* src) {
        std::memcpy(Row(row) + kPixelBytesF * static_cast<size_t>(col) + 4 * index, src, 4);
    });
}

bool PixelBufferF::ReadBlockF(uint32_t x, uint32_t y, float* out) {
    if (data == nullptr) return false;
    return ReadEdgePaddedPixels<4>(x, y, width, height, out, [this](uint32_t col, uint32_t row, float* dst) {
        std::memcpy(dst, Row(row) + kPixelBytesF * static_cast<size_t>(col), kPixelBytesF);
    });
}

bool PixelBufferF::WriteBlockF(uint32_t x, uint32_t y, const float* in) {
    if (data == nullptr) return false;
    // Copies all 16 bytes of a pixel at once, with no clamping to the 0 to 1 range.
    return WriteClippedPixels<4>(x, y, width, height, in, [this](uint32_t col, uint32_t row, const float* src) {
        std::memcpy(Row(row) + kPixelBytesF * static_cast<size_t>(col), src, kPixelBytesF);
    });
}

}  // namespace texcodec
