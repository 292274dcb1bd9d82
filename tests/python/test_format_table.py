"""The README's table of what each format stores and decodes, held to the
library: the decoded channels, the block size and the DDS FourCCs."""

import re
import struct

import numpy

import texcodec
from conftest import SOURCE_DIR

SECTION = "## What each format stores and decodes"


def readme_rows():
    readme = (SOURCE_DIR / "README.md").read_text()
    assert SECTION in readme, "the README has no section '%s'" % SECTION
    section = readme[readme.index(SECTION):]
    section = section[: section.index("\n## ", 1)]
    rows = {}
    for line in section.splitlines():
        if line.startswith("| `"):
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            rows[cells[0].strip("`")] = cells
    return rows


def gradient(height=64, width=48):
    y, x = numpy.mgrid[0:height, 0:width]
    pixels = numpy.empty((height, width, 4), numpy.uint8)
    pixels[..., 0] = x * 5
    pixels[..., 1] = y * 4
    pixels[..., 2] = 40 + x * 2 + y
    pixels[..., 3] = 250 - x * 3 - y
    return pixels


def rebuilt_blue(red, green):
    x = red.astype(numpy.float64) * 2 / 255 - 1
    y = green.astype(numpy.float64) * 2 / 255 - 1
    z = numpy.sqrt(numpy.maximum(0.0, 1 - x * x - y * y))
    return 255 * (z + 1) / 2


def test_every_format_decodes_and_is_stored_as_the_readme_table_says():
    rows = readme_rows()
    assert sorted(rows) == sorted(texcodec.format_name(f) for f in texcodec.Format)
    source = gradient()
    height, width = source.shape[:2]
    for name, (_, block, _, *decoded, legacy, dx10) in rows.items():
        blocks = texcodec.compress(source, name)
        assert len(blocks) == (width // 4) * (height // 4) * int(block), name
        pixels = texcodec.decompress(blocks, width, height, name).astype(numpy.int64)
        for channel, cell in enumerate(decoded):
            cell = cell.rstrip("¹²")
            what = "%s: decoded channel %d is not %s" % (name, channel, cell)
            if cell.isdigit():
                assert (pixels[..., channel] == int(cell)).all(), what
            elif cell == "z":
                expected = rebuilt_blue(pixels[..., 0], pixels[..., 1])
                assert numpy.abs(pixels[..., channel] - expected).max() <= 1.0, what
            else:
                original = source[..., "RGBA".index(cell)].astype(numpy.int64)
                assert numpy.abs(pixels[..., channel] - original).mean() < 6, what
        for header, cell in (("legacy", legacy), ("dx10", dx10)):
            data = texcodec.dds_bytes(blocks, width, height, name, header=header)
            fourcc = data[84:88].decode("ascii")
            assert cell.rstrip("¹²").split(",")[0] == fourcc, (name, header, fourcc)
            if fourcc == "DX10":
                dxgi = int(re.search(r"\((\d+)\)", cell).group(1))
                assert struct.unpack_from("<I", data, 128)[0] == dxgi, (name, header)


def test_both_two_channel_formats_give_the_same_dds_file():
    source = gradient()
    for header in ("legacy", "dx10"):
        green_first, red_first = (
            texcodec.dds_bytes(texcodec.compress(source, name), 48, 64, name, header=header)
            for name in ("two-channel-green-first", "two-channel-red-first")
        )
        assert green_first == red_first, header
