// libFuzzer target: every block decoder on arbitrary block bytes, into every
// pixel layout, through ConvertTexture's decompression route.
//
// Input: byte 0 picks the block format, byte 1 the layout and how many pixel
// rows the last row of tiles keeps, byte 2 the width (1 to 256), byte 3 the
// row padding (0 for packed rows); the rest is block data, of which as many
// whole rows of tiles as it holds are decoded. Source and destinations get
// exactly their own sizes, so any access past them is caught.
//
// Checked beyond the sanitizers: every decoding succeeds; it writes every
// pixel and nothing else (two decodings into differently prefilled memory
// agree on every pixel and leave each one's row padding alone); float samples
// lie in 0..1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "texcodec.h"

namespace {

constexpr int32_t kLayouts[] = {FormatArgb8, FormatArgb16, FormatArgbF};
constexpr uint32_t kPixelBytes[] = {4, 8, 16};

[[noreturn]] void Violation(const char* what, int32_t format, int32_t layout, uint32_t width, uint32_t height) {
    std::fprintf(stderr, "decode_fuzz: %s (format %d into layout %d, %ux%u)\n", what, format, layout, width, height);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 4) return 0;
    const int32_t format = FormatDxt1 + bytes[0] % (FormatBc7 - FormatDxt1 + 1);
    const uint32_t layoutIndex = bytes[1] % 3;
    const int32_t layout = kLayouts[layoutIndex];
    const uint32_t width = 1u + bytes[2];
    const uint32_t rowBytes = width * kPixelBytes[layoutIndex];
    const uint32_t pitch = bytes[3] == 0 ? 0 : rowBytes + bytes[3];

    Texture probe{TEXCODEC_TEXTURE_SIZE, width, 4, 0, format, 0, nullptr};
    const uint32_t tileRowBytes = CalculateBufferSize(&probe);
    const size_t tileRows = (size - 4) / tileRowBytes;
    if (tileRows == 0) return 0;
    const uint32_t height = static_cast<uint32_t>(tileRows * 4 - (bytes[1] / 3) % 4);

    Texture source{TEXCODEC_TEXTURE_SIZE, width, height, 0, format, 0, nullptr};
    std::vector<uint8_t> blocks(bytes + 4, bytes + 4 + CalculateBufferSize(&source));
    source.dataSize = static_cast<uint32_t>(blocks.size());
    source.data = blocks.data();

    Texture first{TEXCODEC_TEXTURE_SIZE, width, height, pitch, layout, 0, nullptr};
    const uint32_t pixelBytes = CalculateBufferSize(&first);
    std::vector<uint8_t> firstPixels(pixelBytes, 0xA5), secondPixels(pixelBytes, 0x5A);
    Texture second = first;
    first.dataSize = second.dataSize = pixelBytes;
    first.data = firstPixels.data();
    second.data = secondPixels.data();

    if (ConvertTexture(&source, &first, nullptr, nullptr, 0, 0) != ConvertOk ||
        ConvertTexture(&source, &second, nullptr, nullptr, 0, 0) != ConvertOk) {
        Violation("decoding refused", format, layout, width, height);
    }
    const uint32_t stride = pitch != 0 ? pitch : rowBytes;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* a = firstPixels.data() + static_cast<size_t>(y) * stride;
        const uint8_t* b = secondPixels.data() + static_cast<size_t>(y) * stride;
        if (std::memcmp(a, b, rowBytes) != 0) Violation("a pixel left unwritten", format, layout, width, height);
        for (uint32_t i = rowBytes; i < stride; ++i) {
            if (a[i] != 0xA5 || b[i] != 0x5A) Violation("row padding written", format, layout, width, height);
        }
        if (layout == FormatArgbF) {
            for (uint32_t i = 0; i < rowBytes; i += 4) {
                float sample;
                std::memcpy(&sample, a + i, 4);
                if (!(sample >= 0.0f && sample <= 1.0f)) Violation("float sample outside 0..1", format, layout, width, height);
            }
        }
    }
    return 0;
}
