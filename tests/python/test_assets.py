"""The asset options from Python: chains of every dtype and channel count,
16-bit files read as 16 bits, and KTX2 and DDS files byte for byte what
mrbpack writes with the same options."""

import subprocess

import numpy
import pytest
from PIL import Image

import texcodec
from conftest import SOURCE_DIR, random_pixels


@pytest.mark.parametrize("dtype", [numpy.uint8, numpy.uint16, numpy.float32])
def test_chains_keep_the_dtype_and_take_rgb_and_grey(dtype):
    rgba = random_pixels(21, 34, dtype)
    rgba[..., 3] = numpy.iinfo(dtype).max if dtype != numpy.float32 else 1.0
    chain = texcodec.build_mipmaps(rgba, filter="lanczos3", srgb=True)
    assert [level.shape for level in chain] == [(21, 34, 4), (10, 17, 4), (5, 8, 4), (2, 4, 4), (1, 2, 4), (1, 1, 4)]
    assert all(level.dtype == dtype for level in chain)
    # RGB with no alpha is the same image, opaque.
    rgb_chain = texcodec.build_mipmaps(rgba[..., :3], filter="lanczos3", srgb=True)
    assert all(numpy.array_equal(a, b) for a, b in zip(chain, rgb_chain))
    # Grey is copied into red, green and blue.
    grey = rgba[..., 0]
    grey_chain = texcodec.build_mipmaps(grey, filter="triangle")
    expanded = numpy.repeat(rgba[..., :1], 4, axis=2)
    expanded[..., 3] = rgba[..., 3]
    assert all(numpy.array_equal(a, b) for a, b in zip(grey_chain, texcodec.build_mipmaps(expanded, filter="triangle")))


def test_srgb_checkerboard_keeps_its_brightness():
    board = numpy.zeros((32, 32, 4), numpy.uint8)
    board[..., 3] = 255
    board[(numpy.indices((32, 32)).sum(axis=0) % 2) == 1, :3] = 255
    gamma = texcodec.build_mipmaps(board)
    linear = texcodec.build_mipmaps(board, srgb=True, filter="kaiser", wrap=True)
    assert all((level[..., :3] == 128).all() for level in gamma[1:])
    assert all((level[..., :3] == 188).all() for level in linear[1:])


def test_the_default_chain_is_todays_box():
    pixels = random_pixels(13, 9, numpy.uint8)
    chain = texcodec.build_mipmaps(pixels)
    # The box of the first level by hand: 2 x 2 sums, the odd last row and
    # column joining the pixel before, (sum + n // 2) // n.
    wide = pixels.astype(numpy.uint32)
    expected = numpy.zeros((6, 4, 4), numpy.uint32)
    for y in range(6):
        for x in range(4):
            rows = range(2 * y, 2 * y + (3 if y == 5 else 2))
            cols = range(2 * x, 2 * x + (3 if x == 3 else 2))
            block = wide[rows.start:rows.stop, cols.start:cols.stop]
            n = block.shape[0] * block.shape[1]
            expected[y, x] = (block.sum(axis=(0, 1)) + n // 2) // n
    assert numpy.array_equal(chain[1], expected.astype(numpy.uint8))


def test_read_image_keeps_sixteen_bits(tmp_path):
    values = (numpy.arange(40 * 24, dtype=numpy.uint32).reshape(24, 40) * 67 + 5).astype(numpy.uint16)
    Image.fromarray(values).save(tmp_path / "deep.png")  # mode I;16
    pixels = texcodec.read_image(tmp_path / "deep.png")
    assert pixels.dtype == numpy.uint16 and pixels.shape == (24, 40, 4)
    assert all(numpy.array_equal(pixels[..., c], values) for c in range(3))
    assert (pixels[..., 3] == 65535).all()
    chain = texcodec.build_mipmaps(pixels, filter="mitchell")
    assert chain[1].dtype == numpy.uint16 and (chain[1] % 257 != 0).any()


def _python_levels(path, format, **options):
    pixels = texcodec.read_image(path)
    return [texcodec.compress(level, format) for level in texcodec.build_mipmaps(pixels, **options)], pixels.shape


@pytest.mark.parametrize(
    "args, format, mips, container",
    [
        (["--filter", "mitchell", "--srgb", "--zstd", "5"], "dxt5", {"filter": "mitchell", "srgb": True},
         {"srgb": True, "zstd": 5}),
        (["--normal", "--filter", "kaiser"], "two-channel-green-first", {"filter": "kaiser", "normal": True}, {}),
        (["--alpha-coverage", "0.5", "--srgb", "--premultiplied"], "dxt3",
         {"srgb": True, "alpha_coverage": 0.5, "premultiplied": True}, {"srgb": True, "premultiplied": True}),
    ],
)
@pytest.mark.parametrize("kind", ["ktx2", "dds"])
def test_files_are_what_mrbpack_writes(mrbpack, tmp_path, args, format, mips, container, kind):
    source = SOURCE_DIR / "tests" / "data" / "horse-alpha.png"
    if kind == "dds":
        if "zstd" in container:
            container = {k: v for k, v in container.items() if k != "zstd"}
            args = args[: args.index("--zstd")] + args[args.index("--zstd") + 2:]
    out = tmp_path / ("out." + kind)
    subprocess.run([mrbpack, *args, "--format", format, str(source), str(out)], check=True)
    levels, shape = _python_levels(source, format, **mips)
    write = texcodec.ktx2_bytes if kind == "ktx2" else texcodec.dds_bytes
    assert out.read_bytes() == write(levels, shape[1], shape[0], format, **container)


def test_dds_header_of_red_in_alpha():
    blocks = texcodec.compress(random_pixels(8, 8, numpy.uint8), "dxt5-red-in-alpha")
    assert texcodec.dds_bytes(blocks, 8, 8, "dxt5-red-in-alpha")[84:88] == b"DXT5"
    assert texcodec.dds_bytes(blocks, 8, 8, "dxt5-red-in-alpha", header="rxgb")[84:88] == b"RXGB"
    srgb = texcodec.dds_bytes(texcodec.compress(random_pixels(8, 8, numpy.uint8), "dxt1"), 8, 8, "dxt1", srgb=True)
    assert srgb[84:88] == b"DX10" and int.from_bytes(srgb[128:132], "little") == 72
