// Ascending sort of sixteen keys without a branch on their values, for the
// endpoint searches, whose tiles would make a comparison sort's branches
// mispredict at every other step.
#pragma once

#include <cstdint>

namespace texcodec {

// Batcher's odd-even merge network for sixteen keys. Each exchange is two
// selections, which compile to a minimum and a maximum (or conditional moves)
// rather than a branch. Keys must be totally ordered by < (no NaN); equal keys
// may leave in either order, which only matters for keys that differ while
// comparing equal.
template <class Key>
inline void SortSixteen(Key* keys) {
    static constexpr uint8_t kNetwork[63][2] = {
        {0, 1},   {2, 3},   {0, 2},   {1, 3},   {1, 2},   {4, 5},   {6, 7},   {4, 6},   {5, 7},   {5, 6},
        {0, 4},   {2, 6},   {2, 4},   {1, 5},   {3, 7},   {3, 5},   {1, 2},   {3, 4},   {5, 6},   {8, 9},
        {10, 11}, {8, 10},  {9, 11},  {9, 10},  {12, 13}, {14, 15}, {12, 14}, {13, 15}, {13, 14}, {8, 12},
        {10, 14}, {10, 12}, {9, 13},  {11, 15}, {11, 13}, {9, 10},  {11, 12}, {13, 14}, {0, 8},   {4, 12},
        {4, 8},   {2, 10},  {6, 14},  {6, 10},  {2, 4},   {6, 8},   {10, 12}, {1, 9},   {5, 13},  {5, 9},
        {3, 11},  {7, 15},  {7, 11},  {3, 5},   {7, 9},   {11, 13}, {1, 2},   {3, 4},   {5, 6},   {7, 8},
        {9, 10},  {11, 12}, {13, 14}};
#pragma GCC unroll 63
    for (const auto& pair : kNetwork) {
        const Key x = keys[pair[0]], y = keys[pair[1]];
        keys[pair[0]] = y < x ? y : x;
        keys[pair[1]] = x < y ? y : x;
    }
}

}  // namespace texcodec
