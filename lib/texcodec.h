/*
 * texcodec: conversion of textures between uncompressed pixel layouts and
 * 4x4 block-compressed formats.
 *
 * Contract in brief:
 *  - Every record and every byte of texture memory belongs to the caller.
 *    The library never keeps a pointer past the call that received it and
 *    keeps no state between calls.
 *  - Records carry a size tag checked on entry: TEXCODEC_TEXTURE_SIZE for
 *    Texture, TEXCODEC_COMPRESS_OPTIONS_SIZE, TEXCODEC_COMPRESS_OPTIONS_SIZE_48
 *    or TEXCODEC_COMPRESS_OPTIONS_SIZE_56 for CompressOptions. The tags are fixed values, not sizeof: a Texture is
 *    32 bytes on 64-bit hosts, yet its tag is 28.
 *  - Blocks do not depend on the caller's floating-point environment:
 *    ConvertTexture works in round-to-nearest with denormals honoured and
 *    every exception masked, and gives the caller back its own rounding mode,
 *    flush-to-zero and denormals-are-zero settings, exception masks and raised
 *    flags on every return, an aborted conversion's included.
 *  - Failures are returned as ConvertResult codes; nothing is thrown, printed
 *    or logged (an exception from the caller's own FeedbackProc passes
 *    through, see there).
 *  - Safe on hostile records: a record whose dataSize is smaller than
 *    CalculateBufferSize() of it, or whose size is beyond the supported range,
 *    is refused before any byte of its data is read or written.
 *  - Source and destination memory must not overlap.
 *
 * Callable from C and C++. Independent calls may run on different threads at
 * once; CompressOptions.threads bounds the threads one call may use.
 */
