#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs a separate C
# project against the installed texcodec::assets: it writes a KTX2 and a DDS
# file whose first bytes are checked.
set -euo pipefail
build_dir="$1"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
test -f "$scratch/prefix/include/texcodec_assets.h"
cmake -S "$here/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" "$scratch/out.ktx2" "$scratch/out.dds" | grep -q "^levels: 7$"
head -c 12 "$scratch/out.ktx2" | od -An -tx1 | tr -d ' \n' | grep -q "^ab4b5458203230bb0d0a1a0a$"
head -c 4 "$scratch/out.dds" | grep -q "^DDS $"
echo "installed texcodec::assets found, linked from C and run"
