// The two widths every endpoint search exists in. They share their
// constants, grids, candidate orders and tie-breaks; the four-wide form rounds
// halfway positions to the even level, sums four lanes that are combined only
// at the end, and never stops an error sum early.
#pragma once

namespace texcodec {

enum class SearchWidth { kOneAtATime, kFourWide };

inline SearchWidth SearchWidthFromFlag(int fourWide) {
    return fourWide != 0 ? SearchWidth::kFourWide : SearchWidth::kOneAtATime;
}

}  // namespace texcodec
