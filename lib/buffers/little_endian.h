// Little-endian loads and stores at any alignment, for pixel words and block
// fields alike, and the library's one requirement of its host: little-endian
// byte order. Every layer that moves samples or fields includes this file.
#pragma once

#include <cstdint>
#include <cstring>

// 16-bit and float samples and pixel words move with memcpy, which gives the
// stored little-endian layout only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texcodec needs a little-endian host");

namespace texcodec {

inline uint32_t LoadU16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

inline uint32_t LoadU32(const uint8_t* p) { return LoadU16(p) | LoadU16(p + 2) << 16; }

inline uint64_t LoadU64(const uint8_t* p) { return LoadU32(p) | static_cast<uint64_t>(LoadU32(p + 4)) << 32; }

inline void StoreU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One 32-bit word, such as a pixel 0xAARRGGBB, whose bytes then read B, G, R, A.
inline void StoreWord(uint8_t* p, uint32_t word) { std::memcpy(p, &word, 4); }

}  // namespace texcodec
