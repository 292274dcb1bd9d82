#!/usr/bin/env bash
# The installed library as a C project outside the tree uses it, for both
# kinds of library: the static one of the build under test, and a shared one
# (-DBUILD_SHARED_LIBS=ON) built here from the same sources. Each install is
# linked into a C-only CMake project (find_package) and with
# cc $(pkg-config --cflags --libs texcodec), and each program is run. The
# shared library must carry a versioned SONAME and export the C API alone.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir="$1"
source_dir="$2"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check_install: $*" >&2; exit 1; }
quiet() { "$@" >"$scratch/log" 2>&1 || { tail -n 40 "$scratch/log" >&2; fail "failed: $*"; }; }

header="$source_dir/lib/texcodec.h"
version="$(sed -n 's/^#define TEXCODEC_VERSION_STRING "\(.*\)"$/\1/p' "$header")"
major="${version%%.*}"
[ -n "$version" ] || fail "no TEXCODEC_VERSION_STRING in $header"

# Runs a program built from examples/convert.c: it must print the library's
# version and finish both conversions.
check_program() {
  local output
  output="$("$@")" || fail "$1 exited with $?"
  grep -qx "texcodec $version" <<<"$output" || fail "$1 printed no 'texcodec $version': $output"
  tail -n 1 <<<"$output" | grep -q "^decompress: 0" || fail "$1 did not decompress: $output"
}

# Whether the program needs libtexcodec.so at run time.
needs_shared() { readelf -d "$1" | grep -q "NEEDED.*\[libtexcodec\.so\.$major\]"; }

# Builds and runs both consumers against the install in $1; $2 is static or shared.
consume() {
  local prefix="$1" kind="$2"
  quiet cmake -S "$here/consumer" -B "$scratch/$kind-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DTEXCODEC_EXPECTED_VERSION="$version"
  quiet cmake --build "$scratch/$kind-cmake"
  check_program "$scratch/$kind-cmake/consumer"

  local pc
  pc="$(find "$prefix" -name texcodec.pc)"
  [ -n "$pc" ] || fail "no texcodec.pc installed under $prefix"
  export PKG_CONFIG_PATH="$(dirname "$pc")"
  [ "$(pkg-config --modversion texcodec)" = "$version" ] || fail "texcodec.pc gives version $(pkg-config --modversion texcodec)"
  # shellcheck disable=SC2046  # the flags are words
  quiet cc -o "$scratch/$kind-pc" "$source_dir/examples/convert.c" $(pkg-config --cflags --libs texcodec)
  LD_LIBRARY_PATH="$(pkg-config --variable=libdir texcodec)" check_program "$scratch/$kind-pc"

  for program in "$scratch/$kind-cmake/consumer" "$scratch/$kind-pc"; do
    if [ "$kind" = shared ]; then
      needs_shared "$program" || fail "$program does not load libtexcodec.so.$major"
    elif needs_shared "$program"; then
      fail "$program loads a shared texcodec; it should hold the static one"
    fi
  done
}

# The static library of the build under test.
quiet cmake --install "$build_dir" --prefix "$scratch/static"
test -f "$scratch/static/include/texcodec.h" || fail "no header installed"
[ -n "$(find "$scratch/static" -name libtexcodec.a)" ] || fail "no libtexcodec.a installed"
[ -z "$(find "$scratch/static" -name 'libtexcodec.so*')" ] || fail "a static build installed a shared library"
consume "$scratch/static" static

# A shared library from the same sources, the library alone.
generator="$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build_dir/CMakeCache.txt")"
c_compiler="$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")"
cxx_compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")"
quiet cmake -S "$source_dir" -B "$scratch/shared-build" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=ON -DTEXCODEC_BUILD_TOOLS=OFF -DTEXCODEC_BUILD_TESTS=OFF -DTEXCODEC_BUILD_BENCH=OFF \
  -DTEXCODEC_BUILD_EXAMPLES=OFF -DTEXCODEC_BUILD_PYTHON=OFF -DTEXCODEC_WERROR=ON
quiet cmake --build "$scratch/shared-build" -j 4
quiet cmake --install "$scratch/shared-build" --prefix "$scratch/shared"
lib="$scratch/shared/lib"
[ -z "$(find "$scratch/shared" -name libtexcodec.a)" ] || fail "a shared build installed the static library"
[ "$(readlink "$lib/libtexcodec.so")" = "libtexcodec.so.$major" ] || fail "libtexcodec.so does not link to libtexcodec.so.$major"
[ "$(readlink "$lib/libtexcodec.so.$major")" = "libtexcodec.so.$version" ] || fail "libtexcodec.so.$major does not link to libtexcodec.so.$version"
soname="$(readelf -d "$lib/libtexcodec.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
[ "$soname" = "libtexcodec.so.$major" ] || fail "SONAME is '$soname', not libtexcodec.so.$major"
# Exported: exactly the functions the header marks TEXCODEC_API.
declared="$(sed -n 's/^TEXCODEC_API [^(]*[ *]\([A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort)"
exported="$(nm -D --defined-only "$lib/libtexcodec.so.$version" | awk '{print $3}' | sort)"
[ -n "$declared" ] || fail "no TEXCODEC_API declaration found in $header"
[ "$declared" = "$exported" ] || fail "the shared library exports
$exported
where the header declares
$declared"
PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --static --libs texcodec | grep -q -- "-lstdc++" ||
  fail "texcodec.pc of the shared library lists no C++ runtime in Libs.private"
consume "$scratch/shared" shared

echo "static and shared installs found by CMake and pkg-config, linked from C alone and run"
