// What the lane types are made of on this build, decided once for every
// layer: each macro below is set here only, from the compiler's own macros
// and the three switches a build may give.
//
//   TEXCODEC_NO_SIMD         the portable lanes everywhere (plain floats and
//                            doubles), on x86 as elsewhere.
//   TEXCODEC_NO_EIGHT_LANES  no eight-lane instances (nor the decoders' AVX2
//                            rows, nor sixteen lanes): the path of
//                            processors without AVX2.
//   TEXCODEC_NO_SIXTEEN_LANES  no sixteen-lane instances: the path of
//                            processors with AVX2 but without AVX-512.
//
// Every lane type does the same IEEE operation in every lane on every
// backend, so the choice changes the speed only, never a bit.
#pragma once

#include <cfloat>

// Every single-precision result of the library is defined bit for bit; a
// target that evaluated float expressions in wider registers would drift.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in single precision");

// TEXCODEC_LANES_SSE2: the four-lane and two-double types are SSE2
// registers. Every x86-64 processor has them; the compiler says so by
// __SSE2__. Where this is 1 the compiler can also target single functions
// at wider instruction sets (SSSE3, AVX2, AVX-512), which run only where the
// processor probe (core/processor.h) finds them: the library is built by
// GCC or clang only (it uses their builtins throughout).
#if defined(__SSE2__) && !defined(TEXCODEC_NO_SIMD)
#define TEXCODEC_LANES_SSE2 1
#else
#define TEXCODEC_LANES_SSE2 0
#endif

// TEXCODEC_LANES_EIGHT: the library holds eight-lane instances of its
// kernels. On SSE2 builds they are AVX2, compiled per function (see
// TEXCODEC_EIGHT_LANES_BEGIN) and run where the processor has AVX2; on the
// portable backend they are two portable four-lane halves and always run, so
// that the test copies between them run every kernel text at both widths.
#if !defined(TEXCODEC_NO_EIGHT_LANES)
#define TEXCODEC_LANES_EIGHT 1
#else
#define TEXCODEC_LANES_EIGHT 0
#endif

// TEXCODEC_LANES_SIXTEEN: the library holds sixteen-lane instances of its
// kernels (AVX-512, compiled per function, see TEXCODEC_SIXTEEN_LANES_BEGIN),
// run where the processor has AVX-512F. SSE2 builds with eight lanes only:
// the portable backend has none.
#if TEXCODEC_LANES_EIGHT && TEXCODEC_LANES_SSE2 && !defined(TEXCODEC_NO_SIXTEEN_LANES)
#define TEXCODEC_LANES_SIXTEEN 1
#else
#define TEXCODEC_LANES_SIXTEEN 0
#endif

// TEXCODEC_HAS_MXCSR: scalar floats run in SSE registers under the MXCSR
// control word on every x86 build, portable lanes included, so the float
// environment sets that word whatever the lanes are.
#if defined(__SSE__) || defined(__x86_64__)
#define TEXCODEC_HAS_MXCSR 1
#else
#define TEXCODEC_HAS_MXCSR 0
#endif

// The region whose functions are compiled for AVX2: the eight-lane type's
// members and every eight-lane instance of a kernel. Only functions defined
// inside it may use the eight-lane type; they may call anything else. The
// instances sit in namespaces of their own (eight::), so the linker never
// merges one of them with a default-target copy of the same text. The
// sixteen-lane region (AVX-512F) is written the same way.
#if TEXCODEC_LANES_EIGHT && TEXCODEC_LANES_SSE2
#if defined(__clang__)
#define TEXCODEC_EIGHT_LANES_BEGIN \
    _Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#define TEXCODEC_EIGHT_LANES_END _Pragma("clang attribute pop")
#else
#define TEXCODEC_EIGHT_LANES_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TEXCODEC_EIGHT_LANES_END _Pragma("GCC pop_options")
#endif
#else
#define TEXCODEC_EIGHT_LANES_BEGIN
#define TEXCODEC_EIGHT_LANES_END
#endif

#if TEXCODEC_LANES_SIXTEEN
#if defined(__clang__)
#define TEXCODEC_SIXTEEN_LANES_BEGIN \
    _Pragma("clang attribute push (__attribute__((target(\"avx512f\"))), apply_to = function)")
#define TEXCODEC_SIXTEEN_LANES_END _Pragma("clang attribute pop")
#else
#define TEXCODEC_SIXTEEN_LANES_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f\")")
#define TEXCODEC_SIXTEEN_LANES_END _Pragma("GCC pop_options")
#endif
#else
#define TEXCODEC_SIXTEEN_LANES_BEGIN
#define TEXCODEC_SIXTEEN_LANES_END
#endif
