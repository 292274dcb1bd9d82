// The classic block formats: DXT1 (8-byte colour blocks), DXT3 (explicit
// 4-bit alpha + colour) and DXT5 (interpolated alpha + colour).
#pragma once

#include "codecs/dxtc_codec.h"

namespace texcodec {

// Of the three codecs only this one overrides CreateBuffer. Its blocks are 8 bytes, half of what a
// 4x4 tile takes in the other two formats.
class Dxt1Codec : public DxtcCodec {
public:
    Dxt1Codec() : DxtcCodec(CodecDxt1) {}
    ~Dxt1Codec() override;
    CodecBuffer* CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory) override;
    CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback, intptr_t user1,
                         intptr_t user2) override;
    CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) override;
};

// A block is 16 bytes: the explicit alpha, 4 bits for each of 16 pixels, fills the first 8 and the
// colour half the last 8.
class Dxt3Codec : public DxtcCodec {
public:
    Dxt3Codec() : DxtcCodec(CodecDxt3) {}
    ~Dxt3Codec() override;
    CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback, intptr_t user1,
                         intptr_t user2) override;
    CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) override;
};

// Uses the same 16-byte layout as DXT3, but the first half is an interpolated alpha block, so both
// halves need a search.
class Dxt5Codec : public DxtcCodec {
public:
    Dxt5Codec() : DxtcCodec(CodecDxt5) {}
    ~Dxt5Codec() override;
    CodecResult Compress(CodecBuffer& source, CodecBuffer& destination, FeedbackProc feedback, intptr_t user1,
                         intptr_t user2) override;
    CodecResult Decompress(CodecBuffer& source, CodecBuffer& destination) override;
};

}  // namespace texcodec
