// How many blocks cover an image: a partial block at the right or bottom edge
// takes a whole one.
#pragma once

#include <cstdint>

namespace texcodec {

// Blocks of side pixels (side > 0) needed along pixels pixels, without adding
// side - 1 first, which could wrap.
constexpr uint32_t BlocksAlong(uint32_t pixels, uint32_t side = 4) {
    return pixels / side + (pixels % side != 0 ? 1 : 0);
}

}  // namespace texcodec
