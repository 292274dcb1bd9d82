// SwizzledDxt5Codec, a DXT5 codec that reads and writes each tile through four
// hooks, and the six codecs built on it that move one colour channel into
// alpha (and empty one or two colour channels) before encoding, and move it
// back, with opaque alpha, after decoding. The source alpha is not stored.
#pragma once

#include "codecs/dxtc_codec.h"

namespace texcodec {

// A DXT5 codec that rearranges channels on the way in and out through four
// hooks.
class SwizzledDxt5Codec : public DxtcCodec {
public:
    explicit SwizzledDxt5Codec(CodecType type) : DxtcCodec(type) {}
    ~SwizzledDxt5Codec() override;

    CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback, intptr_t user1,
                         intptr_t user2) override;
    CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) override;

    virtual void FetchBlockFloat(CodecBuffer& buffer, uint32_t x, uint32_t y, float* pixels) = 0;
    virtual void FetchBlock(CodecBuffer& buffer, uint32_t x, uint32_t y, uint32_t* pixels) = 0;
    virtual void StoreBlockFloat(CodecBuffer& buffer, uint32_t x, uint32_t y, const float* pixels) = 0;
    virtual void StoreBlock(CodecBuffer& buffer, uint32_t x, uint32_t y, const uint32_t* pixels) = 0;
};

// One channel arrangement. Channels are numbered R 0, G 1, B 2, A 3; -1 is an
// emptied channel.
struct ChannelSwizzle {
    int encoded[4];  // source channel handed to the encoder as R, G, B, A
    int decoded[3];  // decoded channel stored as R, G, B (alpha becomes opaque)
};

template <CodecType kType>
class SwizzledDxt5CodecFor : public SwizzledDxt5Codec {
public:
    SwizzledDxt5CodecFor() : SwizzledDxt5Codec(kType) {}

    void FetchBlockFloat(CodecBuffer& buffer, uint32_t x, uint32_t y, float* pixels) override;
    void FetchBlock(CodecBuffer& buffer, uint32_t x, uint32_t y, uint32_t* pixels) override;
    void StoreBlockFloat(CodecBuffer& buffer, uint32_t x, uint32_t y, const float* pixels) override;
    void StoreBlock(CodecBuffer& buffer, uint32_t x, uint32_t y, const uint32_t* pixels) override;
};

class Dxt5RedInAlphaCodec final : public SwizzledDxt5CodecFor<CodecDxt5RedInAlpha> {
public:
    ~Dxt5RedInAlphaCodec() override;
};

class Dxt5GreenInAlphaCodec final : public SwizzledDxt5CodecFor<CodecDxt5GreenInAlpha> {
public:
    ~Dxt5GreenInAlphaCodec() override;
};

// Each weight name addresses the encoded channel that carries its source
// channel: "WeightG" is the blue weight, "WeightB" the green weight.
class Dxt5GreenInAlphaBlueInGreenCodec final : public SwizzledDxt5CodecFor<CodecDxt5GreenInAlphaBlueInGreen> {
public:
    ~Dxt5GreenInAlphaBlueInGreenCodec() override;
    using DxtcCodec::GetParameter;
    using DxtcCodec::SetParameter;
    bool SetParameter(const char* name, float value) override;
    bool GetParameter(const char* name, float* out) override;
};

// "WeightR" is the green weight, "WeightG" the red weight.
class Dxt5GreenInAlphaRedInGreenCodec final : public SwizzledDxt5CodecFor<CodecDxt5GreenInAlphaRedInGreen> {
public:
    ~Dxt5GreenInAlphaRedInGreenCodec() override;
    using DxtcCodec::GetParameter;
    using DxtcCodec::SetParameter;
    bool SetParameter(const char* name, float value) override;
    bool GetParameter(const char* name, float* out) override;
};

class Dxt5BlueInAlphaCodec final : public SwizzledDxt5CodecFor<CodecDxt5BlueInAlpha> {
public:
    ~Dxt5BlueInAlphaCodec() override;
};

class Dxt5RedInAlphaNoBlueCodec final : public SwizzledDxt5CodecFor<CodecDxt5RedInAlphaNoBlue> {
public:
    ~Dxt5RedInAlphaNoBlueCodec() override;
};

}  // namespace texcodec
