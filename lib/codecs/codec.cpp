#include "codecs/codec.h"

#include "buffers/buffer_factory.h"

namespace texcodec {

Codec::~Codec() = default;

bool Codec::SetParameter(const char*, float) { return false; }
bool Codec::SetParameter(const char*, int32_t) { return false; }
bool Codec::GetParameter(const char*, float*) { return false; }
bool Codec::GetParameter(const char*, int32_t*) { return false; }
CodecType Codec::GetType() const { return type; }

BlockCodec::~BlockCodec() = default;

Block4x4Codec::~Block4x4Codec() = default;

CodecBuffer* Block4x4Codec::CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, void* memory) {
    return CreateCodecBuffer(Blocks8Bpp, width, height, pitch, memory);
}

}  // namespace texcodec
