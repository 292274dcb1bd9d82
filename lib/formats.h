// Internal view of the texture formats: which codec handles a format and how
// many bytes its blocks take.
#pragma once

#include <cstdint>

#include "texcodec.h"

namespace texcodec {

enum CodecType : int32_t {
    CodecUnknown = 0,
    CodecUncompressed = 1,
    CodecDxt1 = 2,
    CodecDxt3 = 3,
    CodecDxt5 = 4,
    CodecDxt5RedInAlpha = 5,
    CodecDxt5GreenInAlpha = 6,
    CodecDxt5GreenInAlphaBlueInGreen = 7,
    CodecDxt5GreenInAlphaRedInGreen = 8,
    CodecDxt5BlueInAlpha = 9,
    CodecDxt5RedInAlphaNoBlue = 10,
    CodecSingleChannel = 11,
    CodecTwoChannelGreenFirst = 12,
    CodecTwoChannelRedFirst = 13,
    CodecDxt5TwoChannel = 14,
};

CodecType FormatToCodecType(int32_t format);

// ceil(width / 4) x ceil(height / 4) x block bytes, in 32-bit arithmetic
// (the product wraps for data of 2^29 bytes or more; see IsWithinSupportedRange).
uint32_t CompressedSize(CodecType codecType, uint32_t width, uint32_t height);

// False for a record whose size does not fit the 32-bit arithmetic of the
// size rules; such a record is unusable.
bool IsWithinSupportedRange(const Texture& texture);

}  // namespace texcodec
