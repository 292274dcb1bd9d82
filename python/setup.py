"""pip install --no-build-isolation ./python

Builds the compiled half with the repository's CMake project (the library,
the tools' shared code and the pybind11 module) and installs the texcodec
package. Needs cmake, g++, libfreeimage-dev, libstb-dev, libzstd-dev,
pybind11-dev and python3-numpy (scripts/install-deps.sh installs them);
fetches nothing.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    """The library's version, as lib/texcodec.h states it."""
    text = (ROOT / "lib" / "texcodec.h").read_text()
    return re.search(r'^#define TEXCODEC_VERSION_STRING "([0-9.]+)"$', text, re.M).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTEXCODEC_BUILD_PYTHON=ON",
            "-DTEXCODEC_BUILD_TESTS=OFF",
            "-DTEXCODEC_BUILD_BENCH=OFF",
            "-DPython_EXECUTABLE=" + sys.executable,
        ]
        subprocess.run(configure, check=True)
        jobs = str(min(8, os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_texcodec", "-j", jobs], check=True)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build_dir / "python" / "texcodec" / target.name, target)


setup(
    name="texcodec",
    version=project_version(),
    description="Texture block compression for NumPy arrays",
    packages=["texcodec"],
    package_data={"texcodec": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("texcodec._texcodec", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
