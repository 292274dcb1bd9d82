// The alpha search's refinement: the neighbour search around a pair, written
// once over the forms.
#include <cstdint>
#include <type_traits>

#include "core/alpha_forms.h"
#include "core/alpha_search.h"
#include "core/float4.h"

namespace texcodec {
namespace alpha_forms {

template <class Form>
RefinedAlphaEndpoints Refine(const Form& form, float error, float lo, float hi, bool pairKnown) {
    // In-range tiles take a few hundred sweeps at most; the cap only bounds
    // the work for hostile floats.
    constexpr int kMaxRefineSweeps = 4096;
    constexpr float kMove = 0.6f / 256.0f;
    // The moves of the eight neighbours, in sweep order after the unchanged
    // pair: low endpoint by 0, -1, +1 steps, and within each the high one.
    alignas(16) static constexpr float kLowMoves[8] = {0.0f, 0.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    alignas(16) static constexpr float kHighMoves[8] = {-1.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f, -1.0f, 1.0f};
    const Float4 lower = Float4::Zero(), upper = Float4::Set1(1.0f), move = Float4::Set1(kMove);
    BestCandidate best = {error, lo, hi, false, kInfinity};
    for (int sweep = 0; sweep < kMaxRefineSweeps; ++sweep) {
        best.improved = false;
        if (!pairKnown) {
            // The low endpoint is kept above 0 and the high one below 1,
            // written as "not greater" and "not less" so that a NaN lands on
            // the limit as well.
            alignas(16) float candLo[kLanes] = {lo > 0.0f ? lo : 0.0f};
            alignas(16) float candHi[kLanes] = {hi < 1.0f ? hi : 1.0f};
            FillGroups(candLo, 1);
            FillGroups(candHi, 1);
            form.Offer(candLo, candHi, 1, best);
        }
        alignas(16) float candLo[8];
        alignas(16) float candHi[8];
        for (int g = 0; g < 8; g += kLanes) {
            const Float4 l = Float4::Set1(lo) + move * Float4::Load(kLowMoves + g);
            const Float4 h = Float4::Set1(hi) + move * Float4::Load(kHighMoves + g);
            lanes::Select(l > lower, l, lower).Store(candLo + g);
            lanes::Select(h < upper, h, upper).Store(candHi + g);
        }
        form.Offer(candLo, candHi, 8, best);
        if (!best.improved) break;
        lo = best.a;
        hi = best.b;
        pairKnown = true;
    }
    return {lo, hi, best.error};
}

template RefinedAlphaEndpoints Refine(const OneAtATime&, float, float, float, bool);
template RefinedAlphaEndpoints Refine(const FourWide<FourLanes>&, float, float, float, bool);
#if TEXCODEC_LANES_EIGHT
template RefinedAlphaEndpoints Refine(const FourWide<EightLanes>&, float, float, float, bool);
#endif
#if TEXCODEC_LANES_SIXTEEN
template RefinedAlphaEndpoints Refine(const FourWide<SixteenLanes>&, float, float, float, bool);
#endif

}  // namespace alpha_forms

RefinedAlphaEndpoints RefineAlphaEndpoints(const float* values, const float* weights, int n, int levels, float best,
                                           float lo, float hi, SearchWidth form) {
    const alpha_forms::AlphaPoints points(values, weights, n);
    return alpha_forms::WithAlphaForm(form, [&](auto tag) {
        using Form = std::remove_const_t<std::remove_pointer_t<decltype(tag)>>;
        return alpha_forms::Refine(Form(points, levels), best, lo, hi, false);
    });
}

}  // namespace texcodec
