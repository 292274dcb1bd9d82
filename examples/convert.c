/* Compresses a small gradient to DXT1 and decodes it again, from plain C. */
#include <stdio.h>
#include <stdlib.h>

#include "texcodec.h"

static bool ShowProgress(float percent, intptr_t user1, intptr_t user2) {
    (void)user1;
    (void)user2;
    printf("\r%.1f%%", (double)percent);
    return false; /* true would stop the compression */
}

int main(void) {
    enum { kWidth = 64, kHeight = 64 };
    /* The library linked (a shared one may be newer than this header) must
     * share the header's major version. */
    printf("texcodec %s\n", TexcodecVersionString());
    if (TexcodecVersion() / 10000 != TEXCODEC_VERSION_MAJOR) {
        fprintf(stderr, "texcodec %s is linked, but this program was built for %s\n", TexcodecVersionString(),
                TEXCODEC_VERSION_STRING);
        return 1;
    }
    static uint32_t pixels[kWidth * kHeight];
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[y * kWidth + x] = 0xFF000000u | (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4) << 8 | 0x40u;

    Texture source = {TEXCODEC_TEXTURE_SIZE, kWidth, kHeight, 0, FormatArgb8, sizeof pixels, (uint8_t*)pixels};
    Texture blocks = {TEXCODEC_TEXTURE_SIZE, kWidth, kHeight, 0, FormatDxt1, 0, NULL};
    blocks.dataSize = CalculateBufferSize(&blocks); /* 64 x 64 DXT1: 2048 bytes */
    blocks.data = malloc(blocks.dataSize);
    if (blocks.data == NULL) return 1;

    /* A size-56 record: the search form (the same blocks on every processor;
     * SearchDefault would pick by processor), one thread, the default level
     * (TEXCODEC_LEVEL_FASTEST is 1, TEXCODEC_LEVEL_BEST 4; the form counts at
     * level 0 only) and no flags (CompressDxt1OneBitAlpha would keep one-bit
     * alpha). Level 0 gives exactly the blocks of a size-40 or size-48 record. */
    CompressOptions options = {TEXCODEC_COMPRESS_OPTIONS_SIZE_56, 0.0, 0.0, 0.0, 0, SearchOneAtATime, 1, 0,
                               TEXCODEC_LEVEL_DEFAULT, 0};
    int32_t result = ConvertTexture(&source, &blocks, &options, ShowProgress, 0, 0);
    printf("\ncompress: %d, %u bytes\n", result, blocks.dataSize);

    static uint32_t decoded[kWidth * kHeight];
    Texture back = {TEXCODEC_TEXTURE_SIZE, kWidth, kHeight, 0, FormatArgb8, sizeof decoded, (uint8_t*)decoded};
    if (result == ConvertOk) result = ConvertTexture(&blocks, &back, NULL, NULL, 0, 0);
    printf("decompress: %d, first pixel 0x%08X\n", result, (unsigned)decoded[0]);
    free(blocks.data);
    return result == ConvertOk ? 0 : 1;
}
