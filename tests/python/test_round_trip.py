"""Blocks and decoded pixels from Python equal those of the C API."""

import numpy
import pytest

import texcodec
from conftest import ALL_FORMATS, DTYPES, random_pixels, same_bits


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: numpy.dtype(d).name)
@pytest.mark.parametrize("format", ALL_FORMATS, ids=lambda f: texcodec.format_name(f))
def test_every_format_from_every_dtype_matches_the_c_api(raw_convert, format, dtype):
    # 37 x 22: partial tiles at the right and bottom edges.
    pixels = random_pixels(22, 37, dtype, seed=int(format))
    blocks = texcodec.compress(pixels, format)
    assert blocks == raw_convert.compress(pixels, format, adaptive=1)
    assert len(blocks) == texcodec.buffer_size(37, 22, format)
    for out_dtype in DTYPES:
        decoded = texcodec.decompress(blocks, 37, 22, format, dtype=out_dtype)
        assert decoded.shape == (22, 37, 4) and decoded.dtype == out_dtype
        assert same_bits(decoded, raw_convert.decompress(blocks, 37, 22, format, out_dtype))


@pytest.mark.parametrize(
    "options, c_options",
    [
        (dict(), dict(adaptive=1)),
        (dict(weights=(0.3086, 0.6094, 0.082)), dict(adaptive=1, weights=(0.3086, 0.6094, 0.082))),
        (dict(weights=(0.5, 0, 0), adaptive=False), dict(weights=(0.5, 0, 0))),
        (dict(search="one-at-a-time", adaptive=False), dict(search=1)),
        (dict(search="four-wide", threads=3), dict(search=2, threads=3, adaptive=1)),
    ],
)
def test_options_reach_the_library_as_the_c_api_passes_them(raw_convert, options, c_options):
    pixels = random_pixels(24, 20, numpy.uint8, seed=7)
    for format in (texcodec.Format.DXT1, texcodec.Format.DXT5):
        assert texcodec.compress(pixels, format, **options) == raw_convert.compress(pixels, format, **c_options)


def test_names_and_enum_members_are_the_same_formats():
    pixels = random_pixels(8, 8, numpy.uint8)
    assert texcodec.compress(pixels, "two-channel-red-first") == texcodec.compress(
        pixels, texcodec.Format.TWO_CHANNEL_RED_FIRST
    )
    assert texcodec.compress(pixels, "DXT5-Red-In-Alpha") == texcodec.compress(pixels, 6)
    assert [texcodec.format_name(f) for f in (3, 11, 15)] == ["dxt1", "dxt5-red-in-alpha-no-blue", "dxt5-two-channel"]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: numpy.dtype(d).name)
def test_views_with_any_strides_compress_like_their_packed_copy(dtype):
    base = random_pixels(40, 48, dtype, seed=3)
    views = {
        "crop": base[3:30, 5:41],
        "flip": base[::-1, ::-2],
        "fortran": numpy.asfortranarray(base),
        "channels from a wider array": numpy.concatenate([base, base], axis=2)[..., 2:6],
        "other byte order": base.astype(base.dtype.newbyteorder("S")),
    }
    for name, view in views.items():
        expected = texcodec.compress(numpy.array(view, dtype=base.dtype, order="C"), "dxt5")
        assert texcodec.compress(view, "dxt5") == expected, name


def test_decompress_takes_any_bytes_like(raw_convert):
    pixels = random_pixels(16, 16, numpy.uint8)
    blocks = texcodec.compress(pixels, "dxt1")
    expected = texcodec.decompress(blocks, 16, 16, "dxt1")
    doubled = numpy.frombuffer(blocks, numpy.uint8).repeat(2)
    for data in (bytearray(blocks), memoryview(blocks), numpy.frombuffer(blocks, numpy.uint8), doubled[::2]):
        assert numpy.array_equal(texcodec.decompress(data, 16, 16, "dxt1"), expected)
