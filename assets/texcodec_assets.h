/*
 * texcodec_assets: what an asset pipeline needs around texcodec's blocks:
 * image files read at their full precision (8-bit, 16-bit, float), mipmap
 * chains (box, triangle, Mitchell, Catmull-Rom, Lanczos-3 and Kaiser
 * filters; sRGB colour in linear light; alpha weighting and alpha-test
 * coverage; normal maps) and the DDS and KTX2 containers.
 *
 * Contract in brief (as texcodec.h's):
 *  - Every record and every byte of memory belongs to the caller. The library
 *    keeps no pointer past the call that received it and no state between
 *    calls, apart from constant tables it fills once (thread-safe).
 *  - Records carry a size tag checked on entry: TEXCODEC_MIP_OPTIONS_SIZE for
 *    MipOptions, TEXCODEC_CONTAINER_OPTIONS_SIZE for ContainerOptions,
 *    TEXCODEC_TEXTURE_SIZE for every Texture. A null options pointer means
 *    the defaults (every field 0).
 *  - Failures are returned as AssetsResult codes; nothing is thrown, printed
 *    or logged. AssetsResultText gives a one-line reason for each code.
 *  - Every input is checked before any output byte is written: a call that
 *    fails on its input leaves the caller's memory as it was (running out of
 *    memory half-way may leave levels partly written).
 *  - Results are the same bits on every build and processor: the arithmetic
 *    is single precision without contraction, the transfer functions are
 *    evaluated without the C library's pow, exp or sin.
 *
 * Callable from C and C++; independent calls may run on different threads.
 */
#ifndef TEXCODEC_ASSETS_H
#define TEXCODEC_ASSETS_H

#include <stdint.h>

#include "texcodec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the functions of this header; every other symbol of the library is
 * hidden. A program may define TEXCODEC_ASSETS_API itself first. */
#ifndef TEXCODEC_ASSETS_API
#if defined(__GNUC__) || defined(__clang__)
#define TEXCODEC_ASSETS_API __attribute__((visibility("default")))
#else
#define TEXCODEC_ASSETS_API
#endif
#endif

#define TEXCODEC_MIP_OPTIONS_SIZE 32u
#define TEXCODEC_CONTAINER_OPTIONS_SIZE 24u

typedef enum AssetsResult {
    AssetsOk = 0,
    AssetsBadSource = 1,        /* null or bad Texture record, or not 8-bit, 16-bit or float ARGB */
    AssetsBadLevels = 2,        /* the level records do not match the chain (count, size, format, memory) */
    AssetsBadOptions = 3,       /* bad size tag or a field outside its values */
    AssetsNoContainerForm = 4,  /* the container cannot hold this format (or its sRGB or premultiplied form) */
    AssetsOutputTooSmall = 5,   /* the output memory cannot hold the container */
    AssetsOutOfMemory = 6,
    AssetsCompressionFailed = 7, /* Zstandard refused the level */
    AssetsCannotOpen = 8,        /* the image file cannot be opened */
    AssetsNotAnImage = 9,        /* not an image format (or sample type) that can be read */
    AssetsDamagedImage = 10,     /* the image file is truncated or damaged */
    AssetsImageTooLarge = 11     /* the image has more pixels than the caller allows */
} AssetsResult;

/* One line, without a full stop, for any value (unknown values included). */
TEXCODEC_ASSETS_API const char* AssetsResultText(int32_t result);

/* ---- Image files ------------------------------------------------------ */

/* Reads an image file: PNG, TGA, JPEG, BMP, TIFF, OpenEXR, Radiance and the
 * other formats of Debian's FreeImage. Two calls: the first with image->data
 * null fills image (size tag set, width, height, pitch 0, format and dataSize)
 * from the header where the format allows, else from a full decode; the
 * second, with memory at data and the same width and height, decodes into
 * it, rows top first. The format the first call gives keeps every bit of
 * the file: FormatArgb16 for 16-bit samples, FormatArgbF for float samples,
 * FormatArgb8 for everything else (palettes, grey and RGB expanded). The
 * second call may instead ask for FormatArgb8 of a 16-bit file (the top
 * 8 bits of each sample, as the tools have always read them) or of a float
 * one (clamped to [0, 1] and rounded). Grey is copied into red, green and
 * blue; a file without alpha reads as opaque. An image of more than
 * maxPixels pixels is refused before its pixels are decoded where the
 * format allows. Returns an AssetsResult; on failure the memory at data is
 * untouched unless the file changed between the two calls. */
