// Which codec handles a texture format. Every format of one CodecType shares
// its codec; FormatToCodecType (formats.h) maps a TextureFormat to it.
#pragma once

#include <cstdint>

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
    CodecBc7 = 15,
};

}  // namespace texcodec
