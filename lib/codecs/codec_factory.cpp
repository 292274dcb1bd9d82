#include "codecs/codec_factory.h"

#include <new>

#include "codecs/channel_codecs.h"
#include "codecs/dxt_codecs.h"
#include "codecs/swizzled_dxt5_codecs.h"

namespace texcodec {
namespace {

template <class T>
Codec* Make() {
    return new (std::nothrow) T();
}

}  // namespace

Codec* CreateCodec(CodecType codecType) {
    switch (codecType) {
        case CodecDxt1: return Make<Dxt1Codec>();
        case CodecDxt3: return Make<Dxt3Codec>();
        case CodecDxt5: return Make<Dxt5Codec>();
        case CodecDxt5RedInAlpha: return Make<Dxt5RedInAlphaCodec>();
        case CodecDxt5GreenInAlpha: return Make<Dxt5GreenInAlphaCodec>();
        case CodecDxt5GreenInAlphaBlueInGreen: return Make<Dxt5GreenInAlphaBlueInGreenCodec>();
        case CodecDxt5GreenInAlphaRedInGreen: return Make<Dxt5GreenInAlphaRedInGreenCodec>();
        case CodecDxt5BlueInAlpha: return Make<Dxt5BlueInAlphaCodec>();
        case CodecDxt5RedInAlphaNoBlue: return Make<Dxt5RedInAlphaNoBlueCodec>();
        case CodecSingleChannel: return new (std::nothrow) SingleChannelCodec(CodecSingleChannel);
        case CodecTwoChannelGreenFirst: return new (std::nothrow) TwoChannelCodec(CodecTwoChannelGreenFirst);
        case CodecTwoChannelRedFirst: return new (std::nothrow) TwoChannelCodec(CodecTwoChannelRedFirst);
        case CodecDxt5TwoChannel: return Make<Dxt5TwoChannelCodec>();
        default: return nullptr;
    }
}

}  // namespace texcodec
