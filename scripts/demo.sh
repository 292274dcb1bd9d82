#!/usr/bin/env bash
# Builds texdump and runs it on the sample container; the report goes to the
# terminal and the BMP files of every level to out/demo/. Builds in a folder
# of its own (build-demo/), so that it leaves the test build alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-demo" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTEXCODEC_BUILD_TOOLS=ON -DTEXCODEC_BUILD_TESTS=OFF -DTEXCODEC_BUILD_BENCH=OFF -DTEXCODEC_BUILD_FUZZ=OFF \
  -DTEXCODEC_SANITIZE=OFF >/dev/null
cmake --build "$root/build-demo" -j"$jobs" --target texdump
mkdir -p "$root/out/demo"
cp "$root/examples/coffee.mrb" "$root/out/demo/coffee.mrb"
cd "$root/out/demo"
"$root/build-demo/texdump" coffee.mrb
echo
echo "BMP files written to $root/out/demo:"
ls -1 "$root/out/demo"/*.bmp
