// What the block files share besides their layouts: the little-endian loads
// and stores (buffers/little_endian.h), and the inlining hints of the
// decoders' fast paths.
#pragma once

#include "buffers/little_endian.h"

// For the small routines of the decoders' fast paths, which pay only when
// inlined into their loops. The library builds with GCC and Clang, which both
// take these.
#define TEXCODEC_ALWAYS_INLINE inline __attribute__((always_inline))
#define TEXCODEC_UNROLL _Pragma("GCC unroll 16")

namespace texcodec::blocks {

// The code of this namespace finds the loads and stores unqualified; the
// codecs' fast paths name these two through it.
using texcodec::LoadU32;
using texcodec::StoreWord;

}  // namespace texcodec::blocks
