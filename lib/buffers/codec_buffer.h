// CodecBuffer: one image (or its compressed form) handed out as 4x4 blocks in
// any sample type. A concrete buffer implements its own representation; the
// defaults here convert through it, so a codec can read or write any layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffers/block_grid.h"

namespace texcodec {

enum BufferType : int32_t {
    NoBufferType = 0,
    Argb8 = 1,
    Argb16 = 2,
    ArgbF = 3,
    Blocks4Bpp = 4,
    Blocks8Bpp = 5,
    Blocks16Bpp = 6,
};

// Bytes a pixel takes in the pixel layouts (4, 8, 16); 0 for block layouts.
constexpr uint32_t PixelBytes(BufferType type) {
    return type == Argb8 ? 4 : type == Argb16 ? 8 : type == ArgbF ? 16 : 0;
}

enum class Channel : int { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };

// Block layouts (top-left pixel (x, y)):
//  channel block: 16 samples, sample 4r + c = block row r, column c;
//  pixel block:   16 pixels in that order, 4 samples each: R, G, B, A for D, F
//                 and 16; B, G, R, A for 8, so a pixel read as a little-endian
//                 word is 0xAARRGGBB.
// Every operation returns false, touching nothing, when the block's top-left
// pixel lies outside the image, when neither this class nor one conversion
// step can serve the request, or when the buffer holds no memory (data null:
// its allocation failed or its layout does not fit 32-bit pitches).
class CodecBuffer {
public:
    CodecBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory);
    virtual ~CodecBuffer();

    CodecBuffer(const CodecBuffer&) = delete;
    CodecBuffer& operator=(const CodecBuffer&) = delete;

    // Copies the whole image of other; does nothing when the sizes differ.
    virtual void CopyFrom(CodecBuffer& other);
    virtual BufferType GetBufferType() const;

    virtual bool ReadRedD(uint32_t x, uint32_t y, double* out);
    virtual bool ReadRedF(uint32_t x, uint32_t y, float* out);
    virtual bool ReadRed16(uint32_t x, uint32_t y, uint16_t* out);
    virtual bool ReadRed8(uint32_t x, uint32_t y, uint8_t* out);
    virtual bool ReadGreenD(uint32_t x, uint32_t y, double* out);
    virtual bool ReadGreenF(uint32_t x, uint32_t y, float* out);
    virtual bool ReadGreen16(uint32_t x, uint32_t y, uint16_t* out);
    virtual bool ReadGreen8(uint32_t x, uint32_t y, uint8_t* out);
    virtual bool ReadBlueD(uint32_t x, uint32_t y, double* out);
    virtual bool ReadBlueF(uint32_t x, uint32_t y, float* out);
    virtual bool ReadBlue16(uint32_t x, uint32_t y, uint16_t* out);
    virtual bool ReadBlue8(uint32_t x, uint32_t y, uint8_t* out);
    virtual bool ReadAlphaD(uint32_t x, uint32_t y, double* out);
    virtual bool ReadAlphaF(uint32_t x, uint32_t y, float* out);
    virtual bool ReadAlpha16(uint32_t x, uint32_t y, uint16_t* out);
    virtual bool ReadAlpha8(uint32_t x, uint32_t y, uint8_t* out);

    virtual bool WriteRedD(uint32_t x, uint32_t y, const double* in);
    virtual bool WriteRedF(uint32_t x, uint32_t y, const float* in);
    virtual bool WriteRed16(uint32_t x, uint32_t y, const uint16_t* in);
    virtual bool WriteRed8(uint32_t x, uint32_t y, const uint8_t* in);
    virtual bool WriteGreenD(uint32_t x, uint32_t y, const double* in);
    virtual bool WriteGreenF(uint32_t x, uint32_t y, const float* in);
    virtual bool WriteGreen16(uint32_t x, uint32_t y, const uint16_t* in);
    virtual bool WriteGreen8(uint32_t x, uint32_t y, const uint8_t* in);
    virtual bool WriteBlueD(uint32_t x, uint32_t y, const double* in);
    virtual bool WriteBlueF(uint32_t x, uint32_t y, const float* in);
    virtual bool WriteBlue16(uint32_t x, uint32_t y, const uint16_t* in);
    virtual bool WriteBlue8(uint32_t x, uint32_t y, const uint8_t* in);
    virtual bool WriteAlphaD(uint32_t x, uint32_t y, const double* in);
    virtual bool WriteAlphaF(uint32_t x, uint32_t y, const float* in);
    virtual bool WriteAlpha16(uint32_t x, uint32_t y, const uint16_t* in);
    virtual bool WriteAlpha8(uint32_t x, uint32_t y, const uint8_t* in);

