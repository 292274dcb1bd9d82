"""pip installs the package from a copy of the repository without any
package index, and the installed copy works on its own (run as its own CTest
test: it builds the library once more)."""

import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("TEXCODEC_SOURCE_DIR", Path(__file__).resolve().parents[2]))

# What python/setup.py's CMake build reads.
PARTS = ["CMakeLists.txt", "cmake", "lib", "assets", "tool", "tools", "python", "examples"]


def test_pip_installs_a_working_package_without_an_index(tmp_path):
    # Looked up, not imported: importing setuptools under pytest trips its
    # distutils shim.
    for module in ("pip", "setuptools", "wheel"):
        if importlib.util.find_spec(module) is None:
            pytest.skip("python3-%s is not installed" % module)
    repo = tmp_path / "repo"
    repo.mkdir()
    ignore = shutil.ignore_patterns("build", "*.egg-info", "__pycache__")
    for part in PARTS:
        source = SOURCE_DIR / part
        if source.is_dir():
            shutil.copytree(source, repo / part, ignore=ignore)
        else:
            shutil.copy(source, repo / part)
    site = tmp_path / "site"
    subprocess.run(
        [sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps", "--no-index",
         "--no-cache-dir", "--target", str(site), str(repo / "python")],
        check=True, timeout=600,
    )
    check = (
        "import pathlib, numpy, texcodec\n"
        "package = pathlib.Path(texcodec.__file__).parent\n"
        "assert package.parent == pathlib.Path(%r), package\n"
        "assert (package / '__init__.pyi').is_file() and (package / 'py.typed').is_file()\n"
        "blocks = texcodec.compress(numpy.full((4, 4, 4), 200, numpy.uint8), 'dxt1')\n"
        "assert (texcodec.decompress(blocks, 4, 4, 'dxt1')[..., 3] == 255).all()\n"
    ) % str(site)
    environment = dict(os.environ, PYTHONPATH=str(site))
    subprocess.run([sys.executable, "-c", check], check=True, cwd=tmp_path, env=environment, timeout=60)