#ifndef TEXCODEC_H
#define TEXCODEC_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version: the header's, fixed when the program is built.
 * TexcodecVersion() gives the version of the library actually linked (a
 * shared library may be newer than the header a program was built with).
 * A change of TEXCODEC_VERSION_MAJOR breaks the ABI (and changes the shared
 * library's SONAME); the others keep it. */
#define TEXCODEC_VERSION_MAJOR 0
#define TEXCODEC_VERSION_MINOR 1
#define TEXCODEC_VERSION_PATCH 0
#define TEXCODEC_VERSION_STRING "0.1.0"
/* major x 10000 + minor x 100 + patch, for comparisons in #if */
#define TEXCODEC_VERSION \
    (TEXCODEC_VERSION_MAJOR * 10000 + TEXCODEC_VERSION_MINOR * 100 + TEXCODEC_VERSION_PATCH)

/* Marks the functions a shared build of the library exports; every other
 * symbol of it stays hidden. A program may define TEXCODEC_API itself
 * before including this header (empty, say). */
#ifndef TEXCODEC_API
#if defined(__GNUC__) || defined(__clang__)
#define TEXCODEC_API __attribute__((visibility("default")))
#else
#define TEXCODEC_API
#endif
#endif

#define TEXCODEC_TEXTURE_SIZE 28u
#define TEXCODEC_COMPRESS_OPTIONS_SIZE 40u    /* weights and adaptive flag only */
#define TEXCODEC_COMPRESS_OPTIONS_SIZE_48 48u /* also searchForm and threads */
#define TEXCODEC_COMPRESS_OPTIONS_SIZE_56 56u /* also level and flags */

/* Search levels (CompressOptions.level): 0 is each format's default; 1 is the
 * fastest and TEXCODEC_LEVEL_BEST the slowest and best. */
#define TEXCODEC_LEVEL_DEFAULT 0
#define TEXCODEC_LEVEL_FASTEST 1
#define TEXCODEC_LEVEL_BEST 4

/* Texture formats. 0..2 are uncompressed, 3..16 are 4x4 block formats whose
 * blocks are stored row of tiles by row of tiles, each row left to right. */
typedef enum TextureFormat {
    FormatArgb8 = 0,                         /* 32-bit word 0xAARRGGBB a pixel (bytes B, G, R, A) */
    FormatArgb16 = 1,                        /* four uint16 a pixel: R, G, B, A */
    FormatArgbF = 2,                         /* four 32-bit floats a pixel: R, G, B, A */
    FormatDxt1 = 3,                          /* 8 bytes a block */
    FormatDxt3 = 4,                          /* 16 bytes a block: explicit 4-bit alpha, then colour */
    FormatDxt5 = 5,                          /* 16 bytes a block: interpolated alpha, then colour */
    FormatDxt5RedInAlpha = 6,                /* DXT5 with channels moved; decodes with opaque alpha */
    FormatDxt5GreenInAlpha = 7,
    FormatDxt5GreenInAlphaBlueInGreen = 8,
    FormatDxt5GreenInAlphaRedInGreen = 9,
    FormatDxt5BlueInAlpha = 10,
    FormatDxt5RedInAlphaNoBlue = 11,
    FormatSingleChannel = 12,                /* 8 bytes a block: red as one interpolated block */
    FormatTwoChannelGreenFirst = 13,         /* 16 bytes: green block, then red block; blue rebuilt */
    FormatTwoChannelRedFirst = 14,           /* 16 bytes: red block, then green block; blue rebuilt */
    FormatDxt5TwoChannel = 15,               /* DXT5: red in alpha, green in green; blue rebuilt */
    FormatBc7 = 16                           /* 16 bytes a block: eight modes, RGB or RGBA */
} TextureFormat;

/* A texture in caller memory.
 *  size     must be TEXCODEC_TEXTURE_SIZE.
 *  width,   in pixels; 0 is invalid.
 *  height
 *  pitch    uncompressed formats: bytes from one row to the next, 0 for packed
 *           rows; it must then be at least width x bytes per pixel.
 *           Compressed formats: ignored.
 *  format   a TextureFormat value.
 *  dataSize bytes available at data; must be at least CalculateBufferSize().
 *  data     the pixels or blocks; must not be null for ConvertTexture. */
typedef struct Texture {
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    int32_t format;
    uint32_t dataSize;
    uint8_t* data;
} Texture;

/* How a compressing call searches for endpoints (CompressOptions.searchForm).
 * The two forms give slightly different blocks (ties and summation order),
 * each the same on every build and processor. The default therefore depends
 * on the processor: four-wide on x86-64, one at a time where SSE2 is absent.
 * Ask for SearchOneAtATime or SearchFourWide in a size-48 record for the
 * same blocks everywhere. */
typedef enum SearchForm {
    SearchDefault = 0,    /* four-wide where the processor has SSE2 (every x86-64), else one at a time */
    SearchOneAtATime = 1, /* one point at a time, on any processor */
    SearchFourWide = 2    /* four points at a time, on any processor */
} SearchForm;

/* Optional conversion settings.
 *  size     TEXCODEC_COMPRESS_OPTIONS_SIZE (40): the library reads the first
 *           40 bytes only (weights and adaptive flag), so a caller built
 *           against the 40-byte record may pass exactly that much memory;
 *           the search is the default one.
 *           TEXCODEC_COMPRESS_OPTIONS_SIZE_48 (48): it also reads searchForm
 *           and threads.
 *           TEXCODEC_COMPRESS_OPTIONS_SIZE_56 (56): it also reads level and
 *           flags (never reserved).
 *           A record of any other size is ignored as a whole.
 *  Decompression takes only threads from a size-48 or size-56 record.
 *  weight*  red, green and blue weights, kept for callers of the record's
 *           original layout; no block depends on them. When at least one
 *           is positive all three (zeros included) replace the codec's
 *           defaults (0.3086, 0.6094, 0.0820); otherwise the defaults stay.
 *           With useAdaptiveWeighting set, the codec normalises them to a
 *           sum of 1 (weights summing to 0 stay as given) and derives
 *           working weights for each tile from its mean colour. But the
 *           endpoint search and the index choice measure every channel
 *           alike, so any weights, (1, 0, 0) included, and either adaptive
 *           setting give the same bytes as null options.
 *  useAdaptiveWeighting  non-zero: the per-tile weighting above, which
 *           changes no block either.
 *  searchForm  a SearchForm value (offset 36).
 *  threads     the most threads the call may use, the caller's included
 *              (offset 40); 0 and 1 mean the caller's thread alone. Whatever
 *              the value, a call runs no more threads than the processor
 *              runs at once (std::thread::hardware_concurrency).
 *  level    TEXCODEC_LEVEL_DEFAULT (0) .. TEXCODEC_LEVEL_BEST (4). 0 is the
 *           format's default: for DXT1 to DXT5TwoChannel the default
 *           endpoint search, exactly what sizes 40 and 48 give; for BC7 the
 *           BC7 search's level 2. For the DXT and channel formats, levels
 *           1 to 3 are faster searches than the default (1 the fastest),
 *           and 4 a wider search above it; for BC7, levels 1 to 4 run from
 *           fastest to best. searchForm chooses between the default
 *           search's two forms at level 0 only; the other levels have one
 *           form each, the same on every processor, and ignore it.
 *  flags    CompressFlags bits.
 * In a size-48 or size-56 record a searchForm outside 0..2 or a negative
 * threads, and in a size-56 record a level outside 0..4 or an unknown flag
 * bit, is refused with ConvertBadOptions before anything is written. */
typedef struct CompressOptions {
    uint32_t size;
    double weightR;
    double weightG;
    double weightB;
    int32_t useAdaptiveWeighting;
    int32_t searchForm;
    int32_t threads;
    uint32_t reserved; /* offset 44: the padding of the 48-byte record; never read */
    int32_t level;     /* offset 48, size-56 records only */
    uint32_t flags;    /* offset 52, size-56 records only: CompressFlags bits */
} CompressOptions;

/* CompressOptions.flags bits. Every bit not named here must be 0. */
typedef enum CompressFlags {
    CompressDxt1OneBitAlpha = 1 /* DXT1 only (ignored by other formats): texels whose alpha is
                                   below 128 become the transparent entry of the three-colour
                                   mode, and the colour search fits the others alone */
} CompressFlags;

/* Progress callback, called on the caller's thread after every row of 4x4
 * blocks while compressing (never while decompressing), once a row and in
 * row order, whatever the number of threads. percent is the share of blocks
 * done before that row, 100 x rows above / rows, rounded to float: 0 first,
 * and below 100 except in a texture of 26,214,400 rows of blocks or more
 * (more than 104,857,596 pixels high), whose last reports round to 100.
 * user1 and user2 are passed through unchanged. Returning true stops the
 * compression; ConvertTexture then returns ConvertAborted. Every row reported
 * so far is written. With more than one thread, later rows that other threads
 * had already begun (or finished, waiting for their turn to be reported) are
 * completed and written as well; no row starts after the answer and no row is
 * left half-written. Rows that no thread had begun stay untouched.
 * A C++ FeedbackProc may throw: the compression stops as it does on true,
 * and once every other thread of the call has finished its row and ended,
 * the exception leaves ConvertTexture unchanged, with the caller's
 * floating-point environment restored. This is the one exception to "nothing
 * is thrown" above, and it holds for any number of threads. */
typedef bool (*FeedbackProc)(float percent, intptr_t user1, intptr_t user2);

typedef enum ConvertResult {
    ConvertOk = 0,
    ConvertAborted = 1,              /* the FeedbackProc asked to stop; finished rows stay written */
    ConvertBadSource = 2,            /* null, bad size tag, zero width or height, null data,
                                        dataSize too small, or beyond the supported size range */
    ConvertBadDestination = 3,       /* the same for the destination */
    ConvertBadSourceFormat = 4,      /* format outside 0..16, pitch smaller than a row, or a
                                        format the chosen route cannot handle */
    ConvertBadDestinationFormat = 5, /* the same for the destination */
    ConvertSizeMismatch = 6,         /* width or height differ */
    ConvertNoCodec = 7,              /* no codec for the needed format */
    ConvertFailed = 8,               /* out of memory, or no conversion between the two formats
                                        (block format to another block format) */
    ConvertBadOptions = 9            /* a size-48 or size-56 CompressOptions with a searchForm
                                        outside 0..2 or a negative threads, or a size-56 one with
                                        a level outside 0..4 or an unknown flag bit, on any route;
                                        checked after both Texture records (codes 2 to 6 first) */
} ConvertResult;

/* Bytes that the texture's data occupies: pitch x height (or packed rows) for
 * uncompressed formats, ceil(w/4) x ceil(h/4) x block bytes for compressed
 * ones. Reads only size, width, height, pitch and format. Returns 0 for an
 * unusable record: null, bad size tag, zero width or height, unknown format,
 * or a texture beyond the supported range (compressed data of 2^29 bytes or
 * more, uncompressed data of 2^32 bytes or more). */
TEXCODEC_API uint32_t CalculateBufferSize(const Texture* texture);

/* Converts source into destination, which must have the same width and
 * height: a copy or pixel-layout conversion between uncompressed formats,
 * compression into a block format, or decompression from one. Validation
 * failures leave the destination untouched. options and feedback may be
 * null. Returns a ConvertResult. */
TEXCODEC_API int32_t ConvertTexture(const Texture* source, Texture* destination, const CompressOptions* options,
                                    FeedbackProc feedback, intptr_t user1, intptr_t user2);

/* The version of the linked library: TEXCODEC_VERSION's value, and
 * TEXCODEC_VERSION_STRING's text (a static string, never freed). */
TEXCODEC_API uint32_t TexcodecVersion(void);
TEXCODEC_API const char* TexcodecVersionString(void);

#ifdef __cplusplus
}
#endif

#endif
