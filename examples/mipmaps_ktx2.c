/* Builds a mipmap chain of a small sRGB picture with alpha (Mitchell filter,
 * linear light, colour weighted by alpha), compresses every level to DXT5
 * and writes them as a KTX2 file (sRGB format, Zstandard levels) and a DDS
 * file (DX10 header, BC3_UNORM_SRGB): texcodec_assets from C.
 *   mipmaps_ktx2 OUT.ktx2 OUT.dds */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "texcodec.h"
#include "texcodec_assets.h"

/* The picture is tied to this value: 63 * 4 = 252 still fits a byte, and 32 is the disc's centre. */
#define SIZE 64u

/* CalculateBufferSize works from the record, so size, width, height and format are filled in
   before it is called. data is only stored: the caller keeps ownership, and may pass NULL and set
   it once dataSize is known. */
static Texture Record(uint32_t width, uint32_t height, int32_t format, uint8_t* data) {
    Texture t;
    memset(&t, 0, sizeof t);
    t.size = TEXCODEC_TEXTURE_SIZE;
    t.width = width;
    t.height = height;
    t.format = format;
    t.dataSize = CalculateBufferSize(&t);
    t.data = data;
    return t;
}

/* Calls write twice: with no buffer and capacity 0 to learn the size, then with a buffer of that
   size to get the bytes. Returns 0 once the file is written. */
static int Save(const char* path, int32_t (*write)(const Texture*, uint32_t, const ContainerOptions*, uint8_t*,
                                                   uint64_t, uint64_t*),
                const Texture* levels, uint32_t count, const ContainerOptions* options) {
    uint64_t size = 0;
    int32_t result = write(levels, count, options, NULL, 0, &size);
    uint8_t* bytes = result == AssetsOk ? malloc(size) : NULL;
    if (bytes != NULL) result = write(levels, count, options, bytes, size, &size);
    if (result != AssetsOk) {
        fprintf(stderr, "%s: %s\n", path, AssetsResultText(result));
        free(bytes);
        return 1;
    }
    FILE* file = fopen(path, "wb");
    const int ok = file != NULL && fwrite(bytes, 1, size, file) == size;
    if (file != NULL && fclose(file) != 0) return 1;
    free(bytes);
    if (!ok) return 1;
    printf("%s: %llu bytes\n", path, (unsigned long long)size);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUT.ktx2 OUT.dds\n", argv[0]);
        return 2;
    }
    /* A disc of colour rings on a transparent ground (bytes B, G, R, A). */
    static uint8_t pixels[SIZE * SIZE * 4];
    for (uint32_t y = 0; y < SIZE; ++y)
        for (uint32_t x = 0; x < SIZE; ++x) {
            uint8_t* p = pixels + 4 * (y * SIZE + x);
            /* r2 is the squared distance from (32, 32), so r2 < 900 below is a disc of radius 30.
               Its largest value, 2048 at pixel (0, 0), gives 256 when divided by 8, which the mask
               wraps to 0. */
            const int dx = (int)x - 32, dy = (int)y - 32, r2 = dx * dx + dy * dy;
            p[0] = (uint8_t)(x * 4);
            p[1] = (uint8_t)((r2 / 8) & 0xFF);
            p[2] = (uint8_t)(255 - y * 4);
            p[3] = r2 < 900 ? 255 : 0;
        }
    const Texture source = Record(SIZE, SIZE, FormatArgb8, pixels);
    const uint32_t count = MipLevelCount(SIZE, SIZE);

    Texture rgba[16], blocks[16];
    /* Slot 2i holds level i's pixels and slot 2i + 1 its blocks, so 16 levels fit and one loop
       frees them all. */
    uint8_t* memory[32] = {0};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = MipLevelDimension(SIZE, i), h = MipLevelDimension(SIZE, i);
        rgba[i] = Record(w, h, FormatArgb8, NULL);
        blocks[i] = Record(w, h, FormatDxt5, NULL);
        rgba[i].data = memory[2 * i] = malloc(rgba[i].dataSize);
        blocks[i].data = memory[2 * i + 1] = malloc(blocks[i].dataSize);
        if (rgba[i].data == NULL || blocks[i].data == NULL) return 1;
    }

    MipOptions mips;
    memset(&mips, 0, sizeof mips);
    mips.size = TEXCODEC_MIP_OPTIONS_SIZE;
    mips.filter = MipFilterMitchell;
    mips.colourSpace = MipSrgb;
    /* The level records and their buffers must be ready here, since the chain is built into rgba. */
    int32_t result = BuildMipChain(&source, &mips, rgba, count);
    if (result != AssetsOk) {
        fprintf(stderr, "mipmaps: %s\n", AssetsResultText(result));
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (ConvertTexture(&rgba[i], &blocks[i], NULL, NULL, 0, 0) != ConvertOk) return 1;

    ContainerOptions container;
    memset(&container, 0, sizeof container);
    container.size = TEXCODEC_CONTAINER_OPTIONS_SIZE;
    container.srgb = 1;
    container.zstdLevel = 19;
    int failed = Save(argv[1], WriteKtx2, blocks, count, &container);
    /* The same options serve both files, so the Zstandard level is cleared before the DDS is
       written. */
    container.zstdLevel = 0;
    /* The second file is attempted even when the first failed, and |= keeps the earlier failure
       for the exit code. */
    failed |= Save(argv[2], WriteDds, blocks, count, &container);
    for (uint32_t i = 0; i < 2 * count; ++i) free(memory[i]);
    printf("levels: %u\n", count);
    return failed;
}
