#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs a separate C
# project against the installed texcodec::assets: it writes a KTX2 and a DDS
# file whose first bytes are checked.
set -euo pipefail
build_dir="$1"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# Two installs of the one build at once, into different prefixes: each
# package file names its own prefix.
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null &
cmake --install "$build_dir" --prefix "$scratch/second" >/dev/null &
wait %1 && wait %2
test -f "$scratch/prefix/include/texcodec_assets.h"
for p in prefix second; do
  for pc in "$scratch/$p"/lib*/pkgconfig/texcodec.pc "$scratch/$p"/lib*/pkgconfig/texcodec_assets.pc; do
    grep -qx "prefix=$scratch/$p" "$pc" || { echo "$pc: $(grep '^prefix=' "$pc")" >&2; exit 1; }
  done
done
cmake -S "$here/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" "$scratch/out.ktx2" "$scratch/out.dds" | grep -q "^levels: 7$"
head -c 12 "$scratch/out.ktx2" | od -An -tx1 | tr -d ' \n' | grep -q "^ab4b5458203230bb0d0a1a0a$"
head -c 4 "$scratch/out.dds" | grep -q "^DDS $"
echo "installed texcodec::assets found, linked from C and run"
