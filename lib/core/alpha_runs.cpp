// The alpha search's first stage and its driver: the values sorted, equal
// values merged into weighted runs, the interior ones picked out, and the
// tiles settled without a search; the rest go to the grid of both modes,
// with the form chosen once for the tile.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/alpha_forms.h"
#include "core/alpha_search.h"
#include "core/float4.h"
#include "core/sort16.h"

namespace texcodec {
namespace {

using alpha_forms::AlphaPoints;
using alpha_forms::kLanes;
using alpha_forms::kMaxValues;
using lanes::Float4;

// Values strictly between these are interior; the rest are left to the fixed
// levels 0 and 255 of mode 6. Compared in double on purpose.
constexpr double kInteriorLow = 0.0058823529411764705;  // 1.5 / 255
constexpr double kInteriorHigh = 0.9941176470588236;    // 253.5 / 255

// Ascending sort of count (0..16) values, every NaN after every number: the
// network on a copy in which NaN and the entries past count stand in as
// +infinity; the last NaN-count places then become NaN again. Equal values
// (-0 and +0) may come out in either order, which nothing downstream can
// tell apart.
void SortValues(const float* values, int count, float* sorted) {
    float keys[kMaxValues];
    int nanCount = 0;
    for (int i = 0; i < kMaxValues; ++i) {
        const float x = i < count ? values[i] : alpha_forms::kInfinity;
        nanCount += std::isnan(x) ? 1 : 0;
        keys[i] = std::isnan(x) ? alpha_forms::kInfinity : x;
    }
    SortSixteen(keys);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < count; ++i) sorted[i] = i < count - nanCount ? keys[i] : nan;
}

bool IsInterior(float v) {
    const double d = static_cast<double>(v);
    return (d > kInteriorLow) & (d < kInteriorHigh);
}

// floor(255 v + 0.5), clamped so that out-of-range input still gives a byte;
// NaN gives 0.
float RoundEndpoint(float v) {
    const float e = std::floor(255.0f * v + 0.5f);
    if (!(e >= 0.0f)) return 0.0f;
    return e > 255.0f ? 255.0f : e;
}

// The fits of both modes.
struct ModeFits {
    RefinedAlphaEndpoints six, eight;
};

}  // namespace

AlphaEndpoints FindAlphaEndpoints(const float* values, int count, SearchWidth form) {
    count = alpha_forms::ClampCount(count);
    // One value throughout (the opaque alpha of most textures): a single
    // distinct value, whatever the sort would do with it. Equal compares
    // -0 with +0, which round to the same endpoint; NaN is never equal.
    if (count > 0) {
        bool alike = true;
        for (int i = 1; i < count; ++i) alike &= values[i] == values[0];
        if (alike) {
            AlphaEndpoints one;
            one.mode = 8;
            one.endpoints[0] = one.endpoints[1] = RoundEndpoint(values[0]);
            one.error = 0.0f;
            return one;
        }
    }
    float sorted[kMaxValues];
    SortValues(values, count, sorted);

    // A run of equal values is one distinct value whose weight is the run's
    // length, the same float as 1.0 added once per repeat. The first value
    // always opens a run, even one equal to the walk's start marker -2.0.
    // NaN never equals anything, so each NaN stays a distinct value of its
    // own and is never interior. Written without branches on the data: every
    // step stores into the current slot.
    //
    // Bit i of opens: sorted[i] opens a run. All neighbours are compared at
    // once, and the walk then goes from run to run.
    std::fill(sorted + count, sorted + kMaxValues, 0.0f);
    float previous[kMaxValues] = {};
    std::copy(sorted, sorted + kMaxValues - 1, previous + 1);
    unsigned sameAsPrevious = 0;
    for (int g = 0; g < kMaxValues; g += kLanes)
        sameAsPrevious |= static_cast<unsigned>(
                              lanes::MoveMask(Float4::Load(sorted + g) == Float4::Load(previous + g)))
                          << g;
    unsigned opens = (~sameAsPrevious | 1u) & ((1u << count) - 1u);
    AlphaPoints distinct;
    while (opens != 0) {
        const int start = __builtin_ctz(opens);
        opens &= opens - 1;
        const int end = opens != 0 ? __builtin_ctz(opens) : count;
        distinct.values[distinct.count] = sorted[start];
        distinct.weights[distinct.count] = static_cast<float>(end - start);
        ++distinct.count;
    }
    AlphaPoints interior;
    for (int k = 0; k < distinct.count; ++k) {
        interior.values[interior.count] = distinct.values[k];
        interior.weights[interior.count] = distinct.weights[k];
        interior.count += IsInterior(distinct.values[k]) ? 1 : 0;
    }
    distinct.FillGroup();
    interior.FillGroup();

    AlphaEndpoints result;
    result.error = 0.0f;
    if (distinct.count <= 2) {
        result.mode = 8;
        result.endpoints[0] = distinct.count > 0 ? RoundEndpoint(distinct.values[0]) : 0.0f;
        result.endpoints[1] = distinct.count > 1 ? RoundEndpoint(distinct.values[1]) : result.endpoints[0];
        return result;
    }
    if (interior.count <= 2) {
        // The extremes go to the fixed levels 0 and 255; at most two values
        // remain for the endpoints.
        result.mode = 6;
        if (interior.count == 2) {
            result.endpoints[0] = RoundEndpoint(interior.values[0]);
            result.endpoints[1] = RoundEndpoint(interior.values[1]);
        } else if (interior.count == 1) {
            // An interior value rounds to at most 254, so e + 1 still fits.
            result.endpoints[0] = RoundEndpoint(interior.values[0]);
            result.endpoints[1] = result.endpoints[0] + 1.0f;
        } else {
            result.endpoints[0] = 128.0f;
            result.endpoints[1] = 129.0f;
        }
        return result;
    }

    // Both modes in the form chosen once for the tile.
    const auto fits = alpha_forms::WithAlphaForm(form, [&](auto tag) {
        using Form = std::remove_const_t<std::remove_pointer_t<decltype(tag)>>;
        return ModeFits{alpha_forms::FitAlphaEndpoints<Form>(interior, 6), alpha_forms::FitAlphaEndpoints<Form>(distinct, 8)};
    });
    const RefinedAlphaEndpoints& chosen = fits.six.error <= fits.eight.error ? fits.six : fits.eight;
    result.mode = fits.six.error <= fits.eight.error ? 6 : 8;
    result.endpoints[0] = RoundEndpoint(chosen.lo);
    result.endpoints[1] = RoundEndpoint(chosen.hi);
    result.error = chosen.error;
    return result;
}

}  // namespace texcodec
