"""Shared fixtures: the reference programs, test images and raw layouts."""

import os
import subprocess
from pathlib import Path

import numpy
import pytest

import texcodec

SOURCE_DIR = Path(os.environ.get("TEXCODEC_SOURCE_DIR", Path(__file__).resolve().parents[2]))

ALL_FORMATS = list(texcodec.Format)
DTYPES = [numpy.uint8, numpy.uint16, numpy.float32]


def _program(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip("%s is not set (run the suite through ctest)" % variable)
    return path


@pytest.fixture(scope="session")
def mrbpack():
    return _program("TEXCODEC_MRBPACK")


@pytest.fixture(scope="session")
def image_dir():
    shared = SOURCE_DIR.parent / "shared" / "images"
    return shared if shared.is_dir() else SOURCE_DIR / "tests" / "data"


@pytest.fixture(scope="session")
def png_files(image_dir):
    return sorted(image_dir.glob("*.png"))


def random_pixels(height, width, dtype, seed=1):
    rng = numpy.random.default_rng(seed)
    if dtype == numpy.float32:
        return rng.random((height, width, 4), dtype=numpy.float32)
    return rng.integers(0, numpy.iinfo(dtype).max, (height, width, 4), dtype=dtype, endpoint=True)


def to_layout(pixels):
    """The bytes the C API takes for RGBA pixels: 0xAARRGGBB words (B, G, R, A
    in memory) for uint8, little-endian R, G, B, A for the other two."""
    if pixels.dtype == numpy.uint8:
        return numpy.ascontiguousarray(pixels[..., [2, 1, 0, 3]]).tobytes()
    return numpy.ascontiguousarray(pixels.astype(pixels.dtype.newbyteorder("<"))).tobytes()


def from_layout(data, height, width, dtype):
    if dtype == numpy.uint8:
        return numpy.frombuffer(data, numpy.uint8).reshape(height, width, 4)[..., [2, 1, 0, 3]]
    return numpy.frombuffer(data, numpy.dtype(dtype).newbyteorder("<")).reshape(height, width, 4).astype(dtype)


LAYOUT_OF = {numpy.uint8: 0, numpy.uint16: 1, numpy.float32: 2}


class RawConvert:
    """ConvertTexture driven through the C API alone (tests/python/raw_convert.cpp)."""

    def __init__(self, path, folder):
        self.path = path
        self.folder = folder

    def _run(self, args, data):
        source, target = self.folder / "in.raw", self.folder / "out.raw"
        source.write_bytes(data)
        subprocess.run([self.path, *map(str, args), source, target], check=True)
        return target.read_bytes()

    def compress(self, pixels, format, search=0, threads=1, adaptive=0, weights=(0, 0, 0), level=None, flags=0):
        """level None: no size-56 record; otherwise one with level and flags."""
        height, width = pixels.shape[:2]
        args = ["compress", int(format), LAYOUT_OF[pixels.dtype.type], width, height, search, threads, adaptive]
        args += ["%.17g" % w for w in weights]
        if level is not None:
            args += [level, flags]
        return self._run(args, to_layout(pixels))

    def decompress(self, blocks, width, height, format, dtype):
        raw = self._run(["decompress", int(format), LAYOUT_OF[dtype], width, height], blocks)
        return from_layout(raw, height, width, dtype)


@pytest.fixture
def raw_convert(tmp_path):
    return RawConvert(_program("TEXCODEC_RAW_CONVERT"), tmp_path)


def same_bits(a, b):
    """Equal arrays, floats compared bit for bit (NaN payloads and -0.0 too)."""
    if a.shape != b.shape or a.dtype != b.dtype:
        return False
    if a.dtype == numpy.float32:
        return numpy.array_equal(a.view(numpy.uint32), b.view(numpy.uint32))
    return numpy.array_equal(a, b)
