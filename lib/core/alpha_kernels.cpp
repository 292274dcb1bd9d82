// The eight- and sixteen-lane instances of the alpha kernels: the text of
// alpha_kernels-inl.h inside the regions compiled for them (the four-lane
// one is inline, in alpha_kernels.h).
#include "core/alpha_kernels.h"

#include <limits>

#include "core/float4.h"
#include "core/float16.h"
#include "core/float8.h"

namespace texcodec {

#if TEXCODEC_LANES_EIGHT
TEXCODEC_EIGHT_LANES_BEGIN
namespace eight {
namespace instance {
using Lanes = lanes::Float8;
#include "core/alpha_kernels-inl.h"
}  // namespace instance

void OfferAlpha(const AlphaSpread& points, const float* as, int aStep, const float* bs, int count,
                BestCandidate& best) {
    instance::OfferAlpha(points, as, aStep, bs, count, best);
}
}  // namespace eight
TEXCODEC_EIGHT_LANES_END
#endif

#if TEXCODEC_LANES_SIXTEEN
TEXCODEC_SIXTEEN_LANES_BEGIN
namespace sixteen {
namespace instance {
using Lanes = lanes::Float16;
#include "core/alpha_kernels-inl.h"
}  // namespace instance

void OfferAlpha(const AlphaSpread& points, const float* as, int aStep, const float* bs, int count,
                BestCandidate& best) {
    instance::OfferAlpha(points, as, aStep, bs, count, best);
}
}  // namespace sixteen
TEXCODEC_SIXTEEN_LANES_END
#endif

}  // namespace texcodec
