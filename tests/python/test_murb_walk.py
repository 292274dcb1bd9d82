"""read_murb against texdump: the same verdict and the same levels on
murbwrite's broken containers and texdump's fuzz seeds; and read_murb's
memory on crafted containers whose records share chunks."""

import copy
import os
import pickle
import re
import struct
import subprocess
import sys

import numpy
import pytest

import texcodec
from conftest import SOURCE_DIR


def _program(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip("%s is not set (run the suite through ctest)" % variable)
    return path


@pytest.fixture(scope="module")
def texdump():
    return _program("TEXCODEC_TEXDUMP")


@pytest.fixture(scope="module")
def murbwrite():
    return _program("TEXCODEC_MURBWRITE")


# murbwrite arguments, one broken (or odd) container each.
MURBWRITE_CASES = {
    "whole chain": [],
    "version 7, one level": ["--version", "7", "--levels", "1"],
    "rgb record alone": ["--format", "1"],
    "rgb record then a cut dxt1 record": ["--size", "8x4", "--format", "0", "--format", "1", "--format", "0",
                                          "--truncate", "90"],
    "unknown type decoded as dxt1": ["--size", "8x8", "--format", "2"],
    "unknown type with its chunk cut": ["--size", "8x8", "--format", "2", "--truncate", "50"],
    "no level": ["--mipmap-count", "0"],
    "mipmap count wraps to no level": ["--mipmap-count", "4294967295"],
    "more levels than written": ["--size", "8x8", "--levels", "2", "--mipmap-count", "9"],
    "fewer levels than written": ["--size", "8x8", "--mipmap-count", "1", "--format", "0", "--format", "0"],
    "more records than written": ["--size", "4x4", "--format-count", "3"],
    "no record": ["--format-count", "0"],
    "huge record count": ["--size", "4x4", "--format-count", "4294967295"],
    "forty one-pixel levels": ["--size", "1x1", "--levels", "40"],
    "forty one-pixel levels, the last cut": ["--size", "1x1", "--levels", "40", "--truncate", "500"],
    "wide strip": ["--size", "300x1"],
}
# Every length of a small container: header, record, size fields, chunks.
MURBWRITE_CASES.update(
    {"8x4, two levels, cut to %d bytes" % n: ["--size", "8x4", "--levels", "2", "--truncate", str(n)]
     for n in range(0, 65)}
)

FUZZ_SEEDS = sorted((SOURCE_DIR / "tests" / "fuzz" / "corpus" / "texdump_fuzz").glob("*.mrb"))

_HEADING = re.compile(r"mipmapsize: (-?\d+) level: (\d+) (\d+)x(\d+)$")


def texdump_records(out):
    """[(type, [(level, width, height, chunk size, first 16 bytes)])] from
    texdump's report."""
    records = []
    lines = out.split("\n")
    for i, line in enumerate(lines):
        if line == "dxt1 format":
            records.append((0, []))
        elif line == "24bit RGB format":
            records.append((1, []))
        elif line.startswith("unknown format: "):
            records.append((int(line[len("unknown format: "):]) & 0xFFFFFFFF, []))
        heading = _HEADING.match(line)
        if heading:
            size, level, width, height = (int(g) for g in heading.groups())
            first = b""
            if lines[i + 1] == "Compressed src: " and lines[i + 3].startswith("0000 : "):
                first = bytes.fromhex(lines[i + 3][7 : 7 + 48])
            records[-1][1].append((level, width, height, size & 0xFFFFFFFF, first))
    return records


def read_murb_records(contents):
    return [
        (r.format_type, [(n + 1, l.width, l.height, l.chunk_size, bytes(l.data[:16])) for n, l in enumerate(r.levels)])
        for r in contents.records
    ]


def check_same_as_texdump(texdump, folder, path):
    run = subprocess.run([texdump, path.name], cwd=folder, capture_output=True)
    assert run.returncode in (0, 1), run.stderr
    out, err = run.stdout.decode("latin-1"), run.stderr.decode("latin-1")
    try:
        contents = texcodec.read_murb(path)
    except ValueError as error:
        assert run.returncode == 1, "read_murb refuses what texdump accepts: %s" % error
        if err.startswith("me: error while trying to compress texture"):
            assert "beyond the size the library decodes" in str(error)
        elif err.startswith("File "):
            assert "magic" in str(error)
        else:
            assert err == "%s: %s\n" % (path.name, error)
        return
    assert run.returncode == 0, "read_murb accepts what texdump refuses: %s" % err
    assert err == ""
    assert read_murb_records(contents) == texdump_records(out)
    # Each BMP file holds the level that was dumped last under its name.
    last = {}
    for record in contents.records:
        for n, level in enumerate(record.levels):
            last["%s_%02d_%dx%d.bmp" % (path.name, n + 1, level.width, level.height)] = level
    assert sorted(p.name for p in folder.glob("*.bmp")) == sorted(last)
    for name, level in last.items():
        decoded = texcodec.decompress(level.data, level.width, level.height, "dxt1")
        assert numpy.array_equal(texcodec.read_image(folder / name), decoded), name


@pytest.mark.parametrize("args", MURBWRITE_CASES.values(), ids=MURBWRITE_CASES.keys())
def test_murbwrite_containers_read_as_texdump_reads_them(texdump, murbwrite, tmp_path, args):
    path = tmp_path / "t.mrb"
    subprocess.run([murbwrite, *args, str(path)], check=True)
    check_same_as_texdump(texdump, tmp_path, path)


@pytest.mark.parametrize("seed", FUZZ_SEEDS, ids=lambda p: p.name)
def test_fuzz_seeds_read_as_texdump_reads_them(texdump, tmp_path, seed):
    path = tmp_path / "t.mrb"
    path.write_bytes(seed.read_bytes())
    check_same_as_texdump(texdump, tmp_path, path)


def test_fuzz_seeds_are_there():
    assert len(FUZZ_SEEDS) >= 5


def _container(width, height, mipmaps, records, tail):
    head = b"MURB" + struct.pack("<5I", 1, width, height, mipmaps, len(records))
    return head + b"".join(struct.pack("<2I", t, offset) for t, offset in records) + tail


def shared_chunk(size):
    """Half the file is records that all point at one chunk of 64x64 DXT1
    blocks (2048 bytes), the rest padding."""
    count = size // 2 // 8
    offset = 24 + 8 * count
    tail = struct.pack("<I", 2048) + b"\x55" * (size - offset - 4)
    return _container(64, 64, 1, [(0, offset)] * count, tail)


def shared_empty_chain(size, stride=0):
    """Half the file is records pointing into one chain of empty chunks (one
    pixel levels), each record `stride` chunks further than the one before;
    mipmapCount takes every record to the chain's end."""
    count = size // 2 // 8
    offset = 24 + 8 * count
    chunks = (size - offset - 8) // 4
    records = [(0, offset + 4 * stride * i) for i in range(count)]
    return _container(1, 1, chunks - stride * (count - 1), records, b"\0" * (4 * chunks + 8))


CRAFTED = {
    "records sharing one chunk": shared_chunk,
    "records sharing one chain of empty chunks": shared_empty_chain,
    "records starting one after another along a chain": lambda size: shared_empty_chain(size, stride=1),
}


@pytest.mark.parametrize("craft", CRAFTED.values(), ids=CRAFTED.keys())
def test_crafted_containers_read_as_texdump_reads_them(texdump, tmp_path, craft):
    # Big enough for the shared chunk, small enough for texdump's report.
    whole = craft(8192 if craft is shared_chunk else 2048)
    # Whole, then cut: for the chains the level that breaks a rule lies past
    # level 32, where read_murb checks the levels in bulk.
    for data in (whole, whole[:-40]):
        folder = tmp_path / str(len(data))
        folder.mkdir()
        path = folder / "t.mrb"
        path.write_bytes(data)
        check_same_as_texdump(texdump, folder, path)


# In a child of its own under an address-space limit, so that a quadratic read
# fails against the limit instead of taking the machine's memory; tracemalloc
# counts the Python objects, the limit bounds the C++ side too.
_MEASURE = """
import resource, sys, tracemalloc
import texcodec
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[2]), int(sys.argv[2])))
tracemalloc.start()
contents = texcodec.read_murb(sys.argv[1])
levels = sum(len(record.levels) for record in contents.records)
last = contents.records[-1].levels[-1]
print(levels, len(contents.records), tracemalloc.get_traced_memory()[1])
"""


@pytest.mark.parametrize("craft", CRAFTED.values(), ids=CRAFTED.keys())
def test_shared_chunks_cost_memory_linear_in_the_file(tmp_path, craft):
    # A quarter and a whole megabyte: the levels grow with the square of the
    # size, the memory only with the size.
    growth = []
    for size in (1 << 18, 1 << 20):
        path = tmp_path / "crafted.mrb"
        path.write_bytes(craft(size))
        run = subprocess.run([sys.executable, "-c", _MEASURE, str(path), str(2 << 30)], capture_output=True,
                             text=True, timeout=120)
        assert run.returncode == 0, run.stderr
        levels, records, grown = (int(n) for n in run.stdout.split())
        assert levels >= records >= size // 32
        assert grown < 48 * size, "%d bytes for a %d-byte file of %d levels" % (grown, size, levels)
        growth.append(grown)
        print("%s: %d bytes, %d records, %d levels, %d bytes at the peak" % (craft.__name__, size, records, levels, grown))
    assert growth[1] < 6 * max(growth[0], 1 << 20)


def test_levels_share_the_bytes_of_their_chunk(tmp_path):
    path = tmp_path / "crafted.mrb"
    path.write_bytes(shared_chunk(1 << 14))
    records = texcodec.read_murb(path).records
    first, other = records[0].levels[0].data, records[-1].levels[0].data
    assert first.obj is other.obj and len(first) == 2048 and first == other
    assert records[0].levels == records[-1].levels


def test_levels_sequence_indexes_slices_and_pickles_like_a_list(tmp_path):
    # 600 one-pixel chunks, chunk i holding the number i; record 1 starts at chunk 3.
    chunks = 600
    start = 24 + 16
    tail = b"".join(struct.pack("<IQ", 8, i) for i in range(chunks))
    path = tmp_path / "numbered.mrb"
    path.write_bytes(_container(1, 1, chunks - 3, [(0, start), (0, start + 3 * 12)], tail))
    levels = texcodec.read_murb(path).records[1].levels
    as_list = list(levels)
    assert len(as_list) == len(levels) == chunks - 3
    assert [bytes(level.data) for level in as_list] == [struct.pack("<Q", i) for i in range(3, chunks)]
    assert {(level.width, level.height, level.chunk_size) for level in as_list} == {(1, 1, 8)}
    for index in (0, 1, 500, 37, -1, -len(levels), 2):
        assert levels[index] == as_list[index]
    assert levels[10:20:3] == as_list[10:20:3]
    with pytest.raises(IndexError):
        levels[len(levels)]
    restored = pickle.loads(pickle.dumps(levels))
    assert restored == as_list and isinstance(restored[0].data, bytes)
    assert copy.deepcopy(levels) is levels
