// The one place a Codec is made by type. The caller releases the codec
// through its virtual destructor.
#pragma once

#include "codecs/codec.h"
#include "codecs/codec_type.h"

namespace texcodec {

// A new codec for codecType, or null for a type without a codec (unknown,
// uncompressed, out of range) or when memory runs out.
Codec* CreateCodec(CodecType codecType);

}  // namespace texcodec
