// Every block format decoded through ConvertTexture into each uncompressed
// layout, from hand-made blocks, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "texcodec.h"

namespace {

// Builds small compressed blocks whose every pixel has a known decoded value, runs them through
// ConvertTexture and compares the result exactly with tables of bytes and float bit patterns. A
// table row pairs a block builder with a function giving the expected pixel k, where k counts row
// by row through a 4 x 4 tile, and one parameterised loop runs the rows against the three
// uncompressed layouts. Builders and expectations share one index pattern, so changing either
// means changing the other. The remaining tests cover a one-pixel texture, the three-colour mode
// and the progress callback.
constexpr uint32_t kOne = 0x3F800000, kHalf = 0x3F000000, kThird = 0x3EAAAAAB, kTwoThirds = 0x3F2AAAAB;

// Colour half: c0 = 0xFFE0 (yellow), c1 = 0x001F (blue), four-colour mode,
// indices 0xE4E4E4E4 so pixel k reads entry k % 4.
const uint8_t kColourHalf[8] = {0xE0, 0xFF, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
const uint8_t kColour8[4][3] = {{255, 255, 0}, {0, 0, 255}, {170, 170, 85}, {85, 85, 170}};
const uint32_t kColourF[4][3] = {{kOne, kOne, 0}, {0, 0, kOne}, {kTwoThirds, kTwoThirds, kThird},
                                 {kThird, kThird, kTwoThirds}};

// Interpolated half 255 -> 0 (eight values) and 0 -> 255 (six values), pixel
// k reading entry k % 8.
const uint8_t kEight8[8] = {255, 0, 219, 182, 146, 109, 73, 36};
// Kept as bit patterns because the float layout is compared bit for bit, with no tolerance.
const uint32_t kEightF[8] = {kOne, 0, 0x3F5B6DB8, 0x3F36DB6E, 0x3F124925, 0x3EDB6DB8, 0x3E924925, 0x3E124925};
const uint8_t kSix8[8] = {0, 255, 51, 102, 153, 204, 0, 255};
const uint32_t kSixF[8] = {0, kOne, 0x3E4CCCCD, 0x3ECCCCCD, 0x3F19999A, 0x3F4CCCCD, 0, kOne};

// Blue rebuilt from red = eight-value entry, green = six-value entry.
const uint8_t kBlueTwo8[16] = {128, 128, 172, 239, 251, 227, 128, 128, 128, 128, 172, 239, 251, 227, 128, 128};
// With x = 2r - 1 and y = 2g - 1, blue is (sqrt(1 - x² - y²) + 1) / 2, and a negative value under
// the root counts as zero, giving one half. Entry 2 has r = 6/7 and g = 1/5, so the root is about
// 0.360 and blue about 0.680. That times 255 is 173.4 while the byte table holds 172, so neither
// table can be derived from the other.
const uint32_t kBlueTwoF[16] = {kHalf, kHalf, 0x3F2E1D62, 0x3F70C7B0, 0x3F7C12DB, 0x3F64C10E, kHalf, kHalf,
                                kHalf, kHalf, 0x3F2E1D62, 0x3F70C7B0, 0x3F7C12DB, 0x3F64C10E, kHalf, kHalf};
// Blue rebuilt from red = eight-value entry, green = colour half's green.
const uint8_t kBlueDxt8[16] = {128, 128, 205, 234, 128, 128, 234, 205, 128, 128, 205, 234, 128, 128, 234, 205};
// Entries 2 and 7 mirror each other (x and y only change sign), yet their last bits differ through
// float rounding, so they must not be merged.
const uint32_t kBlueDxtF[16] = {kHalf, kHalf, 0x3F4EC48F, 0x3F6B7D9E, kHalf, kHalf, 0x3F6B7D9E, 0x3F4EC491,
                                kHalf, kHalf, 0x3F4EC48F, 0x3F6B7D9E, kHalf, kHalf, 0x3F6B7D9E, 0x3F4EC491};

// Sixteen 3-bit indices fill 48 bits, stored low byte first after the two endpoints; indices 0 to
// 7 pack into 88 C6 FA. The endpoint order picks the mode: a0 > a1 gives eight interpolated
// values, otherwise six plus the constants 0 and 255.
void InterpolatedHalf(uint8_t* half, uint8_t a0, uint8_t a1) {
    uint64_t bits = 0;
    for (int k = 0; k < 16; ++k) bits |= static_cast<uint64_t>(k % 8) << (3 * k);
    half[0] = a0;
    half[1] = a1;
    for (int i = 0; i < 6; ++i) half[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The even pixel takes the low nibble, so byte 0 is 0x10 and byte 7 is 0xFE.
void ExplicitHalf(uint8_t* half) {  // pixel k holds nibble k
    for (int i = 0; i < 8; ++i) half[i] = static_cast<uint8_t>((2 * i) | (2 * i + 1) << 4);
}

float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

uint32_t FloatBitsOfByte(uint32_t v) {
    // The factor is 1/255 rounded to float. Multiplying by it is not the same as dividing by 255:
    // 51 gives 0x3E4CCCCE here, where 51 / 255 rounds to 0x3E4CCCCD.
    const float f = static_cast<float>(v) * 0x1.010102p-8f;
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Expected pixel k: 8-bit samples and float bits, in R, G, B, A order.
struct Pixel {
    uint32_t v8[4];
    uint32_t f[4];
};

struct FormatCase {
    int32_t format;
    uint32_t blockBytes;
    // Must fill exactly blockBytes bytes. Plain function pointers suffice because the lambdas in
    // the table capture nothing.
    void (*makeBlock)(uint8_t* block);
    Pixel (*expect)(int k);
};

Pixel Dxt5Decoded(int k) {  // colour half with the eight-value alpha
    const int c = k % 4, a = k % 8;
    return {{kColour8[c][0], kColour8[c][1], kColour8[c][2], kEight8[a]},
            {kColourF[c][0], kColourF[c][1], kColourF[c][2], kEightF[a]}};
}

// The alpha half comes first and the colour half second.
void Dxt5Block(uint8_t* b) {
    InterpolatedHalf(b, 255, 0);
    std::memcpy(b + 8, kColourHalf, 8);
}

// Output channel taken from decoded channel (0..3 = R, G, B, A; -1 = zero),
// alpha opaque: the channel-moving DXT5 formats.
template <int R, int G, int B>
Pixel Swizzled(int k) {
    // For pixel 2 the decoded value is (170, 170, 85, 219), so Swizzled<3, 1, 2> expects (219,
    // 170, 85, 255).
    const Pixel d = Dxt5Decoded(k);
    const int from[3] = {R, G, B};
    Pixel p{};
    for (int c = 0; c < 3; ++c) {
        p.v8[c] = from[c] < 0 ? 0 : d.v8[from[c]];
        p.f[c] = from[c] < 0 ? 0 : d.f[from[c]];
    }
    p.v8[3] = 255;
    p.f[3] = kOne;
    return p;
}

// Alpha is expected to be 0 here, not opaque. Both channel orders share this function because
// their builders swap the halves, leaving red with the eight-value half either way.
Pixel TwoChannel(int k) {
    return {{kEight8[k % 8], kSix8[k % 8], kBlueTwo8[k], 0}, {kEightF[k % 8], kSixF[k % 8], kBlueTwoF[k], 0}};
}

const FormatCase kFormats[] = {
    {FormatDxt1, 8, [](uint8_t* b) { std::memcpy(b, kColourHalf, 8); },
     [](int k) {
         const int c = k % 4;
         return Pixel{{kColour8[c][0], kColour8[c][1], kColour8[c][2], 255},
                      {kColourF[c][0], kColourF[c][1], kColourF[c][2], kOne}};
     }},
    {FormatDxt3, 16,
     [](uint8_t* b) {
         ExplicitHalf(b);
         std::memcpy(b + 8, kColourHalf, 8);
     },
     [](int k) {
         Pixel p = Dxt5Decoded(k);
         // A nibble n widens to 17n, so 15 reaches 255 exactly.
         p.v8[3] = 17u * k;
         p.f[3] = FloatBitsOfByte(17u * k);
         return p;
     }},
    {FormatDxt5, 16, Dxt5Block, Dxt5Decoded},
    {FormatDxt5RedInAlpha, 16, Dxt5Block, Swizzled<3, 1, 2>},
    {FormatDxt5GreenInAlpha, 16, Dxt5Block, Swizzled<0, 3, 2>},
    {FormatDxt5GreenInAlphaBlueInGreen, 16, Dxt5Block, Swizzled<0, 3, 1>},
    {FormatDxt5GreenInAlphaRedInGreen, 16, Dxt5Block, Swizzled<1, 3, 2>},
    {FormatDxt5BlueInAlpha, 16, Dxt5Block, Swizzled<0, 1, 3>},
    {FormatDxt5RedInAlphaNoBlue, 16, Dxt5Block, Swizzled<3, 1, -1>},
    {FormatSingleChannel, 8, [](uint8_t* b) { InterpolatedHalf(b, 255, 0); },
     [](int k) {
         // The single value is repeated in all four channels, alpha included.
         const uint32_t v = kEight8[k % 8], f = kEightF[k % 8];
         return Pixel{{v, v, v, v}, {f, f, f, f}};
     }},
    {FormatTwoChannelGreenFirst, 16,
     [](uint8_t* b) {
         InterpolatedHalf(b, 0, 255);
         InterpolatedHalf(b + 8, 255, 0);
     },
     TwoChannel},
    {FormatTwoChannelRedFirst, 16,
     [](uint8_t* b) {
         InterpolatedHalf(b, 255, 0);
         InterpolatedHalf(b + 8, 0, 255);
     },
     TwoChannel},
    {FormatDxt5TwoChannel, 16, Dxt5Block,
     [](int k) {
         const Pixel d = Dxt5Decoded(k);
         return Pixel{{d.v8[3], d.v8[1], kBlueDxt8[k], 255}, {d.f[3], d.f[1], kBlueDxtF[k], kOne}};
     }},
};

uint16_t To16(uint32_t floatBits) {
    // Sixteen-bit samples are expected from the float value, not from the widened byte: 6/7 gives
    // 56173, whereas 219 x 257 would be 56283. Adding 0.5 before truncation rounds to nearest.
    return static_cast<uint16_t>(static_cast<int64_t>(static_cast<double>(FromBits(floatBits)) * 65535.0 + 0.5));
}

TEST(Decompress, EveryFormatIntoEveryLayoutOnAnOddSize) {
    constexpr uint32_t kWidth = 5, kHeight = 6;  // 2 x 2 tiles, clipped on both edges
    for (const FormatCase& fc : kFormats) {
        std::vector<uint8_t> blocks(4 * fc.blockBytes);
        for (int t = 0; t < 4; ++t) fc.makeBlock(blocks.data() + t * fc.blockBytes);
        const Texture source{TEXCODEC_TEXTURE_SIZE, kWidth, kHeight, 0, fc.format,
                             static_cast<uint32_t>(blocks.size()), blocks.data()};
        for (int32_t layout : {FormatArgb8, FormatArgb16, FormatArgbF}) {
            SCOPED_TRACE(testing::Message() << "format " << fc.format << " into layout " << layout);
            const uint32_t bytesPerPixel = layout == FormatArgb8 ? 4 : layout == FormatArgb16 ? 8 : 16;
            // Four spare bytes per row make the pitch differ from the packed width, for example 24
            // instead of 20 in the 8-bit layout.
            const uint32_t pitch = kWidth * bytesPerPixel + 4;
            std::vector<uint8_t> pixels(pitch * kHeight, 0xAB);
            Texture destination{TEXCODEC_TEXTURE_SIZE, kWidth, kHeight, pitch, layout,
                                static_cast<uint32_t>(pixels.size()), pixels.data()};
            ASSERT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);
            for (uint32_t y = 0; y < kHeight; ++y) {
                const uint8_t* row = pixels.data() + y * pitch;
                for (uint32_t x = 0; x < kWidth; ++x) {
                    // Position within the tile: pixel (4, 5) lies in the last tile and maps to k =
                    // 4.
                    const int k = static_cast<int>((y % 4) * 4 + x % 4);
                    const Pixel want = fc.expect(k);
                    for (int c = 0; c < 4; ++c) {
                        uint32_t got = 0, expected = 0;
                        if (layout == FormatArgb8) {
                            got = row[4 * x + (c == 3 ? 3 : 2 - c)];  // bytes B, G, R, A
                            expected = want.v8[c];
                        } else if (layout == FormatArgb16) {
                            uint16_t s;
                            std::memcpy(&s, row + 8 * x + 2 * c, 2);
                            got = s;
                            expected = To16(want.f[c]);
                        } else {
                            std::memcpy(&got, row + 16 * x + 4 * c, 4);
                            expected = want.f[c];
                        }
                        ASSERT_EQ(got, expected) << "pixel (" << x << ", " << y << ") channel " << c;
                    }
                }
                // The fill value must survive between rows, which shows that the clipped
                // right-hand tiles write nothing past the fifth pixel.
                for (uint32_t i = kWidth * bytesPerPixel; i < pitch; ++i) ASSERT_EQ(row[i], 0xAB) << "row gap";
            }
        }
    }
}

TEST(Decompress, OnePixelTextureReadsOneBlockAndWritesOnePixel) {
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x01, 0, 0, 0};  // pixel 0 index 1: blue
    const Texture source{TEXCODEC_TEXTURE_SIZE, 1, 1, 0, FormatDxt1, 8, const_cast<uint8_t*>(block)};
    // The second word is a guard: the other fifteen pixels of the block must not reach it.
    uint32_t pixel[2] = {0x12345678, 0x12345678};
    Texture destination{TEXCODEC_TEXTURE_SIZE, 1, 1, 0, FormatArgb8, 4, reinterpret_cast<uint8_t*>(pixel)};
    ASSERT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);
    EXPECT_EQ(pixel[0], 0xFF0000FFu);
    EXPECT_EQ(pixel[1], 0x12345678u);
}

TEST(Decompress, ThreeColourIndexThreeIsTransparentBlackOnBothPaths) {
    // c0 <= c1 selects three-colour mode, and the index bytes of 0xFF give every pixel index 3.
    const uint8_t block[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Texture source{TEXCODEC_TEXTURE_SIZE, 4, 4, 0, FormatDxt1, 8, const_cast<uint8_t*>(block)};
    uint32_t words[16];
    Texture to8{TEXCODEC_TEXTURE_SIZE, 4, 4, 0, FormatArgb8, sizeof words, reinterpret_cast<uint8_t*>(words)};
    ASSERT_EQ(ConvertTexture(&source, &to8, nullptr, nullptr, 0, 0), ConvertOk);
    for (uint32_t w : words) EXPECT_EQ(w, 0u);
    float floats[64];
    // Fills each float with a huge value (0x7F7F7F7F), so a sample left unwritten cannot pass as
    // zero.
    std::memset(floats, 0x7F, sizeof floats);
    Texture toF{TEXCODEC_TEXTURE_SIZE, 4, 4, 0, FormatArgbF, sizeof floats, reinterpret_cast<uint8_t*>(floats)};
    ASSERT_EQ(ConvertTexture(&source, &toF, nullptr, nullptr, 0, 0), ConvertOk);
    for (float f : floats) EXPECT_EQ(f, 0.0f);
}

TEST(Decompress, DecodedLevelMatchesRegardlessOfFeedback) {
    // Decompression reports no progress: a callback that would cancel is never called.
    uint8_t blocks[32] = {};
    const Texture source{TEXCODEC_TEXTURE_SIZE, 8, 8, 0, FormatDxt1, sizeof blocks, blocks};
    uint32_t words[64];
    Texture destination{TEXCODEC_TEXTURE_SIZE, 8, 8, 0, FormatArgb8, sizeof words, reinterpret_cast<uint8_t*>(words)};
    int calls = 0;
    // The lambda has to stay captureless to convert to a function pointer, so the counter's
    // address travels through user1.
    auto cancel = [](float, intptr_t user1, intptr_t) {
        ++*reinterpret_cast<int*>(user1);
        return true;
    };
    EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, cancel, reinterpret_cast<intptr_t>(&calls), 0),
              ConvertOk);
    EXPECT_EQ(calls, 0);
}

}  // namespace
