"""Search levels, one-bit alpha DXT1 and BC7 from Python: the blocks of the C
API's size-56 record, the arguments refused before the library runs, and
BC7's DDS file."""

import struct

import numpy
import pytest

import texcodec
from conftest import random_pixels

# A soft alpha ramp over noise: every tile mixes alpha below and above 128.
PIXELS = random_pixels(20, 24, numpy.uint8, seed=5)
PIXELS[..., 3] = numpy.linspace(0, 255, 24, dtype=numpy.uint8)[None, :]


@pytest.mark.parametrize("format", [texcodec.Format.DXT1, texcodec.Format.DXT5, texcodec.Format.BC7],
                         ids=lambda f: texcodec.format_name(f))
@pytest.mark.parametrize("level", range(5))
def test_each_level_gives_the_c_apis_blocks(raw_convert, format, level):
    blocks = texcodec.compress(PIXELS, format, level=level)
    assert blocks == raw_convert.compress(PIXELS, format, adaptive=1, level=level)
    if level == 0:
        # Level 0 is the record without a level: the default search, and
        # BC7's level 2.
        assert blocks == texcodec.compress(PIXELS, format)
        assert blocks == raw_convert.compress(PIXELS, format, adaptive=1)
        if format == texcodec.Format.BC7:
            assert blocks == texcodec.compress(PIXELS, format, level=2)
    else:
        assert blocks != texcodec.compress(PIXELS, format, level=1 if level != 1 else 4)


def test_one_bit_alpha_is_transparent_below_128_and_reaches_the_library(raw_convert):
    for level in (0, 1, 4):
        blocks = texcodec.compress(PIXELS, "dxt1", level=level, dxt1_alpha=True)
        assert blocks == raw_convert.compress(PIXELS, texcodec.Format.DXT1, adaptive=1, level=level, flags=1)
        alpha = texcodec.decompress(blocks, 24, 20, "dxt1")[..., 3]
        assert numpy.array_equal(alpha, numpy.where(PIXELS[..., 3] < 128, 0, 255)), level
    opaque = texcodec.decompress(texcodec.compress(PIXELS, "dxt1"), 24, 20, "dxt1")[..., 3]
    assert (opaque == 255).all()
    assert texcodec.compress(PIXELS, "dxt1", dxt1_alpha=numpy.bool_(False)) == texcodec.compress(PIXELS, "dxt1")


@pytest.mark.parametrize(
    "arguments, error",
    [
        (dict(level=5), ValueError),
        (dict(level=-1), ValueError),
        (dict(level=1.0), ValueError),
        (dict(level="2"), ValueError),
        (dict(level=True), ValueError),
        (dict(level=None), ValueError),
        (dict(dxt1_alpha=1), TypeError),
        (dict(dxt1_alpha=True, format="dxt5"), ValueError),
        (dict(dxt1_alpha=True, format="bc7"), ValueError),
    ],
)
def test_levels_and_one_bit_alpha_are_refused_outside_their_range(arguments, error):
    arguments = dict(arguments)
    format = arguments.pop("format", "dxt1")
    with pytest.raises(error):
        texcodec.compress(PIXELS, format, **arguments)


def test_levels_accept_numpy_integers():
    assert texcodec.compress(PIXELS, "bc7", level=numpy.int64(3)) == texcodec.compress(PIXELS, "bc7", level=3)


def smooth_picture(height=32, width=40):
    """Gradients in every channel, alpha 255 in the top rows and 0 in the
    bottom ones, a ramp between."""
    y, x = numpy.mgrid[0:height, 0:width]
    pixels = numpy.empty((height, width, 4), numpy.uint8)
    pixels[..., 0] = x * 6
    pixels[..., 1] = y * 7
    pixels[..., 2] = 200 - x * 2 - y * 2
    pixels[..., 3] = numpy.clip(300 - y * 12, 0, 255)
    return pixels


@pytest.mark.parametrize("dtype", [numpy.uint8, numpy.uint16, numpy.float32], ids=lambda d: numpy.dtype(d).name)
def test_bc7_round_trip_keeps_the_picture_and_alpha_0_and_255(dtype):
    pixels = smooth_picture()
    source = pixels if dtype == numpy.uint8 else (
        pixels.astype(numpy.uint16) * 257 if dtype == numpy.uint16 else pixels.astype(numpy.float32) / 255)
    alpha = pixels[..., 3]
    kept = (alpha == 0) | (alpha == 255)
    assert kept.any() and not kept.all()
    for level in range(5):
        blocks = texcodec.compress(source, texcodec.Format.BC7, level=level)
        assert len(blocks) == texcodec.buffer_size(40, 32, "bc7") == 10 * 8 * 16
        decoded = texcodec.decompress(blocks, 40, 32, "bc7")
        assert numpy.array_equal(decoded[..., 3][kept], alpha[kept]), level
        error = numpy.abs(decoded.astype(int) - pixels.astype(int))
        assert error.mean() < 2 and error.max() <= 16, (level, error.mean(), error.max())


def test_bc7_dds_has_the_dx10_header_under_either_choice():
    blocks = texcodec.compress(PIXELS, "bc7")
    for header in ("legacy", "dx10"):
        data = texcodec.dds_bytes(blocks, 24, 20, texcodec.Format.BC7, header=header)
        assert data[84:88] == b"DX10"
        assert struct.unpack_from("<5I", data, 128) == (98, 3, 0, 1, 0)
        assert data[148:] == blocks
