#!/usr/bin/env bash
# Installs what texcodec needs to build and test on Debian (or Ubuntu).
# Runs apt-get only for packages that are missing; needs root or sudo then.
#   TEXCODEC_WITH_INTEROP=1  also the independent readers of the interoperability tests, the npm
#                            package ktx-parse among them (into build-node/, beside the builds)
#   TEXCODEC_WITH_PYTHON=1   also what the Python package, its tests and the Dask example need
#                            (defaults to the value of TEXCODEC_WITH_INTEROP)
#   TEXCODEC_WITH_CLANG=1    also clang with its sanitizer and libFuzzer runtimes
set -euo pipefail

# One package a line.
packages=(
  cmake
  make
  g++
  libfreeimage-dev
  libgtest-dev
  libbenchmark-dev
  libsquish-dev        # the reference row of the benchmarks
  libtsan2             # ThreadSanitizer, for scripts/test.sh --tsan
  python3-matplotlib   # bench/levels_chart.py draws docs/levels.png (and docs/mip_chains.py its picture)
  libstb-dev           # stb_image_resize.h, for texcodec_assets' filters
  libzstd-dev          # KTX2 supercompression
)
if [ "${TEXCODEC_WITH_INTEROP:-0}" = 1 ]; then
  packages+=(
    imagemagick
    python3-pil
    libnvtt-bin
    ninja-build
    zstd               # inflates KTX2 levels in the tests
  )
  # Node.js and npm run ktx-parse; a Node.js from elsewhere that brings its own npm is kept.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi
if [ "${TEXCODEC_WITH_PYTHON:-${TEXCODEC_WITH_INTEROP:-0}}" = 1 ]; then
  packages+=(
    pybind11-dev
    python3-pybind11
    python3-dev
    python3-numpy
    python3-pytest
    python3-dask
    python3-distributed
    python3-pil
    python3-setuptools
    python3-wheel
    python3-pip
    python3-venv         # the virtual environment the README installs the package into
  )
fi
if [ "${TEXCODEC_WITH_CLANG:-0}" = 1 ]; then
  packages+=(
    clang-14
    libclang-rt-14-dev   # the ASan, UBSan and libFuzzer runtimes
    llvm-14              # llvm-symbolizer, for readable sanitizer reports
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The KTX2 reader of the tests, pinned, where tests/assets looks for it.
if [ "${TEXCODEC_WITH_INTEROP:-0}" = 1 ]; then
  ktx_parse=ktx-parse@1.1.0
  node_dir="$(cd "$(dirname "$0")/.." && pwd)/build-node"
  if ! grep -qs '"version": "1.1.0"' "$node_dir/node_modules/ktx-parse/package.json"; then
    echo "installing: $ktx_parse (npm, into $node_dir)"
    npm install --prefix "$node_dir" --no-save --no-audit --no-fund --loglevel=error "$ktx_parse" >/dev/null
  fi
fi
