/*
 * Checks that a type value and a size turn into a buffer with the matching layout, or into null
 * when the type is unknown or the row cannot be addressed. It also checks the rounding-up division
 * that gives the number of blocks along a side. The factory returns a bare pointer, which the
 * tests put into a unique_ptr where they expect a buffer.
 */
#include "buffers/buffer_factory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "buffers/block_grid.h"

namespace {

using texcodec::CodecBuffer;
using texcodec::CreateCodecBuffer;

TEST(CreateCodecBuffer, MakesEachTypeAndNothingElse) {
    struct Case {
        texcodec::BufferType type;
        uint32_t pitch;  // of a 5 x 5 buffer
    };
    // A 5-pixel row takes 5 * 4 = 20 bytes as Argb8 but two whole blocks, 2 * 8 = 16, as
    // Blocks4Bpp.
    const Case cases[] = {{texcodec::Argb8, 20},      {texcodec::Argb16, 40},     {texcodec::ArgbF, 80},
                          {texcodec::Blocks4Bpp, 16}, {texcodec::Blocks8Bpp, 32}, {texcodec::Blocks16Bpp, 64}};
    for (const Case& c : cases) {
        std::unique_ptr<CodecBuffer> buffer(CreateCodecBuffer(c.type, 5, 5, 0, nullptr));
        ASSERT_NE(buffer, nullptr) << c.type;
        EXPECT_EQ(buffer->GetBufferType(), c.type);
        EXPECT_EQ(buffer->GetPitch(), c.pitch) << c.type;
        EXPECT_NE(buffer->GetData(), nullptr);
    }
    for (int type : {0, 7, -1})
        EXPECT_EQ(CreateCodecBuffer(static_cast<texcodec::BufferType>(type), 5, 5, 0, nullptr), nullptr);
}

// A layout whose row does not fit 32 bits leaves a buffer without memory;
// the factory hands out no such buffer, even over caller memory.
TEST(CreateCodecBuffer, DropsABufferLeftWithoutMemory) {
    uint8_t memory[64] = {};
    for (texcodec::BufferType type : {texcodec::Argb8, texcodec::ArgbF, texcodec::Blocks8Bpp}) {
        EXPECT_EQ(CreateCodecBuffer(type, UINT32_MAX, 1, 0, memory), nullptr) << type;
        std::unique_ptr<CodecBuffer> small(CreateCodecBuffer(type, 2, 2, 0, memory));
        EXPECT_NE(small, nullptr) << type;
    }
}

TEST(BlocksAlong, CountsPartialBlocksWithoutWrapping) {
    struct Case {
        uint32_t pixels, side, blocks;
    };
    // Adding side - 1 before dividing would wrap for UINT32_MAX; the true count for side 4 is
    // 2^30.
    const Case cases[] = {{0, 4, 0},         {1, 4, 1},          {4, 4, 1}, {5, 4, 2},
                          {UINT32_MAX, 4, 1u << 30}, {UINT32_MAX, 1, UINT32_MAX}, {7, 3, 3}};
    for (const Case& c : cases) EXPECT_EQ(texcodec::BlocksAlong(c.pixels, c.side), c.blocks) << c.pixels;
}

}  // namespace