    virtual bool ReadBlockD(uint32_t x, uint32_t y, double* out);
    virtual bool ReadBlockF(uint32_t x, uint32_t y, float* out);
    virtual bool ReadBlock16(uint32_t x, uint32_t y, uint16_t* out);
    virtual bool ReadBlock8(uint32_t x, uint32_t y, uint8_t* out);

    virtual bool WriteBlockD(uint32_t x, uint32_t y, const double* in);
    virtual bool WriteBlockF(uint32_t x, uint32_t y, const float* in);
    virtual bool WriteBlock16(uint32_t x, uint32_t y, const uint16_t* in);
    virtual bool WriteBlock8(uint32_t x, uint32_t y, const uint8_t* in);

    // Raw compressed words of the block covering pixel (x, y); only
    // BlockBuffer implements them.
    virtual bool ReadRawBlock(uint32_t x, uint32_t y, uint32_t* words, uint32_t wordCount);
    virtual bool WriteRawBlock(uint32_t x, uint32_t y, const uint32_t* words, uint32_t wordCount);

    // Runs along one row of tiles: count tiles from the one at pixel (x, y)
    // rightwards. ReadTileRun8 fills out with count ReadBlock8 blocks (64
    // bytes each), a tile it cannot read as zeros; WriteRawBlockRun stores
    // count blocks of wordCount words each as WriteRawBlock would. Both
    // return false if any tile of the run failed. The defaults loop over the
    // single-tile calls; buffers override them where a run is one copy.
    virtual bool ReadTileRun8(uint32_t x, uint32_t y, uint32_t count, uint8_t* out);
    virtual bool WriteRawBlockRun(uint32_t x, uint32_t y, const uint32_t* words, uint32_t wordCount, uint32_t count);

    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }
    uint32_t GetPitch() const { return pitch; }
    uint8_t* GetData() const { return data; }
    bool OwnsMemory() const { return data != nullptr && !externalMemory; }

protected:
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    bool externalMemory;
    uint8_t* data;

    // Allocates bytes of uninitialised memory for a buffer created without
    // any; leaves data null when the allocation fails.
    void AllocateOwnMemory(uint64_t bytes);

    // Settles the pitch of a pixel buffer with pixelBytes a pixel: a pitch not
    // larger than the packed row becomes the packed row. A packed row beyond
    // 32 bits cannot be addressed, so such a buffer drops its memory (data
    // null) and refuses every block. Allocates height x pitch bytes when no
    // memory was given.
    void SettlePixelLayout(uint32_t pixelBytes);

    // Start of pixel row y (y < height).
    uint8_t* Row(uint32_t y) const { return data + static_cast<size_t>(y) * pitch; }

    // The CopyFrom loop in one sample type: each block is read from other and
    // written here at the same position. A block that other cannot read is
    // left alone rather than written from an undefined temporary.
    template <class Sample>
    void CopyBlocksFrom(CodecBuffer& other, bool (CodecBuffer::*read)(uint32_t, uint32_t, Sample*),
                        bool (CodecBuffer::*write)(uint32_t, uint32_t, const Sample*)) {
        if (other.width != width || other.height != height) return;
        const uint32_t blocksAcross = BlocksAlong(width);
        const uint32_t blocksDown = BlocksAlong(height);
        for (uint32_t j = 0; j < blocksDown; ++j) {
            for (uint32_t i = 0; i < blocksAcross; ++i) {
                Sample block[64];
                if ((other.*read)(4 * i, 4 * j, block)) (this->*write)(4 * i, 4 * j, block);
            }
        }
    }

