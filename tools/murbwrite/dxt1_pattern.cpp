#include "dxt1_pattern.h"

#include <cstddef>

#include "byte_order.h"
#include "texture_record.h"

namespace texcodec::tools {
namespace {

uint16_t Rgb565(uint32_t r5, uint32_t g6, uint32_t b5) {
    return static_cast<uint16_t>((r5 & 31) << 11 | (g6 & 63) << 5 | (b5 & 31));
}

}  // namespace

void AppendDxt1Block(std::vector<uint8_t>* out, uint16_t colour0, uint16_t colour1, uint32_t indices) {
    AppendU16LE(out, colour0);
    AppendU16LE(out, colour1);
    AppendU32LE(out, indices);
}

std::vector<uint8_t> Dxt1PatternLevel(uint32_t width, uint32_t height) {
    const uint32_t blocksAcross = BlocksAlong(width);
    const uint32_t blocksDown = BlocksAlong(height);
    // Indices 0, 2, 3, 1 in every row: a left-to-right ramp from colour0 to colour1.
    constexpr uint32_t kRampIndices = 0x78787878u;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(blocksAcross) * blocksDown * 8);
    for (uint32_t by = 0; by < blocksDown; ++by) {
        for (uint32_t bx = 0; bx < blocksAcross; ++bx) {
            const uint32_t shadeX = blocksAcross > 1 ? bx * 31 / (blocksAcross - 1) : 31;
            const uint32_t shadeY = blocksDown > 1 ? by * 31 / (blocksDown - 1) : 31;
            uint16_t colour0, colour1;
            if ((bx + by) % 2 == 0) {
                colour0 = Rgb565(31, 2 * shadeY, 0);       // orange to yellow down the image
                colour1 = Rgb565(shadeX / 2, 0, 0);        // dark red
            } else {
                colour0 = Rgb565(0, 2 * shadeX + 1, 31);   // blue to cyan across the image
                colour1 = Rgb565(0, 0, shadeY / 2);        // dark blue
            }
            // colour0 > colour1 keeps the block in four-colour (opaque) mode.
            AppendDxt1Block(&out, colour0, colour1, kRampIndices);
        }
    }
    return out;
}

}  // namespace texcodec::tools
