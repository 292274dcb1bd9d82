"""pip installs the package from a copy of the repository without any
package index, and the installed copy works on its own; the README's
install commands run as written (run as its own CTest test: each case builds
the library once more)."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("TEXCODEC_SOURCE_DIR", Path(__file__).resolve().parents[2]))

# What python/setup.py's CMake build reads.
PARTS = ["CMakeLists.txt", "cmake", "lib", "assets", "tool", "tools", "python", "examples"]


def header_version():
    text = (SOURCE_DIR / "lib" / "texcodec.h").read_text()
    return re.search(r'^#define TEXCODEC_VERSION_STRING "(.*)"$', text, re.M).group(1)


def copy_of_the_repository(tmp_path, modules=("pip", "setuptools", "wheel")):
    # Looked up, not imported: importing setuptools under pytest trips its
    # distutils shim.
    for module in modules:
        if importlib.util.find_spec(module) is None:
            pytest.skip("python3-%s is not installed" % module)
    repo = tmp_path / "repo"
    repo.mkdir()
    ignore = shutil.ignore_patterns("build", "build-*", ".venv", "*.egg-info", "__pycache__")
    for part in PARTS + ["README.md"]:
        source = SOURCE_DIR / part
        if source.is_dir():
            shutil.copytree(source, repo / part, ignore=ignore)
        else:
            shutil.copy(source, repo / part)
    return repo


def readme_install_commands():
    """The first sh block of the README's Python section."""
    readme = (SOURCE_DIR / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    block = re.search(r"^```sh\n(.*?)^```$", section, re.M | re.S)
    assert block, "the README's Python section has no sh block"
    return block.group(1)


def test_the_readme_install_commands_work_as_written(tmp_path):
    repo = copy_of_the_repository(tmp_path)
    if importlib.util.find_spec("ensurepip") is None:
        pytest.skip("python3-venv is not installed")
    commands = readme_install_commands()
    assert "pip install" in commands and "__version__" in commands, commands
    # A scratch home; no package index, so that nothing can be fetched.
    home = tmp_path / "home"
    home.mkdir()
    environment = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_", "VIRTUAL_ENV"))}
    environment.update(HOME=str(home), PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1")
    run = subprocess.run(["bash", "-euo", "pipefail", "-c", commands], cwd=repo, env=environment,
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.splitlines()[-1] == header_version(), run.stdout


def test_pip_installs_a_working_package_without_an_index(tmp_path):
    repo = copy_of_the_repository(tmp_path)
    site = tmp_path / "site"
    subprocess.run(
        [sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps", "--no-index",
         "--no-cache-dir", "--target", str(site), str(repo / "python")],
        check=True, timeout=600,
    )
    check = (
        "import pathlib, numpy, texcodec\n"
        "assert texcodec.__version__ == %r, texcodec.__version__\n"
        "package = pathlib.Path(texcodec.__file__).parent\n"
        "assert package.parent == pathlib.Path(%r), package\n"
        "assert (package / '__init__.pyi').is_file() and (package / 'py.typed').is_file()\n"
        "blocks = texcodec.compress(numpy.full((4, 4, 4), 200, numpy.uint8), 'dxt1')\n"
        "assert (texcodec.decompress(blocks, 4, 4, 'dxt1')[..., 3] == 255).all()\n"
    ) % (header_version(), str(site))
    environment = dict(os.environ, PYTHONPATH=str(site))
    subprocess.run([sys.executable, "-c", check], check=True, cwd=tmp_path, env=environment, timeout=60)
