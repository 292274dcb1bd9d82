#!/usr/bin/env bash
# Builds everything (library, tools, tests, benchmarks) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
TEXCODEC_WITH_INTEROP=1 "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEXCODEC_WERROR=ON -DTEXCODEC_BUILD_PYTHON=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
