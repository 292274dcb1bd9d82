// The two forms every endpoint search exists in, named once for every layer
// from the codecs down. The forms share their constants, grids, candidate
// orders and tie-breaks; the four-wide form rounds halfway positions to the
// even level, sums four lanes that are combined only at the end, and never
// stops an error sum early. Either form gives the same bytes on every lane
// backend (portable, four SSE2 lanes, eight AVX2 lanes, sixteen AVX-512
// lanes).
#pragma once

#include <cstdint>

namespace texcodec {

enum class SearchWidth : uint8_t { kOneAtATime, kFourWide };

}  // namespace texcodec
