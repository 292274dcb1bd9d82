// Codecs that store one or two channels as interpolated blocks. The
// two-channel codecs rebuild blue on decoding as the third component of a
// unit vector whose x and y are red and green mapped to -1..1.
#pragma once

#include "codecs/dxtc_codec.h"

namespace texcodec {

// Red only, one 8-byte block a tile; decodes the value into all four channels.
class SingleChannelCodec : public DxtcCodec {
public:
    explicit SingleChannelCodec(CodecType type) : DxtcCodec(type) {}
    ~SingleChannelCodec() override;
    CodecBuffer* CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory) override;
    CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback, intptr_t user1,
                         intptr_t user2) override;
    CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) override;
};

// Red and green as two interpolated blocks; GetType() == CodecTwoChannelGreenFirst
// puts green in bytes 0-7, any other type red. Decoded alpha is 0.
class TwoChannelCodec : public DxtcCodec {
public:
    explicit TwoChannelCodec(CodecType type) : DxtcCodec(type) {}
    ~TwoChannelCodec() override;
    CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback, intptr_t user1,
                         intptr_t user2) override;
    CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) override;

    virtual void DeriveBlueBlockFloat(const float* red, const float* green, float* blue);
    virtual void DeriveBlueBlock(const uint8_t* red, const uint8_t* green, uint8_t* blue);
    virtual float DeriveBlueFloat(float red, float green);
    virtual uint8_t DeriveBlue(uint8_t red, uint8_t green);
};

// One DXT5 block a tile: red in the alpha half, green in the colour half's
// green. Decoded alpha is opaque.
class Dxt5TwoChannelCodec : public TwoChannelCodec {
public:
    Dxt5TwoChannelCodec() : TwoChannelCodec(CodecDxt5TwoChannel) {}
    ~Dxt5TwoChannelCodec() override;
    CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback, intptr_t user1,
                         intptr_t user2) override;
    CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) override;
};

}  // namespace texcodec
