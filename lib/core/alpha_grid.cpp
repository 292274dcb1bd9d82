// The alpha search's grid: candidate pairs around the extremes of the
// values, each row of the grid offered to the form, the winner then refined;
// and the error of one candidate, for tests.
#include <algorithm>
#include <type_traits>

#include "core/alpha_forms.h"
#include "core/alpha_kernels.h"
#include "core/alpha_search.h"
#include "core/search_constants.h"

namespace texcodec {
namespace alpha_forms {
namespace {

constexpr float kGridMinRange = 0.1875f;  // 48 / 256
constexpr float kGridMargin = 0.1f;
constexpr float kGridStep = 0.018f;

// The number of grid steps nearest to a distance, 0 to 8 (NaN gives 0).
int GridSteps(float distance) {
    const float steps = distance * (1.0f / kGridStep) + 0.5f;
    if (!(steps > 0.0f)) return 0;
    return steps < 8.0f ? static_cast<int>(steps) : 8;
}

}  // namespace

template <class Form>
RefinedAlphaEndpoints FitAlphaEndpoints(const AlphaPoints& points, int levels) {
    const Form form(points, levels);
    const float lo = points.values[0];
    const float hi = points.values[points.count - 1];
    const float mid = (lo + hi) * 0.5f;
    // Without a grid candidate (only possible for out-of-range input, whose
    // grid can be empty) the neighbour search starts from the extremes.
    BestCandidate best = {kGridStartError, lo, hi, false, kInfinity};
    if (hi - lo > kGridMinRange) {
        float aStart = lo - kGridMargin;
        if (aStart < 0.0f) aStart = 0.0f;
        float bStart = hi + kGridMargin;
        if (bStart > 1.0f) bStart = 1.0f;
        float aEnd = lo + kGridMargin;
        if (mid < aEnd) aEnd = mid;
        float bEnd = hi - kGridMargin;
        if (mid > bEnd) bEnd = mid;
        // Every a restarts b from bStart, so the b of a row are the same for
        // every row.
        alignas(16) float bs[kMaxGridSteps];
        int rowLength = 0;
        for (float b = bStart; rowLength < kMaxGridSteps && b >= bEnd; b -= kGridStep) bs[rowLength++] = b;
        FillGroups(bs, rowLength);
        if (rowLength > 0 && aStart < aEnd) {
            // The winner usually lies near (lo, hi), a few steps inside the
            // grid's corner; the grid's own a and b values there are looked
            // at first.
            const int row = GridSteps(lo - aStart);
            const int column = std::min(GridSteps(bStart - hi), rowLength - 1);
            float a = aStart;
            for (int i = 0; i < row && a + kGridStep < aEnd; ++i) a += kGridStep;
            form.Foresee(a, bs + column / kLanes * kLanes, best);
        }
        float a = aStart;
        for (int i = 0; i < kMaxGridSteps && a < aEnd; ++i, a += kGridStep) form.OfferRow(a, bs, rowLength, best);
    }
    // A grid winner lies in 0..1 already, so the refinement's limits leave
    // it unchanged and its first candidate is the winner itself.
    return Refine(form, best.error, best.a, best.b, best.improved);
}

template RefinedAlphaEndpoints FitAlphaEndpoints<OneAtATime>(const AlphaPoints&, int);
template RefinedAlphaEndpoints FitAlphaEndpoints<FourWide<FourLanes>>(const AlphaPoints&, int);
#if TEXCODEC_LANES_EIGHT
template RefinedAlphaEndpoints FitAlphaEndpoints<FourWide<EightLanes>>(const AlphaPoints&, int);
#endif
#if TEXCODEC_LANES_SIXTEEN
template RefinedAlphaEndpoints FitAlphaEndpoints<FourWide<SixteenLanes>>(const AlphaPoints&, int);
#endif

}  // namespace alpha_forms

float AlphaQuantisationError(const float* values, const float* weights, int n, int levels, float a, float b,
                             float best, SearchWidth form) {
    const alpha_forms::AlphaPoints points(values, weights, n);
    if (form == SearchWidth::kOneAtATime) return alpha_forms::OneAtATimeError(points, levels, a, b, best);
    const lanes::Float4 errors = four::kernels::Errors<lanes::Float4, false>(
        alpha_forms::SpreadPoints(points, levels), lanes::Float4::Set1(a), lanes::Float4::Set1(b), 0.0f);
    return errors.Lane(0);
}

}  // namespace texcodec
