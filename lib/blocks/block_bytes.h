// Little-endian loads and stores of block fields, independent of the host's
// byte order and of alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace texcodec {
namespace blocks {

inline uint32_t LoadU16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

inline uint32_t LoadU32(const uint8_t* p) { return LoadU16(p) | LoadU16(p + 2) << 16; }

inline uint64_t LoadU64(const uint8_t* p) { return LoadU32(p) | static_cast<uint64_t>(LoadU32(p + 4)) << 32; }

inline void StoreU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// For the small routines of the decoders' fast paths, which pay only when
// inlined into their loops.
#if defined(__GNUC__)
#define TEXCODEC_ALWAYS_INLINE inline __attribute__((always_inline))
#define TEXCODEC_UNROLL _Pragma("GCC unroll 16")
#else
#define TEXCODEC_ALWAYS_INLINE inline
#define TEXCODEC_UNROLL
#endif

// One pixel word to an image, in the little-endian order of the 8-bit pixel
// layout, at any alignment.
TEXCODEC_ALWAYS_INLINE void StoreWord(uint8_t* p, uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &word, 4);
#else
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
#endif
}

}  // namespace blocks
}  // namespace texcodec
