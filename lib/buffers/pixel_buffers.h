// The three uncompressed pixel buffers. Each implements its own sample type
// directly and leaves every other representation to the CodecBuffer defaults.
#pragma once

#include <cstdint>

#include "buffers/codec_buffer.h"

namespace texcodec {

// 32-bit words 0xAARRGGBB (bytes B, G, R, A). The pitch is raised to 4 x width
// when it is not larger.
class PixelBuffer8 : public CodecBuffer {
public:
    PixelBuffer8(uint32_t width, uint32_t height, uint32_t pitch, void* memory);
    ~PixelBuffer8() override;

    void CopyFrom(CodecBuffer& other) override;
    BufferType GetBufferType() const override;

    bool ReadRed8(uint32_t x, uint32_t y, uint8_t* out) override;
    bool ReadGreen8(uint32_t x, uint32_t y, uint8_t* out) override;
    bool ReadBlue8(uint32_t x, uint32_t y, uint8_t* out) override;
    bool ReadAlpha8(uint32_t x, uint32_t y, uint8_t* out) override;
    bool WriteRed8(uint32_t x, uint32_t y, const uint8_t* in) override;
    bool WriteGreen8(uint32_t x, uint32_t y, const uint8_t* in) override;
    bool WriteBlue8(uint32_t x, uint32_t y, const uint8_t* in) override;
    bool WriteAlpha8(uint32_t x, uint32_t y, const uint8_t* in) override;
    bool ReadBlock8(uint32_t x, uint32_t y, uint8_t* out) override;
    bool WriteBlock8(uint32_t x, uint32_t y, const uint8_t* in) override;
    bool ReadTileRun8(uint32_t x, uint32_t y, uint32_t count, uint8_t* out) override;

    // shift: bit offset of the channel in the pixel word (0, 8, 16, 24).
    virtual bool ReadChannel(uint32_t x, uint32_t y, uint8_t* out, uint32_t shift);
    virtual bool WriteChannel(uint32_t x, uint32_t y, const uint8_t* in, uint32_t shift);
};

// Four uint16 samples a pixel: R, G, B, A. Pitch raised to 8 x width.
class PixelBuffer16 : public CodecBuffer {
public:
    PixelBuffer16(uint32_t width, uint32_t height, uint32_t pitch, void* memory);
    ~PixelBuffer16() override;

    void CopyFrom(CodecBuffer& other) override;
    BufferType GetBufferType() const override;

    bool ReadRed16(uint32_t x, uint32_t y, uint16_t* out) override;
    bool ReadGreen16(uint32_t x, uint32_t y, uint16_t* out) override;
    bool ReadBlue16(uint32_t x, uint32_t y, uint16_t* out) override;
    bool ReadAlpha16(uint32_t x, uint32_t y, uint16_t* out) override;
    bool WriteRed16(uint32_t x, uint32_t y, const uint16_t* in) override;
    bool WriteGreen16(uint32_t x, uint32_t y, const uint16_t* in) override;
    bool WriteBlue16(uint32_t x, uint32_t y, const uint16_t* in) override;
    bool WriteAlpha16(uint32_t x, uint32_t y, const uint16_t* in) override;
    bool ReadBlock16(uint32_t x, uint32_t y, uint16_t* out) override;
    bool WriteBlock16(uint32_t x, uint32_t y, const uint16_t* in) override;

    // index: sample position in the pixel (0 red .. 3 alpha).
    virtual bool ReadChannel(uint32_t x, uint32_t y, uint16_t* out, uint32_t index);
    virtual bool WriteChannel(uint32_t x, uint32_t y, const uint16_t* in, uint32_t index);
};

// Four 32-bit floats a pixel: R, G, B, A, stored and returned bit for bit
// (out-of-range values, infinities and NaNs included). Pitch raised to
// 16 x width.
class PixelBufferF : public CodecBuffer {
public:
    PixelBufferF(uint32_t width, uint32_t height, uint32_t pitch, void* memory);
    ~PixelBufferF() override;

    BufferType GetBufferType() const override;

    bool ReadRedF(uint32_t x, uint32_t y, float* out) override;
    bool ReadGreenF(uint32_t x, uint32_t y, float* out) override;
    bool ReadBlueF(uint32_t x, uint32_t y, float* out) override;
    bool ReadAlphaF(uint32_t x, uint32_t y, float* out) override;
    bool WriteRedF(uint32_t x, uint32_t y, const float* in) override;
    bool WriteGreenF(uint32_t x, uint32_t y, const float* in) override;
    bool WriteBlueF(uint32_t x, uint32_t y, const float* in) override;
    bool WriteAlphaF(uint32_t x, uint32_t y, const float* in) override;
    bool ReadBlockF(uint32_t x, uint32_t y, float* out) override;
    bool WriteBlockF(uint32_t x, uint32_t y, const float* in) override;

    virtual bool ReadChannel(uint32_t x, uint32_t y, float* out, uint32_t index);
    virtual bool WriteChannel(uint32_t x, uint32_t y, const float* in, uint32_t index);
};

}  // namespace texcodec
