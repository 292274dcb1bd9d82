#!/usr/bin/env bash
# The installed library as a C project outside the tree uses it, for both
# kinds of library: the static one of the build under test, and a shared one
# (-DBUILD_SHARED_LIBS=ON) built here from the same sources. Each install is
# linked into a C-only CMake project (find_package) and with
# cc $(pkg-config --cflags --libs texcodec), and each program is run. The
# shared library must carry a versioned SONAME and export the C API alone.
# When the build has texcodec_assets, examples/mipmaps_ktx2.c is linked from
# C with cc $(pkg-config --cflags --libs texcodec_assets) against each
# install and must write its KTX2 and DDS files.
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

  local programs=("$scratch/$kind-cmake/consumer" "$scratch/$kind-pc")
  if [ "$assets" = ON ]; then
    consume_assets "$kind"
    programs+=("$scratch/$kind-assets-pc")
  fi
  for program in "${programs[@]}"; do
    if [ "$kind" = shared ]; then
      needs_shared "$program" || fail "$program does not load libtexcodec.so.$major"
    elif needs_shared "$program"; then
      fail "$program loads a shared texcodec; it should hold the static one"
    fi
  done
}

# texcodec_assets.pc of the install on PKG_CONFIG_PATH: it requires
# texcodec and links a C program without further flags; $1 is static or shared.
consume_assets() {
  local kind="$1" program="$scratch/$1-assets-pc" output
  [ -n "$(find "$PKG_CONFIG_PATH" -maxdepth 1 -name texcodec_assets.pc)" ] ||
    fail "no texcodec_assets.pc installed beside texcodec.pc"
  [ "$(pkg-config --modversion texcodec_assets)" = "$version" ] ||
    fail "texcodec_assets.pc gives version $(pkg-config --modversion texcodec_assets)"
  pkg-config --print-requires texcodec_assets | grep -q "^texcodec\b" ||
    fail "texcodec_assets.pc does not require texcodec"
  # shellcheck disable=SC2046  # the flags are words
  quiet cc -o "$program" "$source_dir/examples/mipmaps_ktx2.c" $(pkg-config --cflags --libs texcodec_assets)
  output="$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir texcodec)" \
    "$program" "$scratch/$kind.ktx2" "$scratch/$kind.dds")" || fail "$program exited with $?"
  grep -qx "levels: 7" <<<"$output" || fail "$program printed no 'levels: 7': $output"
  [ "$(head -c 12 "$scratch/$kind.ktx2" | od -An -tx1 | tr -d ' \n')" = ab4b5458203230bb0d0a1a0a ] ||
    fail "$program wrote no KTX2 file"
  [ "$(head -c 4 "$scratch/$kind.dds")" = "DDS " ] || fail "$program wrote no DDS file"
}

# What a static install must hold, and not.
check_static_install() {
  local prefix="$1"
  [ -n "$(find "$prefix" -name libtexcodec.a)" ] || fail "no libtexcodec.a installed"
  [ -z "$(find "$prefix" -name 'libtexcodec.so*')" ] || fail "a static build installed a shared library"
}

# What a shared install must hold: the versioned names, the SONAME, the C
# API alone exported, and no static library.
check_shared_install() {
  local prefix="$1" lib
  lib="$(dirname "$(find "$prefix" -name "libtexcodec.so.$version")")"
  [ -f "$lib/libtexcodec.so.$version" ] || fail "no libtexcodec.so.$version installed"
  [ -z "$(find "$prefix" -name libtexcodec.a)" ] || fail "a shared build installed the static library"
  [ "$(readlink "$lib/libtexcodec.so")" = "libtexcodec.so.$major" ] || fail "libtexcodec.so does not link to libtexcodec.so.$major"
  [ "$(readlink "$lib/libtexcodec.so.$major")" = "libtexcodec.so.$version" ] || fail "libtexcodec.so.$major does not link to libtexcodec.so.$version"
  local soname declared exported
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
}

cache="$build_dir/CMakeCache.txt"
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
case "$(setting BUILD_SHARED_LIBS)" in
  ON|on|1|TRUE|true|YES|yes) built=shared other=static other_option=OFF ;;
  *) built=static other=shared other_option=ON ;;
esac
case "$(setting TEXCODEC_BUILD_ASSETS)" in
  ON|on|1|TRUE|true|YES|yes) assets=ON ;;
  *) assets=OFF ;;
esac

# The library of the build under test.
quiet cmake --install "$build_dir" --prefix "$scratch/$built"
test -f "$scratch/$built/include/texcodec.h" || fail "no header installed"
"check_${built}_install" "$scratch/$built"
consume "$scratch/$built" "$built"

# The other kind, from the same sources, the library alone.
quiet cmake -S "$source_dir" -B "$scratch/$other-build" -G "$(setting CMAKE_GENERATOR)" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$(setting CMAKE_C_COMPILER)" \
  -DCMAKE_CXX_COMPILER="$(setting CMAKE_CXX_COMPILER)" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=$other_option -DTEXCODEC_BUILD_TOOLS=OFF -DTEXCODEC_BUILD_TESTS=OFF \
  -DTEXCODEC_BUILD_BENCH=OFF -DTEXCODEC_BUILD_EXAMPLES=OFF -DTEXCODEC_BUILD_PYTHON=OFF -DTEXCODEC_WERROR=ON \
  -DTEXCODEC_BUILD_ASSETS=$assets
quiet cmake --build "$scratch/$other-build" -j 4
quiet cmake --install "$scratch/$other-build" --prefix "$scratch/$other"
"check_${other}_install" "$scratch/$other"
consume "$scratch/$other" "$other"

echo "static and shared installs found by CMake and pkg-config, linked from C alone and run"
