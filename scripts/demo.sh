#!/usr/bin/env bash
# Builds texdump and runs it on the sample container; the report goes to the
# terminal and the BMP files of every level to out/demo/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEXCODEC_BUILD_TESTS=OFF -DTEXCODEC_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target texdump
mkdir -p "$root/out/demo"
cp "$root/examples/coffee.mrb" "$root/out/demo/coffee.mrb"
cd "$root/out/demo"
"$root/build/texdump" coffee.mrb
echo
echo "BMP files written to $root/out/demo:"
ls -1 "$root/out/demo"/*.bmp
