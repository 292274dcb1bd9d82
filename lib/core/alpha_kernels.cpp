// The two instances of the alpha kernel: the text of alpha_kernels-inl.h
// over four lanes, and over eight inside the region compiled for them.
#include "core/alpha_kernels.h"

#include <limits>

#include "core/float4.h"
#include "core/float8.h"

namespace texcodec {

namespace four {
using Lanes = lanes::Float4;
#include "core/alpha_kernels-inl.h"
}  // namespace four

#if TEXCODEC_LANES_EIGHT
TEXCODEC_EIGHT_LANES_BEGIN
namespace eight {
using Lanes = lanes::Float8;
#include "core/alpha_kernels-inl.h"
}  // namespace eight
TEXCODEC_EIGHT_LANES_END
#endif

}  // namespace texcodec
