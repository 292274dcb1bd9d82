#!/usr/bin/env bash
# Builds everything (library, tools, tests, benchmarks) and runs every test.
#   scripts/test.sh              gcc, warnings as errors, in build/
#   scripts/test.sh --sanitize   clang with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
# Every build option is given explicitly, so whatever configured the folder
# before cannot switch the tests off; a run that finds no tests fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8

sanitize=0
case "${1:-}" in
  "") ;;
  --sanitize) sanitize=1 ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac

options=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DTEXCODEC_WERROR=ON
  -DTEXCODEC_BUILD_TOOLS=ON
  -DTEXCODEC_BUILD_TESTS=ON
  -DTEXCODEC_BUILD_BENCH=ON
  -DTEXCODEC_BUILD_FUZZ=OFF
  -DTEXCODEC_BUILD_EXAMPLES=ON
  -DTEXCODEC_NO_SIMD=OFF
)
if [ "$sanitize" = 1 ]; then
  TEXCODEC_WITH_INTEROP=1 TEXCODEC_WITH_CLANG=1 "$root/scripts/install-deps.sh"
  build="$root/build-asan"
  # A sanitized extension module would need the sanitizer runtime preloaded
  # into the interpreter: the Python tests run in the plain build only.
  options+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTEXCODEC_SANITIZE=ON -DTEXCODEC_BUILD_PYTHON=OFF)
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}"
else
  TEXCODEC_WITH_INTEROP=1 "$root/scripts/install-deps.sh"
  build="$root/build"
  options+=(-DTEXCODEC_SANITIZE=OFF -DTEXCODEC_BUILD_PYTHON=ON)
fi

cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
cd "$build"
ctest --output-on-failure --no-tests=error -j"$jobs"
