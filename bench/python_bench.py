#!/usr/bin/python3
"""compress() from Python against the C API, and two Python threads against
one, on the same 2048 x 2048 image, as ratios within one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py \\
        --raw-convert build/tests/python/raw_convert

The C API side is raw_convert (tests/python/raw_convert.cpp), which times
ConvertTexture alone. Rounds alternate the two sides so that the machine's
load falls on both alike, the order alternating; each side keeps its
fastest run.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy

import texcodec

ROOT = Path(__file__).resolve().parents[1]


def load_image(size):
    from PIL import Image

    for folder in (ROOT.parent / "shared" / "images", ROOT / "tests" / "data"):
        for name in ("astronaut.png", "coffee.png"):
            if (folder / name).exists():
                with Image.open(folder / name) as image:
                    resized = image.convert("RGBA").resize((size, size), Image.BICUBIC)
                return numpy.ascontiguousarray(numpy.asarray(resized)), name
    raise SystemExit("python_bench: no test image found")


def c_api_seconds(raw_convert, pixels, format, folder):
    source, target = Path(folder) / "in.raw", Path(folder) / "out.raw"
    source.write_bytes(numpy.ascontiguousarray(pixels[..., [2, 1, 0, 3]]).tobytes())
    height, width = pixels.shape[:2]
    run = subprocess.run(
        [raw_convert, "--time", "1", "compress", str(int(texcodec._format(format))), "0", str(width), str(height),
         "0", "1", "1", "0", "0", "0", str(source), str(target)],
        check=True, capture_output=True, text=True,
    )
    wall, cpu = map(float, run.stdout.split())
    return (wall, cpu), target.read_bytes()


def python_seconds(pixels, format):
    # threads=1: the library works on this thread, so its processor time is
    # this thread's.
    started, cpu_started = time.perf_counter(), time.thread_time()
    blocks = texcodec.compress(pixels, format)
    return (time.perf_counter() - started, time.thread_time() - cpu_started), blocks


def fixed_cost_seconds(pixels, format):
    """compress() stopped after its first row of blocks: the marshalling
    (RGBA to 0xAARRGGBB words, the output bytes) plus one row's work, an
    upper bound of what Python adds to a call."""
    started = time.perf_counter()
    try:
        texcodec.compress(pixels, format, progress=lambda percent: True)
    except texcodec.Aborted:
        pass
    return time.perf_counter() - started


def threads_seconds(images, format, threads):
    """Compresses every image, on `threads` Python threads at once."""
    pending = list(images)
    lock = threading.Lock()

    def work():
        while True:
            with lock:
                if not pending:
                    return
                image = pending.pop()
            texcodec.compress(image, format)

    workers = [threading.Thread(target=work) for _ in range(threads)]
    started = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--raw-convert", default=os.environ.get("TEXCODEC_RAW_CONVERT"), required=False)
    parser.add_argument("--format", default="dxt1")
    parser.add_argument("--size", type=int, default=2048)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if not args.raw_convert:
        parser.error("--raw-convert (or TEXCODEC_RAW_CONVERT) is needed")

    pixels, name = load_image(args.size)
    print("%s resized to %dx%d, format %s, %d rounds" % (name, args.size, args.size, args.format, args.rounds))
    c_best = py_best = None
    with tempfile.TemporaryDirectory() as folder:
        for round in range(args.rounds):
            # Alternate which side goes first: neither always gets a cold cache.
            if round % 2 == 0:
                c_time, c_blocks = c_api_seconds(args.raw_convert, pixels, args.format, folder)
                py_time, py_blocks = python_seconds(pixels, args.format)
            else:
                py_time, py_blocks = python_seconds(pixels, args.format)
                c_time, c_blocks = c_api_seconds(args.raw_convert, pixels, args.format, folder)
            if c_blocks != py_blocks:
                raise SystemExit("python_bench: Python and C API blocks differ")
            c_best = c_time if c_best is None else tuple(map(min, c_best, c_time))
            py_best = py_time if py_best is None else tuple(map(min, py_best, py_time))
    megapixels = args.size * args.size / 1e6
    print("fastest of each:        wall        processor")
    print("C API   ConvertTexture  %.3f s     %.3f s   %.2f MP/s" % (c_best[0], c_best[1], megapixels / c_best[0]))
    print("Python  compress()      %.3f s     %.3f s   %.2f MP/s" % (py_best[0], py_best[1], megapixels / py_best[0]))
    print("Python against the C API: wall %+.1f%%, processor %+.1f%%"
          % (100.0 * (py_best[0] / c_best[0] - 1.0), 100.0 * (py_best[1] / c_best[1] - 1.0)))

    fixed = min(fixed_cost_seconds(pixels, args.format) for _ in range(args.rounds * 3))
    print("compress() stopped after the first row: %.4f s (%.2f%% of a whole call)"
          % (fixed, 100.0 * fixed / py_best[0]))

    images = [pixels, numpy.ascontiguousarray(pixels[::-1])]
    one = two = None
    for _ in range(args.rounds):
        t1 = threads_seconds(images, args.format, 1)
        t2 = threads_seconds(images, args.format, 2)
        one = t1 if one is None else min(one, t1)
        two = t2 if two is None else min(two, t2)
    print("two images, one Python thread   %.3f s" % one)
    print("two images, two Python threads  %.3f s  (%.2fx the speed of one)" % (two, one / two))
    return 0


if __name__ == "__main__":
    sys.exit(main())
