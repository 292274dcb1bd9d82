"""examples/dask_compress.py on a local cluster of two worker processes."""

import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


def test_outputs_equal_mrbpacks_with_the_same_options(mrbpack, png_files, tmp_path):
    pytest.importorskip("dask.distributed", reason="python3-distributed is not installed")
    image_module = pytest.importorskip("PIL.Image", reason="python3-pil is not installed")
    images = tmp_path / "images"
    images.mkdir()
    for png in png_files[:4]:
        shutil.copy(png, images / png.name)
    # The fallback folder has fewer images: crops of odd sizes make up four.
    for n in range(4 - len(png_files[:4])):
        with image_module.open(png_files[0]) as image:
            image.convert("RGBA").crop((n, 0, 101 + 13 * n, 77)).save(images / ("crop%d.png" % n))
    chosen = sorted(images.iterdir())
    output = tmp_path / "out"
    run = subprocess.run(
        [sys.executable, str(SOURCE_DIR / "examples" / "dask_compress.py"), "--workers", "2", "--format", "dxt5",
         "--levels", "5", "--output", str(output), str(images)],
        capture_output=True, text=True, timeout=60, check=True,
    )
    for png in chosen:
        expected = tmp_path / (png.stem + ".expected.dds")
        subprocess.run([mrbpack, "--format", "dxt5", "--levels", "5", str(png), str(expected)], check=True)
        assert (output / (png.stem + ".dds")).read_bytes() == expected.read_bytes(), png.name
        assert re.search(r"^%s\s+dxt5\s+[\d.]+\s+[\d.]+\s+[\d.]+$" % re.escape(png.name), run.stdout, re.M)
    # Renamed into place: no temporary file is left.
    assert sorted(p.name for p in output.iterdir()) == sorted(png.stem + ".dds" for png in chosen)
    assert "[4/4]" in run.stderr
