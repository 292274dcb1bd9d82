#!/usr/bin/env bash
# Installs the build into a scratch prefix, then configures, builds and runs
# a separate C project against it with find_package(texcodec).
set -euo pipefail
build_dir="$1"
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
test -f "$scratch/prefix/include/texcodec.h"
cmake -S "$here/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" | tail -n 1 | grep -q "^decompress: 0"
echo "installed package found, linked from C and run"
