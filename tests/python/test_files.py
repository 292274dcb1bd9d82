"""Images, mip chains, DDS files and MURB containers through the tools' code:
what Python writes is what mrbpack writes, byte for byte."""

import subprocess

import numpy
import pytest

import texcodec
from conftest import ALL_FORMATS, SOURCE_DIR


def compress_chain(pixels, format, levels=None):
    return [texcodec.compress(level, format) for level in texcodec.build_mipmaps(pixels, levels)]


@pytest.fixture(scope="module")
def alpha_png(image_dir):
    return image_dir / "horse-alpha.png"


@pytest.mark.parametrize("format", ALL_FORMATS, ids=lambda f: texcodec.format_name(f))
def test_dds_files_equal_mrbpacks(mrbpack, alpha_png, tmp_path, format):
    expected = tmp_path / "mrbpack.dds"
    subprocess.run([mrbpack, "--format", texcodec.format_name(format), str(alpha_png), str(expected)], check=True)
    pixels = texcodec.read_image(alpha_png)
    written = tmp_path / "python.dds"
    texcodec.write_dds(written, compress_chain(pixels, format), pixels.shape[1], pixels.shape[0], format)
    assert written.read_bytes() == expected.read_bytes()


def test_murb_containers_equal_mrbpacks_and_read_back(mrbpack, image_dir, tmp_path):
    png = image_dir / "coffee.png"
    expected = tmp_path / "mrbpack.mrb"
    subprocess.run([mrbpack, "--levels", "4", str(png), str(expected)], check=True)
    pixels = texcodec.read_image(png)
    height, width = pixels.shape[:2]
    levels = compress_chain(pixels, "dxt1", levels=4)
    written = tmp_path / "python.mrb"
    texcodec.write_murb(written, levels, width, height)
    assert written.read_bytes() == expected.read_bytes()

    contents = texcodec.read_murb(written)
    assert contents.header == (1, width, height, 4, 1)
    (record,) = contents.records
    assert record.format_type == 0 and record.data_offset == 24 + 8
    assert [(level.width, level.height) for level in record.levels] == [(600, 400), (300, 200), (150, 100), (75, 50)]
    assert [level.data for level in record.levels] == levels


@pytest.mark.parametrize("name, size", [("sample.mrb", (64, 40)), ("coffee.mrb", (600, 400))])
def test_shipped_containers_read_decode_and_write_back_unchanged(tmp_path, name, size):
    path = SOURCE_DIR / "examples" / name
    contents = texcodec.read_murb(path)
    assert (contents.header.width, contents.header.height) == size
    levels = contents.records[0].levels
    assert (levels[-1].width, levels[-1].height) == (1, 1)
    assert texcodec.decompress(levels[0].data, *size, "dxt1").shape == (size[1], size[0], 4)
    copy = tmp_path / name
    texcodec.write_murb(copy, levels)
    assert copy.read_bytes() == path.read_bytes()
    with pytest.raises(ValueError):
        texcodec.write_murb(copy, levels[1:2] + levels[:1])


def test_malformed_containers_are_refused(tmp_path):
    good = (SOURCE_DIR / "examples" / "sample.mrb").read_bytes()
    cases = {
        "no magic": b"MURX" + good[4:],
        "short header": good[:20],
        "records past the end": good[:20] + b"\xff\xff\xff\xff" + good[24:],
        "chunk past the end": good[:-1],
    }
    for data in cases.values():
        path = tmp_path / "broken.mrb"
        path.write_bytes(data)
        with pytest.raises(ValueError, match="MURB|header|beyond|past"):
            texcodec.read_murb(path)
    with pytest.raises(FileNotFoundError):
        texcodec.read_murb(tmp_path / "missing.mrb")
    with pytest.raises(ValueError):
        texcodec.write_murb(tmp_path / "x.mrb", [b"\0" * 8], 8, 4)


def test_mip_chains_box_filter_with_odd_sizes():
    pixels = numpy.arange(5 * 3 * 4, dtype=numpy.uint8).reshape(3, 5, 4)
    chain = texcodec.build_mipmaps(pixels)
    assert [level.shape for level in chain] == [(3, 5, 4), (1, 2, 4), (1, 1, 4)]
    assert numpy.array_equal(chain[0], pixels)
    # Level 2: all three rows; columns 0-1 and 2-4 (the odd last column joins).
    expected = [(pixels[:, :2].sum((0, 1)) + 3) // 6, (pixels[:, 2:].sum((0, 1)) + 4) // 9]
    assert numpy.array_equal(chain[1][0], numpy.array(expected, numpy.uint8))


def test_pillow_decodes_the_pngs_as_mrbpack_does(png_files):
    image_module = pytest.importorskip("PIL.Image")
    assert png_files
    for png in png_files:
        with image_module.open(png) as image:
            pillow = numpy.asarray(image.convert("RGBA"))
        assert numpy.array_equal(pillow, texcodec.read_image(png)), png.name