private:
    template <class To, class... From>
    bool ReadChannelVia(Channel channel, uint32_t x, uint32_t y, To* out);
    template <class From, class... To>
    bool WriteChannelVia(Channel channel, uint32_t x, uint32_t y, const From* in);
    template <class To, class... From>
    bool ReadBlockVia(uint32_t x, uint32_t y, To* out);
    template <class From, class... To>
    bool WriteBlockVia(uint32_t x, uint32_t y, const From* in);
    template <class From, class To>
    bool TryReadChannel(Channel channel, uint32_t x, uint32_t y, To* out);
    template <class To, class From>
    bool TryWriteChannel(Channel channel, uint32_t x, uint32_t y, const From* in);
    template <class From, class To>
    bool TryReadBlock(uint32_t x, uint32_t y, To* out);
    template <class To, class From>
    bool TryWriteBlock(uint32_t x, uint32_t y, const From* in);
};

// Pixel-block form of the edge rule below: element k of the block is
// out[n * k] to out[n * k + n - 1], with n = kSamples. fetch(col, row, dst)
// copies one pixel of the image into dst. Repeats are byte copies, so every
// bit of a sample (NaN payloads included) survives.
template <uint32_t kSamples, class Sample, class Fetch>
bool ReadEdgePaddedPixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height, Sample* out, Fetch fetch) {
    if (x >= width || y >= height) return false;
    const uint32_t cols = width - x < 4 ? width - x : 4;
    const uint32_t rows = height - y < 4 ? height - y : 4;
    // Position of the source element for each missing position (k = 1, 2, 3 present).
    static const uint32_t kRepeat[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 2, 0}};
    constexpr size_t kPixelBytes = kSamples * sizeof(Sample);
    for (uint32_t r = 0; r < rows; ++r) {
        Sample* row = out + kSamples * 4 * r;
        for (uint32_t c = 0; c < cols; ++c) fetch(x + c, y + r, row + kSamples * c);
        for (uint32_t c = cols; c < 4; ++c)
            std::memcpy(row + kSamples * c, row + kSamples * kRepeat[cols][c], kPixelBytes);
    }
    for (uint32_t r = rows; r < 4; ++r)
        std::memcpy(out + kSamples * 4 * r, out + kSamples * 4 * kRepeat[rows][r], 4 * kPixelBytes);
    return true;
}

// Fills a 4x4 block from the image by the edge rule shared by every pixel
// buffer: missing columns of a row repeat as p0 p1 p2 p0 / p0 p1 p1 p0 /
// p0 p0 p0 p0, missing rows the same way from the completed rows. fetch(col,
// row, dst) copies one element (pixel or sample) of the image into dst.
// Returns false when (x, y) lies outside the image.
template <class Element, class Fetch>
bool ReadEdgePaddedBlock(uint32_t x, uint32_t y, uint32_t width, uint32_t height, Element* out, Fetch fetch) {
    return ReadEdgePaddedPixels<1>(x, y, width, height, out, fetch);
}

// Stores the existing positions of a 4x4 block; store(col, row, src).
template <class Element, class Store>
bool WriteClippedBlock(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const Element* in, Store store) {
    if (x >= width || y >= height) return false;
    const uint32_t cols = width - x < 4 ? width - x : 4;
    const uint32_t rows = height - y < 4 ? height - y : 4;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) store(x + c, y + r, in[4 * r + c]);
    return true;
}

// Pixel-block form: store(col, row, src) with src pointing at the kSamples
// samples of one block position.
template <uint32_t kSamples, class Sample, class Store>
bool WriteClippedPixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const Sample* in, Store store) {
    if (x >= width || y >= height) return false;
    const uint32_t cols = width - x < 4 ? width - x : 4;
    const uint32_t rows = height - y < 4 ? height - y : 4;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) store(x + c, y + r, in + kSamples * (4 * r + c));
    return true;
}

}  // namespace texcodec
