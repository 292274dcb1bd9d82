/*
 * Checks ConvertTexture by the code it returns and the bytes it leaves in the destination. Most
 * tests build a source and a destination OwnedTexture, fill the source with a computed pattern,
 * convert, then compare the raw storage with values worked out in the test. Destinations are often
 * prefilled with 0xAB, so a write after a refusal or into the gap between rows shows up as a
 * changed byte. The tests share no state, and the last one recomputes the sample rules on its own
 * instead of trusting a round trip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "texcodec.h"

namespace {

// A texture with its own zero-filled storage of exactly CalculateBufferSize bytes.
struct OwnedTexture {
    Texture texture;
    // Backs texture.data, so a resize must be followed by setting data and dataSize again. A plain
    // copy of the struct would still point at the storage of the object it was copied from.
    std::vector<uint8_t> bytes;

    OwnedTexture(uint32_t width, uint32_t height, int32_t format, uint32_t pitch = 0, uint8_t fill = 0) {
        // The record has to exist before its storage does, because CalculateBufferSize reads the
        // dimensions, pitch and format from it. Size and pointer start as 0 and null and are
        // filled in below.
        texture = Texture{TEXCODEC_TEXTURE_SIZE, width, height, pitch, format, 0, nullptr};
        bytes.assign(CalculateBufferSize(&texture), fill);
        texture.dataSize = static_cast<uint32_t>(bytes.size());
        texture.data = bytes.data();
    }
};

// One way to spoil a valid pair of records. breakIt receives the source first and the destination
// second and edits them in place; expected is the code the spoiled pair must give.
struct ValidationCase {
    const char* name;
    std::function<void(Texture&, Texture&)> breakIt;
    int32_t expected;
};

TEST(ConvertTexture, ValidatesInTheDocumentedOrder) {
    // Sizes are picked to sit on a limit. A pitch of 39 is one short of 10 pixels x 4 bytes. 65536
    // x 16384 x 4 is 2^32, which is 0 in 32 bits. 0x80000000 squared x 4 is 2^64, which is 0 in 64
    // bits. 0x40010002 x 4 x 0xFFFC0008 is 2^64 + 64, so a wrapped size would be satisfied by the
    // real buffer.
    const ValidationCase cases[] = {
        {"wrong source size tag", [](Texture& s, Texture&) { s.size = 32; }, ConvertBadSource},
        {"zero source width", [](Texture& s, Texture&) { s.width = 0; }, ConvertBadSource},
        {"zero source height", [](Texture& s, Texture&) { s.height = 0; }, ConvertBadSource},
        {"source format 17", [](Texture& s, Texture&) { s.format = 17; }, ConvertBadSourceFormat},
        {"source format -1", [](Texture& s, Texture&) { s.format = -1; }, ConvertBadSourceFormat},
        {"source pitch one byte short of a row", [](Texture& s, Texture&) { s.pitch = 4 * 10 - 1; },
         ConvertBadSourceFormat},
        {"source format checked before its data", [](Texture& s, Texture&) { s.format = 99; s.data = nullptr; },
         ConvertBadSourceFormat},
        {"null source data", [](Texture& s, Texture&) { s.data = nullptr; }, ConvertBadSource},
        {"source dataSize one byte short", [](Texture& s, Texture&) { s.dataSize -= 1; }, ConvertBadSource},
        {"source failure wins over destination failure",
         [](Texture& s, Texture& d) { s.data = nullptr; d.size = 0; }, ConvertBadSource},
        {"wrong destination size tag", [](Texture&, Texture& d) { d.size = 0; }, ConvertBadDestination},
        {"zero destination width", [](Texture&, Texture& d) { d.width = 0; }, ConvertBadDestination},
        {"destination format 17", [](Texture&, Texture& d) { d.format = 17; }, ConvertBadDestinationFormat},
        {"null destination data", [](Texture&, Texture& d) { d.data = nullptr; }, ConvertBadDestination},
        {"destination dataSize one byte short", [](Texture&, Texture& d) { d.dataSize -= 1; },
         ConvertBadDestination},
        {"width differs", [](Texture&, Texture& d) { d.width = 8; d.dataSize = 1 << 20; }, ConvertSizeMismatch},
        {"height differs", [](Texture&, Texture& d) { d.height = 4; }, ConvertSizeMismatch},
        {"record beyond the supported range",
         [](Texture& s, Texture&) { s.width = 65536; s.height = 16384; s.pitch = 0; s.dataSize = 64; },
         ConvertBadSource},
        // 64-bit products of these wrap to exactly 0, so the sizes would pass as 0 bytes.
        {"source of 0xFFFFFFFF x 0xFFFFFFFF pixels in 16-byte blocks",
         [](Texture& s, Texture&) { s.format = FormatDxt5; s.width = s.height = 0xFFFFFFFFu; },
         ConvertBadSource},
        {"same-format copy of 0xFFFFFFFF x 0xFFFFFFFF pixels in 16-byte blocks",
         [](Texture& s, Texture& d) {
             // Equal formats matter here: a same-format copy must not get past the size check
             // either. Each side rounds up to 2^30 blocks, and 2^30 x 2^30 x 16 bytes is 2^64.
             s.format = d.format = FormatDxt5;
             s.width = s.height = d.width = d.height = 0xFFFFFFFFu;
         },
         ConvertBadSource},
        {"uncompressed source of 0x80000000 x 0x80000000 pixels",
         [](Texture& s, Texture&) { s.width = s.height = 0x80000000u; s.pitch = 0; }, ConvertBadSource},
        {"uncompressed source whose 64-bit size wraps to 64 bytes",
         [](Texture& s, Texture&) { s.width = 0x40010002u; s.height = 0xFFFC0008u; }, ConvertBadSource},
        // Records are validated before their sizes are compared.
        {"destination of 0xFFFFFFFF x 0xFFFFFFFF pixels in 16-byte blocks",
         [](Texture&, Texture& d) { d.format = FormatTwoChannelGreenFirst; d.width = d.height = 0xFFFFFFFFu; },
         ConvertBadDestination},
        {"uncompressed destination of 0x80000000 x 0x80000000 pixels",
         [](Texture&, Texture& d) { d.format = FormatArgb16; d.width = d.height = 0x80000000u; },
         ConvertBadDestination},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, since breakIt edits the records and one case must not leak
        // into the next.
        OwnedTexture source(10, 6, FormatArgb8);
        OwnedTexture destination(10, 6, FormatDxt1, 0, 0xAB);
        c.breakIt(source.texture, destination.texture);
        EXPECT_EQ(ConvertTexture(&source.texture, &destination.texture, nullptr, nullptr, 0, 0), c.expected);
        // breakIt can reach only the records, so this still inspects the real storage when the
        // record's data pointer was set to null. ASSERT ends the test at the first changed byte
        // instead of reporting each one.
        for (uint8_t b : destination.bytes) ASSERT_EQ(b, 0xAB) << "destination touched";
    }
}

TEST(ConvertTexture, NullRecords) {
    OwnedTexture valid(4, 4, FormatArgb8);
    // With both records null the source is reported, the same precedence as for records that are
    // merely invalid.
    EXPECT_EQ(ConvertTexture(nullptr, nullptr, nullptr, nullptr, 0, 0), ConvertBadSource);
    EXPECT_EQ(ConvertTexture(&valid.texture, nullptr, nullptr, nullptr, 0, 0), ConvertBadDestination);
}

TEST(ConvertTexture, PitchRuleHoldsForEveryUncompressedFormat) {
    // For a row of 10 pixels, rowPitch is 10 times the pixel size of 4, 8 or 16 bytes, and
    // shortPitch is one byte less.
    struct Case {
        int32_t format;
        uint32_t shortPitch, rowPitch;
    };
    const Case cases[] = {{FormatArgb8, 39, 40}, {FormatArgb16, 79, 80}, {FormatArgbF, 159, 160}};
    for (const Case& c : cases) {
        for (bool onSource : {true, false}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << (onSource ? " source" : " destination"));
            OwnedTexture tested(10, 2, c.format, c.shortPitch);
            // The partner has a different format, so the accepted calls below go through a real
            // conversion and not a same-format copy.
            OwnedTexture other(10, 2, c.format == FormatArgb8 ? FormatArgbF : FormatArgb8);
            // References to the records, so the later changes to tested.texture are seen by the
            // calls below whichever side it plays.
            Texture& source = onSource ? tested.texture : other.texture;
            Texture& destination = onSource ? other.texture : tested.texture;
            EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0),
                      onSource ? ConvertBadSourceFormat : ConvertBadDestinationFormat);
            // The pitch is set before the buffer is measured because the size depends on it. The
            // resize may move the storage, hence the new pointer and dataSize.
            tested.texture.pitch = c.rowPitch;
            tested.bytes.resize(CalculateBufferSize(&tested.texture));
            tested.texture.data = tested.bytes.data();
            tested.texture.dataSize = static_cast<uint32_t>(tested.bytes.size());
            EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);
            // Pitch 0 means tightly packed rows, which is the same layout as rowPitch, so the
            // buffer just sized still fits.
            tested.texture.pitch = 0;
            EXPECT_EQ(ConvertTexture(&source, &destination, nullptr, nullptr, 0, 0), ConvertOk);
        }
    }
}

TEST(ConvertTexture, EqualFormatAndPitchIsAByteCopy) {
    for (int32_t format : {FormatArgb8, FormatDxt1, FormatDxt5, FormatTwoChannelGreenFirst}) {
        SCOPED_TRACE(format);
        // 9 x 5 is not a multiple of the 4 x 4 block, so the compressed formats must also copy
        // their partly used edge blocks.
        OwnedTexture source(9, 5, format);
        for (size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        OwnedTexture destination(9, 5, format);
        EXPECT_EQ(ConvertTexture(&source.texture, &destination.texture, nullptr, nullptr, 0, 0), ConvertOk);
        EXPECT_EQ(destination.bytes, source.bytes);
    }
}

TEST(ConvertTexture, SameCompressedFormatCopiesWhateverThePitches) {
    for (int32_t format : {FormatDxt1, FormatDxt5TwoChannel}) {
        SCOPED_TRACE(format);
        // The pitches differ, 16 against 0, yet the copy must still happen: pitch has no meaning
        // for block data. The vector comparison below also checks lengths, so it fails if the
        // pitch changes the calculated buffer size.
        OwnedTexture source(8, 8, format, 16);
        for (size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = static_cast<uint8_t>(i * 5 + 3);
        OwnedTexture destination(8, 8, format, 0, 0xAB);
        EXPECT_EQ(ConvertTexture(&source.texture, &destination.texture, nullptr, nullptr, 0, 0), ConvertOk);
        EXPECT_EQ(destination.bytes, source.bytes);
    }
}

TEST(ConvertTexture, BlockFormatToAnotherIsRefusedUntouched) {
    OwnedTexture source(8, 8, FormatDxt1, 0, 0x11);
    OwnedTexture destination(8, 8, FormatDxt5, 0, 0xAB);
    // Both records are valid by themselves, so the refusal is ConvertFailed and not one of the
    // validation codes.
    EXPECT_EQ(ConvertTexture(&source.texture, &destination.texture, nullptr, nullptr, 0, 0), ConvertFailed);
    for (uint8_t b : destination.bytes) ASSERT_EQ(b, 0xAB);
}

TEST(ConvertTexture, Argb8ToFloatConvertsEveryPixelAndPadsNothing) {
    OwnedTexture source(3, 2, FormatArgb8);
    // Each word is 0xAARRGGBB, stored on a little-endian machine as the bytes B, G, R, A. The
    // float destination is ordered R, G, B, A, so the checks below also catch swapped channels.
    const uint32_t words[6] = {0xFF000000, 0x80FF0000, 0x0000FF00, 0x000000FF, 0x12345678, 0xFFFFFFFF};
    std::memcpy(source.bytes.data(), words, sizeof words);
    // A row holds 48 bytes of pixels in a pitch of 52, leaving a 4-byte gap that must keep its
    // 0xAB.
    OwnedTexture destination(3, 2, FormatArgbF, 3 * 16 + 4, 0xAB);
    ASSERT_EQ(ConvertTexture(&source.texture, &destination.texture, nullptr, nullptr, 0, 0), ConvertOk);
    auto pixel = [&](int x, int y, int c) {
        float v;
        std::memcpy(&v, destination.bytes.data() + y * 52 + x * 16 + c * 4, 4);
        return v;
    };
    EXPECT_EQ(pixel(1, 0, 0), 1.0f);   // red of 0x80FF0000
    EXPECT_EQ(pixel(1, 0, 1), 0.0f);
    // The factor is 1/255 rounded to float. The comparison is exact, so the converter must give
    // the same bits as this product.
    EXPECT_EQ(pixel(1, 0, 3), 128 * 0x1.010102p-8f);
    EXPECT_EQ(pixel(0, 1, 2), 1.0f);   // blue of 0x000000FF
    EXPECT_EQ(pixel(2, 1, 3), 1.0f);
    for (int y = 0; y < 2; ++y)
        for (int i = 48; i < 52; ++i) EXPECT_EQ(destination.bytes[y * 52 + i], 0xAB) << "row gap written";
}

TEST(ConvertTexture, UncompressedRoundTripsAreExact) {
    // 8 -> F -> 8 and 8 -> 16 -> F -> 16 -> 8 keep every byte when starting
    // from 8-bit samples that 16-bit storage represents as b x 257.
    OwnedTexture source(7, 5, FormatArgb8, 7 * 4 + 8);
    for (size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    OwnedTexture asFloat(7, 5, FormatArgbF);
    OwnedTexture back(7, 5, FormatArgb8, 7 * 4 + 8);
    ASSERT_EQ(ConvertTexture(&source.texture, &asFloat.texture, nullptr, nullptr, 0, 0), ConvertOk);
    ASSERT_EQ(ConvertTexture(&asFloat.texture, &back.texture, nullptr, nullptr, 0, 0), ConvertOk);
    // Compares only the 28 pixel bytes of each 36-byte row: the source gap holds the pattern,
    // while the gap in back was never meant to be written.
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t i = 0; i < 28; ++i) ASSERT_EQ(back.bytes[y * 36 + i], source.bytes[y * 36 + i]);

    // Padded and tight pitches are mixed along this chain, so a row offset taken from the wrong
    // texture would shift the pixels. The final comparison steps by 56 bytes on one side and 62 on
    // the other.
    OwnedTexture as16(7, 5, FormatArgb16, 7 * 8 + 6);
    OwnedTexture float2(7, 5, FormatArgbF, 7 * 16 + 16);
    OwnedTexture sixteen2(7, 5, FormatArgb16);
    ASSERT_EQ(ConvertTexture(&source.texture, &as16.texture, nullptr, nullptr, 0, 0), ConvertOk);
    ASSERT_EQ(ConvertTexture(&as16.texture, &float2.texture, nullptr, nullptr, 0, 0), ConvertOk);
    ASSERT_EQ(ConvertTexture(&float2.texture, &sixteen2.texture, nullptr, nullptr, 0, 0), ConvertOk);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t i = 0; i < 56; ++i) ASSERT_EQ(sixteen2.bytes[y * 56 + i], as16.bytes[y * 62 + i]);
}

}  // namespace

namespace {

// Every pair of uncompressed layouts on an odd size with padded pitches,
// each sample checked against the conversion rules written out here.
TEST(ConvertTexture, EveryPairOfUncompressedLayoutsConverts) {
    constexpr uint32_t kWidth = 5, kHeight = 3;
    const int32_t layouts[] = {FormatArgb8, FormatArgb16, FormatArgbF};
    auto bytesPerPixel = [](int32_t f) { return f == FormatArgb8 ? 4u : f == FormatArgb16 ? 8u : 16u; };
    // Sample c (R, G, B, A) of pixel i, as stored in each layout.
    auto sample8 = [](uint32_t i, int c) { return static_cast<uint8_t>(i * 53 + c * 71 + 3); };
    // The 0x80 puts the first sample exactly on the rounding tie for 16 to 8 bits. Larger sums
    // wrap in the cast, which spreads the samples over the range.
    auto sample16 = [](uint32_t i, int c) { return static_cast<uint16_t>(i * 4099 + c * 17011 + 0x80); };
    // Runs from -0.1 to about 1.51, so values outside 0..1 on both sides are converted too.
    auto sampleF = [](uint32_t i, int c) { return static_cast<float>(i * 0.07 + c * 0.21) - 0.1f; };
    // 1/255 and 1/65535, each rounded to float.
    const float k8 = 0x1.010102p-8f, k16 = 0x1.0001p-16f;
    // Rounds by adding a half and truncating toward zero, then keeps the low bits, so out-of-range
    // values wrap instead of clamping. For 8 bits, 1.51 gives 385 and then 129, and -0.1 gives -25
    // and then 231. The step through int64_t is needed because casting a negative double straight
    // to an unsigned type is undefined.
    auto narrow = [](double v, double scale, uint32_t mask) {
        return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(v * scale + 0.5))) & mask;
    };
    for (int32_t from : layouts) {
        for (int32_t to : layouts) {
            SCOPED_TRACE(testing::Message() << "layout " << from << " to " << to);
            // The two paddings differ so that a pair with equal layouts still has unequal pitches
            // and is not the plain case of equal format and pitch.
            const uint32_t fromPitch = kWidth * bytesPerPixel(from) + 12, toPitch = kWidth * bytesPerPixel(to) + 4;
            OwnedTexture source(kWidth, kHeight, from, fromPitch);
            OwnedTexture destination(kWidth, kHeight, to, toPitch, 0xAB);
            for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
                uint8_t* p = source.bytes.data() + (i / kWidth) * fromPitch + (i % kWidth) * bytesPerPixel(from);
                for (int c = 0; c < 4; ++c) {
                    // Maps R, G, B, A to byte offsets 2, 1, 0, 3. The wider layouts store the
                    // channels in order.
                    if (from == FormatArgb8) p[c == 3 ? 3 : 2 - c] = sample8(i, c);
                    const uint16_t s16 = sample16(i, c);
                    const float sf = sampleF(i, c);
                    if (from == FormatArgb16) std::memcpy(p + 2 * c, &s16, 2);
                    if (from == FormatArgbF) std::memcpy(p + 4 * c, &sf, 4);
                }
            }
            ASSERT_EQ(ConvertTexture(&source.texture, &destination.texture, nullptr, nullptr, 0, 0), ConvertOk);
            for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
                const uint8_t* p = destination.bytes.data() + (i / kWidth) * toPitch + (i % kWidth) * bytesPerPixel(to);
                for (int c = 0; c < 4; ++c) {
                    // The value as a double on the 0..1 scale, and as the source holds it.
                    double value = 0.0;
                    // Both sides are held as integers; for float output they carry the bit
                    // pattern, so the match must be exact to the last bit.
                    uint32_t expected = 0, got = 0;
                    if (from == FormatArgb8) value = sample8(i, c) * static_cast<double>(k8);
                    if (from == FormatArgb16) value = sample16(i, c) * static_cast<double>(k16);
                    if (from == FormatArgbF) value = static_cast<double>(sampleF(i, c));
                    if (to == FormatArgb8) {
                        got = p[c == 3 ? 3 : 2 - c];
                        if (from == FormatArgb8) expected = sample8(i, c);
                        else if (from == FormatArgb16) {
                            const uint32_t v = sample16(i, c);
                            // The high byte, plus one when the low byte is at least 128: 0x1280
                            // becomes 0x13. The cap matters from 0xFF80 up, where the sum would be
                            // 256.
                            expected = std::min((v >> 8) + ((v & 0xFF) >= 128 ? 1u : 0u), 255u);
                        } else expected = narrow(value, 255.0, 0xFF);
                    } else if (to == FormatArgb16) {
                        uint16_t s;
                        std::memcpy(&s, p + 2 * c, 2);
                        got = s;
                        // Repeats the byte in both halves, so 0x12 becomes 0x1212 and 255 becomes
                        // 65535.
                        if (from == FormatArgb8) expected = sample8(i, c) * 257u;
                        else if (from == FormatArgb16) expected = sample16(i, c);
                        else expected = narrow(value, 65535.0, 0xFFFF);
                    } else {
                        float f;
                        std::memcpy(&f, p + 4 * c, 4);
                        std::memcpy(&got, &f, 4);
                        // The product was formed in double and is rounded to float once, here. A
                        // float source comes through with its value unchanged.
                        const float want = static_cast<float>(value);
                        std::memcpy(&expected, &want, 4);
                    }
                    ASSERT_EQ(got, expected) << "pixel " << i << " channel " << c;
                }
            }
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t b = kWidth * bytesPerPixel(to); b < toPitch; ++b)
                    ASSERT_EQ(destination.bytes[y * toPitch + b], 0xAB) << "row gap written";
        }
    }
}

}  // namespace
