#!/usr/bin/env bash
# Installs what texcodec needs to build and test on Debian (or Ubuntu).
# Runs apt-get only for packages that are missing; needs root or sudo then.
#   TEXCODEC_WITH_INTEROP=1  also the independent readers of the interoperability tests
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
  python3-matplotlib   # bench/levels_chart.py draws docs/levels.png
)
if [ "${TEXCODEC_WITH_INTEROP:-0}" = 1 ]; then
  packages+=(
    imagemagick
    python3-pil
    libnvtt-bin
    ninja-build
  )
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
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
