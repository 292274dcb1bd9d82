#!/usr/bin/env bash
# Builds everything (library, tools, tests, benchmarks) and runs every test.
#   scripts/test.sh              gcc, warnings as errors, in build/
#   scripts/test.sh --sanitize   clang with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
#   scripts/test.sh --tsan       gcc with ThreadSanitizer, in build-tsan/: only the tests that run
#                                threads (the library's row threads, mrbpack's batches and signals,
#                                the Python module's threads), each race a failure
# Every build option is given explicitly, so whatever configured the folder
# before cannot switch the tests off; a run that finds no tests fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8

sanitize=0
tsan=0
case "${1:-}" in
  "") ;;
  --sanitize) sanitize=1 ;;
  --tsan) tsan=1 ;;
  *) echo "usage: $0 [--sanitize | --tsan]" >&2; exit 2 ;;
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
if [ "$tsan" = 1 ]; then
  TEXCODEC_WITH_INTEROP=1 "$root/scripts/install-deps.sh"
  build="$root/build-tsan"
  flags=-fsanitize=thread
  options+=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DTEXCODEC_SANITIZE=OFF -DTEXCODEC_BUILD_PYTHON=ON
            "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags"
            "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" "-DCMAKE_MODULE_LINKER_FLAGS=$flags")
  # A report ends the program at once with status 66, so that a child
  # process killed by a test's signal cannot hide one.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1}"
  cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" --target threads_test mrbpack_test pack_test mrbpack _texcodec
  (cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs" -R '^(Threaded[A-Za-z]*|RowRunner|PackTest|PackImage)[.]')
  # The interpreter is not instrumented: the runtime is loaded into it first,
  # and the extension module's own code is checked.
  runtime="$(gcc -print-file-name=libtsan.so)"
  if [ -e "$runtime" ]; then
    (cd "$build" && LD_PRELOAD="$runtime" PYTHONPATH="$build/python" \
       /usr/bin/python3 -m pytest -q -p no:cacheprovider -k "thread or progress or ctrl_c" "$root/tests/python/test_api.py")
  else
    echo "no shared ThreadSanitizer runtime for the interpreter: the Python threads are not checked" >&2
  fi
  exit 0
fi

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
