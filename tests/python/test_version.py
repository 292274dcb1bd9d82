"""texcodec.__version__ is the library's version, as the header and the tools state it."""

import re
import subprocess

import texcodec
from conftest import SOURCE_DIR


def test_the_package_states_the_version_of_the_header_and_of_mrbpack(mrbpack):
    header = (SOURCE_DIR / "lib" / "texcodec.h").read_text()
    assert texcodec.__version__ == re.search(r'^#define TEXCODEC_VERSION_STRING "(.*)"$', header, re.M).group(1)
    run = subprocess.run([mrbpack, "--version"], capture_output=True, text=True, check=True)
    assert run.stdout == "mrbpack (texcodec) %s\n" % texcodec.__version__
