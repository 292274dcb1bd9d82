// The alpha search's last stage: the levels a decoder shows for an endpoint
// pair, the nearest level of every value, and the whole block for a tile.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/alpha_forms.h"
#include "core/alpha_search.h"
#include "core/float4.h"
#include "core/unit_scale.h"

namespace texcodec {
namespace {

using alpha_forms::kLanes;
using lanes::Float4;

// The distance the nearest-level search starts from; every level is nearer.
constexpr float kFarDistance = 10000000.0f;

}  // namespace

AlphaLevels BuildAlphaLevels(const float* endpoints, int mode) {
    float e0 = endpoints[0];
    float e1 = endpoints[1];
    if (mode == 6 ? e0 > e1 : e0 < e1) std::swap(e0, e1);
    float raw[8];
    raw[0] = e0;
    raw[1] = e1;
    if (mode == 6) {
        for (int i = 1; i <= 4; ++i) {
            raw[1 + i] = (static_cast<float>(5 - i) * e0 + static_cast<float>(i) * e1) / 5.0f;
        }
        raw[6] = 0.0f;
        raw[7] = 255.0f;
    } else {
        for (int i = 1; i <= 6; ++i) {
            raw[1 + i] = (static_cast<float>(7 - i) * e0 + static_cast<float>(i) * e1) / 7.0f;
        }
    }
    AlphaLevels result;
    result.endpoints[0] = e0;
    result.endpoints[1] = e1;
    // floor(level + 0.5) x 1/255 in lanes: the lane floor is exact except for
    // the sign of a zero, and x + 0.5 is never -0.
    for (int g = 0; g < 8; g += kLanes) {
        alignas(16) float rounded[kLanes];
        (lanes::Floor(Float4::Load(raw + g) + Float4::Set1(0.5f)) * Float4::Set1(kInv255)).Store(rounded);
        std::copy(rounded, rounded + kLanes, result.levels + g);
    }
    return result;
}

void AssignAlphaIndices(const float* values, int count, float* endpoints, int mode, uint8_t* indices) {
    count = alpha_forms::ClampCount(count);
    if (endpoints[0] == endpoints[1]) {
        std::fill(indices, indices + count, static_cast<uint8_t>(0));
        return;
    }
    const AlphaLevels levels = BuildAlphaLevels(endpoints, mode);
    endpoints[0] = levels.endpoints[0];
    endpoints[1] = levels.endpoints[1];
    // Four values at a time, each lane trying the levels in order 0 to 7.
    for (int k = 0; k < count; k += kLanes) {
        float group[kLanes] = {};
        std::copy(values + k, values + std::min(k + kLanes, count), group);
        const Float4 v = Float4::Load(group);
        Float4 best = Float4::Set1(kFarDistance);
        Float4 index = Float4::Zero();
        for (int j = 0; j < 8; ++j) {
            const Float4 d = v - Float4::Set1(levels.levels[j]);
            const Float4 distance = d * d;
            const lanes::Mask4 nearer = distance < best;
            best = lanes::Select(nearer, distance, best);
            index = lanes::Select(nearer, Float4::Set1(static_cast<float>(j)), index);
        }
        float found[kLanes];
        index.Store(found);
        for (int l = 0; l < kLanes && k + l < count; ++l) indices[k + l] = static_cast<uint8_t>(found[l]);
    }
}

AlphaBlockFields FindAlphaBlock(const float* values, int count, SearchWidth form) {
    count = alpha_forms::ClampCount(count);
    const AlphaEndpoints found = FindAlphaEndpoints(values, count, form);
    float endpoints[2] = {found.endpoints[0], found.endpoints[1]};
    AlphaBlockFields fields = {};
    AssignAlphaIndices(values, count, endpoints, found.mode, fields.indices);
    // Whole numbers within 0..255, so the truncation is exact.
    fields.endpoints[0] = static_cast<uint8_t>(static_cast<int>(endpoints[0]));
    fields.endpoints[1] = static_cast<uint8_t>(static_cast<int>(endpoints[1]));
    return fields;
}

}  // namespace texcodec
