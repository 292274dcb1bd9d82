// What the colour levels' refinement shares: the number of lanes of a lane
// type and the multiplier of the decoder's floored thirds. The lane fits of
// the levels are in level_colour_fit-inl.h.
#pragma once

namespace texcodec {
namespace level {

template <class L>
constexpr int kLaneCount = static_cast<int>(sizeof(L) / sizeof(float));

// x * kThird floors to x / 3 for every whole x below 2^11: the float is just
// above a third.
constexpr float kThird = 0x1.555556p-2f;

}  // namespace level
}  // namespace texcodec
