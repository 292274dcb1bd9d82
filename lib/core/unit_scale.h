// Byte values 0..255 to the nominal 0..1 scale, shared by the searches (at
// the bottom) and the sample conversions and decoders above them.
#pragma once

namespace texcodec {

constexpr float kInv255 = 0x1.010102p-8f;  // 0x3B808081, nearest float to 1/255

}  // namespace texcodec