TEXCODEC_ASSETS_API int32_t ReadImageFile(const char* path, uint64_t maxPixels, Texture* image);

/* ---- Mipmap chains ---------------------------------------------------- */

typedef enum MipFilter {
    MipFilterBox = 0,        /* 2x2 average; an odd last column (row) joins the one before it */
    MipFilterTriangle = 1,   /* tent, radius 1 destination texel */
    MipFilterMitchell = 2,   /* cubic B = C = 1/3, radius 2 */
    MipFilterCatmullRom = 3, /* cubic B = 0, C = 1/2, radius 2 */
    MipFilterLanczos3 = 4,   /* sinc windowed by sinc, radius 3 */
    MipFilterKaiser = 5      /* sinc windowed by Kaiser (alpha 4), radius 3 */
} MipFilter;

typedef enum MipColourSpace {
    MipAsStored = 0,  /* data: every channel filtered as its numbers are */
    MipSrgb = 1       /* colour in sRGB: red, green and blue filtered in linear light */
} MipColourSpace;

typedef enum MipAlpha {
    MipAlphaDefault = 0,       /* MipAlphaWeighted for sRGB colour, MipAlphaSeparate for data */
    MipAlphaSeparate = 1,      /* alpha is one more channel, filtered on its own */
    MipAlphaWeighted = 2,      /* colour weighted by alpha, so transparent texels add no colour */
    MipAlphaPremultiplied = 3  /* the input is premultiplied: every channel filtered on its own */
} MipAlpha;

typedef enum MipEdge {
    MipEdgeClamp = 0,  /* texels past an edge repeat the edge */
    MipEdgeWrap = 1    /* the texture tiles */
} MipEdge;

/* How a chain is made. Every field 0 is today's chain of mrbpack and MURB:
 * the box filter on the numbers as stored, each channel on its own; for
 * 8-bit input it is exactly that integer box (sum + n / 2) / n.
 *  size         TEXCODEC_MIP_OPTIONS_SIZE.
 *  filter       a MipFilter. Filters other than the box are evaluated at
 *               each destination texel's centre, (x + 0.5) * 2 - 0.5 in the
 *               level above, the kernel stretched to the level above's
 *               texels and its weights normalised to sum 1.
 *  colourSpace  a MipColourSpace.
 *  alpha        a MipAlpha.
 *  normalMap    non-zero: red, green and blue hold a vector, component
 *               c in [0, 1] meaning 2c - 1. The vectors are filtered as
 *               data, then every level (the first included) gets z >= 0
 *               and unit length; a vector of length 0 becomes (0, 0, 1).
 *               Needs colourSpace MipAsStored. Alpha is filtered on its own.
 *  alphaCutoff  0: off. In (0, 1): after filtering, each level's alpha is
 *               scaled so that the share of texels with alpha >= alphaCutoff
 *               is as near as the level allows to that of the first level.
 *               The chain itself is filtered from the unscaled alpha.
 *  edge         a MipEdge.
 *  levelCount   levels wanted, the first (the source) included; 0 means the
 *               whole chain down to 1 x 1.
 */
typedef struct MipOptions {
    uint32_t size;
    int32_t filter;
    int32_t colourSpace;
    int32_t alpha;
    int32_t normalMap;
    float alphaCutoff;
    int32_t edge;
    uint32_t levelCount;
} MipOptions;

/* Levels from width x height down to 1 x 1, both included; 0 for a zero size. */
TEXCODEC_ASSETS_API uint32_t MipLevelCount(uint32_t width, uint32_t height);

/* The width or height of level (counted from 0, the source): max(1, size >> level). */
TEXCODEC_ASSETS_API uint32_t MipLevelDimension(uint32_t size, uint32_t level);

