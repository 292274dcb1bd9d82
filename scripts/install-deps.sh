#!/usr/bin/env bash
# Installs what texcodec needs to build and test on Debian (or Ubuntu).
# Runs apt-get only for packages that are missing; needs root or sudo then.
set -euo pipefail

packages=(cmake make g++ libfreeimage-dev libgtest-dev libbenchmark-dev libsquish-dev)
if [ "${TEXCODEC_WITH_INTEROP:-0}" = 1 ]; then packages+=(imagemagick python3-pil); fi
if [ "${TEXCODEC_WITH_INTEROP:-0}" = 1 ]; then packages+=(libnvtt-bin); fi
if [ "${TEXCODEC_WITH_INTEROP:-0}" = 1 ]; then packages+=(ninja-build); fi
# The Python package, its tests and the Dask example (on by default with the
# interoperability tests, as scripts/test.sh asks for those).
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
