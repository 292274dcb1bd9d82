// Compiles one kernel text once for each lane width this build has: four
// lanes in namespace four, eight in namespace eight (inside the eight-lane
// target region, where the build has AVX2 lanes) and sixteen in namespace
// sixteen (inside the sixteen-lane region, where it has AVX-512F lanes).
// In each, Lanes names the float lanes and Doubles the double lanes of that
// width, so the instances are distinct code the linker never merges. The
// including file names the text and includes this file where the instances
// belong, inside its own namespace:
//
//   #define TEXCODEC_LANE_KERNEL "core/colour_kernels-inl.h"
//   #include "core/lane_instances-inl.h"
//
// float4.h, float8.h and float16.h must be included first. No include
// guard: the file is meant to be included once per kernel text.
#ifndef TEXCODEC_LANE_KERNEL
#error "define TEXCODEC_LANE_KERNEL before including core/lane_instances-inl.h"
#endif

namespace four {
using Lanes = lanes::Float4;
using Doubles = lanes::Double2;
#include TEXCODEC_LANE_KERNEL
}  // namespace four

#if TEXCODEC_LANES_EIGHT
TEXCODEC_EIGHT_LANES_BEGIN
namespace eight {
using Lanes = lanes::Float8;
using Doubles = lanes::Double4;
#include TEXCODEC_LANE_KERNEL
}  // namespace eight
TEXCODEC_EIGHT_LANES_END
#endif

#if TEXCODEC_LANES_SIXTEEN
TEXCODEC_SIXTEEN_LANES_BEGIN
namespace sixteen {
using Lanes = lanes::Float16;
using Doubles = lanes::Double8;
#include TEXCODEC_LANE_KERNEL
}  // namespace sixteen
TEXCODEC_SIXTEEN_LANES_END
#endif

#undef TEXCODEC_LANE_KERNEL
