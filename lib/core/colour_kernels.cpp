// The instances of the colour kernels: the text of colour_kernels-inl.h over
// four lanes, and over eight and sixteen inside the regions compiled for
// them.
#include "core/colour_kernels.h"

#include "core/float4.h"
#include "core/float16.h"
#include "core/float8.h"

namespace texcodec {

namespace four {
using Lanes = lanes::Float4;
using Doubles = lanes::Double2;
#include "core/colour_kernels-inl.h"
}  // namespace four

#if TEXCODEC_LANES_EIGHT
TEXCODEC_EIGHT_LANES_BEGIN
namespace eight {
using Lanes = lanes::Float8;
using Doubles = lanes::Double4;
#include "core/colour_kernels-inl.h"
}  // namespace eight
TEXCODEC_EIGHT_LANES_END
#endif

#if TEXCODEC_LANES_SIXTEEN
TEXCODEC_SIXTEEN_LANES_BEGIN
namespace sixteen {
using Lanes = lanes::Float16;
using Doubles = lanes::Double8;
#include "core/colour_kernels-inl.h"
}  // namespace sixteen
TEXCODEC_SIXTEEN_LANES_END
#endif

}  // namespace texcodec
