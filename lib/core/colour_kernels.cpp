// The instances of the colour kernels: the text of colour_kernels-inl.h over
// four lanes, and over eight and sixteen inside the regions compiled for
// them.
#include "core/colour_kernels.h"

#include "core/float4.h"
#include "core/float16.h"
#include "core/float8.h"

namespace texcodec {

#define TEXCODEC_LANE_KERNEL "core/colour_kernels-inl.h"
#include "core/lane_instances-inl.h"

}  // namespace texcodec