/* Builds a chain of source, which must be FormatArgb8, FormatArgb16 or
 * FormatArgbF (any pitch). levels[0..levelCount) are records the caller
 * fills: same format as the source, pitch 0 (packed), level i of
 * MipLevelDimension(width, i) x MipLevelDimension(height, i), dataSize at least
 * CalculateBufferSize. levelCount must be the options' levelCount (or, for
 * 0, MipLevelCount). levels[0] receives the source itself, changed only as
 * a normal map's vectors are. Levels keep the source's sample type: 8-bit
 * in, 8-bit levels; 16-bit in, 16-bit levels; float in, float levels; all
 * are filtered in single precision from the level above before it was
 * rounded, never from a rounded level. Integer levels are rounded to
 * nearest, halves up, and clamped to their range; float levels are clamped
 * to [0, 1] in alpha and, for sRGB colour, in colour. Returns an AssetsResult. */
TEXCODEC_ASSETS_API int32_t BuildMipChain(const Texture* source, const MipOptions* options, Texture* levels,
                                          uint32_t levelCount);

/* ---- Containers -------------------------------------------------------- */

typedef enum DdsHeaderForm {
    DdsLegacy = 0,  /* FourCCs where the format has one ('DXT1', 'DXT3', 'DXT5', 'ATI1', 'ATI2');
                       the DX10 header for sRGB and premultiplied forms that have none */
    DdsDx10 = 1,    /* the DX10 header for the one- and two-channel formats as well, and for
                       every sRGB or premultiplied form */
    DdsRxgb = 2     /* as DdsLegacy, but FormatDxt5RedInAlpha as 'RXGB' instead of 'DXT5' */
} DdsHeaderForm;

/* How a container is written.
 *  size           TEXCODEC_CONTAINER_OPTIONS_SIZE.
 *  srgb           non-zero: the sRGB form of the format (DXT1, DXT3, DXT5, BC7 only; DDS in the
 *                 DX10 header, KTX2 as the SRGB vkFormat with the sRGB transfer function).
 *  premultiplied  non-zero: colour is premultiplied by alpha (DDS 'DXT2' / 'DXT4' or DX10
 *                 alpha mode 2; KTX2 DFD flag 1). DXT1, DXT3, DXT5 and BC7 only.
 *  ddsHeader      a DdsHeaderForm (DDS only).
 *  zstdLevel      KTX2 only: 0 stores levels as they are, 1 to 22 compresses every level
 *                 on its own with Zstandard at that level.
 *  reserved       0.
 * KTX2 files are 2D, one layer, one face, orientation 'rd', with KTXwriter set to
 * "texcodec_assets VERSION" (and KTXwriterScParams "--zstd LEVEL" when
 * compressed). */
typedef struct ContainerOptions {
    uint32_t size;
    int32_t srgb;
    int32_t premultiplied;
    int32_t ddsHeader;
    int32_t zstdLevel;
    int32_t reserved;
} ContainerOptions;

/* Write a DDS or KTX2 file's bytes for levels[0..levelCount): block-compressed
 * Texture records of one format (FormatDxt1 .. FormatBc7; BC7 always behind
 * DDS's DX10 header, DXGI 98 or 99, KTX2 vkFormat 145 or 146), level i
 * of MipLevelDimension(width of levels[0], i) x MipLevelDimension(its height, i), each with
 * CalculateBufferSize bytes at data. With out null, *written receives the
 * file's exact length and nothing else happens (the file is built to learn
 * it, Zstandard included). Otherwise the container goes to out[0..outSize),
 * its length into *written. Returns an AssetsResult. */
TEXCODEC_ASSETS_API int32_t WriteDds(const Texture* levels, uint32_t levelCount, const ContainerOptions* options,
                                     uint8_t* out, uint64_t outSize, uint64_t* written);
TEXCODEC_ASSETS_API int32_t WriteKtx2(const Texture* levels, uint32_t levelCount, const ContainerOptions* options,
                                      uint8_t* out, uint64_t outSize, uint64_t* written);

#ifdef __cplusplus
}
#endif

#endif
