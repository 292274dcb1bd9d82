// The recognisable DXT1 levels murbwrite fills its containers with, also
// used by the texdump tests to build fixtures.
#pragma once

#include <cstdint>
#include <vector>

namespace texcodec::tools {

// One DXT1 colour block: two RGB 5:6:5 endpoints and sixteen 2-bit indices,
// pixel 0 in the lowest bits.
void AppendDxt1Block(std::vector<uint8_t>* out, uint16_t colour0, uint16_t colour1, uint32_t indices);

// A recognisable opaque level: tiles in a checkerboard of warm and cool
// colours whose shade follows the tile's position, each tile fading from its
// first endpoint on the left to its second on the right.
std::vector<uint8_t> Dxt1PatternLevel(uint32_t width, uint32_t height);

}  // namespace texcodec::tools
