// The defaults of Codec: no parameter names.
#include "codecs/codec.h"

namespace texcodec {

Codec::~Codec() = default;

bool Codec::SetParameter(const char*, float) { return false; }
bool Codec::SetParameter(const char*, int32_t) { return false; }
bool Codec::GetParameter(const char*, float*) { return false; }
bool Codec::GetParameter(const char*, int32_t*) { return false; }
CodecType Codec::GetType() const { return type; }

}  // namespace texcodec
