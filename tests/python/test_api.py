"""Argument checks, refusals, progress and cancelling, threads."""

import os
import pickle
import signal
import threading
import time
import tracemalloc
from concurrent.futures import ThreadPoolExecutor

import numpy
import pytest

import texcodec
from conftest import random_pixels

PIXELS = random_pixels(16, 12, numpy.uint8)
BLOCKS = texcodec.compress(PIXELS, "dxt5")


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: texcodec.compress(numpy.zeros((16, 12, 5), numpy.uint8), "dxt1"), ValueError),
        (lambda: texcodec.compress(PIXELS[0, 0], "dxt1"), ValueError),
        (lambda: texcodec.compress(PIXELS[:0], "dxt1"), ValueError),
        (lambda: texcodec.compress(PIXELS.astype(numpy.int16), "dxt1"), TypeError),
        (lambda: texcodec.compress(PIXELS.astype(numpy.float64), "dxt1"), TypeError),
        (lambda: texcodec.compress(PIXELS.tolist(), "dxt1"), TypeError),
        (lambda: texcodec.compress(PIXELS, "dxt2"), ValueError),
        (lambda: texcodec.compress(PIXELS, 2), ValueError),
        (lambda: texcodec.compress(PIXELS, 1.0), TypeError),
        (lambda: texcodec.compress(PIXELS, "dxt1", search="eight-wide"), ValueError),
        (lambda: texcodec.compress(PIXELS, "dxt1", threads=-1), ValueError),
        (lambda: texcodec.compress(PIXELS, "dxt1", weights=(1, 2)), ValueError),
        (lambda: texcodec.compress(PIXELS, "dxt1", weights=3), TypeError),
        (lambda: texcodec.compress(PIXELS, "dxt1", progress=5), TypeError),
        (lambda: texcodec.decompress(BLOCKS[:-1], 12, 16, "dxt5"), ValueError),
        (lambda: texcodec.decompress(BLOCKS + b"\0", 12, 16, "dxt5"), ValueError),
        (lambda: texcodec.decompress(BLOCKS, 12, 16, "dxt1"), ValueError),
        (lambda: texcodec.decompress(BLOCKS, 0, 16, "dxt5"), ValueError),
        (lambda: texcodec.decompress(BLOCKS, 12, 16, "dxt5", dtype=numpy.int32), TypeError),
        (lambda: texcodec.decompress("text", 12, 16, "dxt5"), TypeError),
        (lambda: texcodec.buffer_size(1 << 16, 1 << 16, "dxt1"), ValueError),
        (lambda: texcodec.buffer_size(4, 2**32, "dxt1"), ValueError),
        (lambda: texcodec.build_mipmaps(PIXELS.astype(numpy.int32)), TypeError),
        (lambda: texcodec.build_mipmaps(PIXELS, filter="gauss"), ValueError),
        (lambda: texcodec.build_mipmaps(PIXELS, srgb=True, linear=True), ValueError),
        (lambda: texcodec.build_mipmaps(PIXELS, srgb=True, normal=True), ValueError),
        (lambda: texcodec.build_mipmaps(PIXELS, alpha_coverage=1.0), ValueError),
        (lambda: texcodec.ktx2_bytes(BLOCKS, 12, 16, "dxt5", zstd=23), ValueError),
        (lambda: texcodec.ktx2_bytes(texcodec.compress(PIXELS, "single-channel"), 12, 16, "single-channel",
                                     srgb=True), ValueError),
        (lambda: texcodec.dds_bytes(BLOCKS, 12, 16, "dxt5", header="dx9"), ValueError),
        (lambda: texcodec.build_mipmaps(PIXELS, levels=6), ValueError),
        (lambda: texcodec.write_dds(os.devnull, BLOCKS[:-16], 12, 16, "dxt5"), ValueError),
    ],
)
def test_bad_arguments_are_refused_before_the_library_runs(call, error):
    with pytest.raises(error):
        call()


def test_buffer_sizes():
    assert [texcodec.buffer_size(w, h, f) for w, h, f in [(1, 1, "dxt1"), (1, 1, "dxt5"), (5, 5, "dxt1"),
                                                         (4, 4, "single-channel"), (4, 4, "dxt5-two-channel")]] == [
        8, 16, 32, 8, 16]


def test_progress_reports_every_row_and_stops_on_true():
    pixels = random_pixels(40, 8, numpy.uint8)  # ten rows of blocks
    seen = []
    texcodec.compress(pixels, "dxt1", progress=lambda percent: seen.append(percent))
    assert seen == pytest.approx([10.0 * row for row in range(10)])

    calls = []
    with pytest.raises(texcodec.Aborted) as caught:
        texcodec.compress(pixels, "dxt1", progress=lambda percent: calls.append(percent) or len(calls) == 3)
    assert len(calls) == 3
    assert isinstance(caught.value, texcodec.Error) and isinstance(caught.value, RuntimeError)
    assert (caught.value.code, caught.value.name) == (1, "ConvertAborted")
    assert "ConvertAborted" in str(caught.value)
    # As a Dask worker sends it back.
    copy = pickle.loads(pickle.dumps(caught.value))
    assert (type(copy), copy.code, copy.name, str(copy)) == (texcodec.Aborted, 1, "ConvertAborted", str(caught.value))
    # Only True stops: other truthy values go on.
    assert texcodec.compress(pixels, "dxt1", progress=lambda percent: 1) == texcodec.compress(pixels, "dxt1")


@pytest.mark.parametrize(
    "answer, cancels",
    [
        (lambda percent: percent >= 50, True),  # Python's bool
        (lambda percent: numpy.float32(percent) >= 50, True),  # NumPy's, as comparisons give
        (lambda percent: numpy.array([percent]) >= 50, False),  # an array is not a boolean
        (lambda percent: numpy.int64(percent >= 50), False),  # a count
        (lambda percent: numpy.False_, False),
    ],
)
def test_progress_cancels_on_a_true_boolean_of_python_or_numpy(answer, cancels):
    pixels = random_pixels(40, 8, numpy.uint8)  # ten rows of blocks
    calls = []

    def progress(percent):
        calls.append(percent)
        return answer(percent)

    if cancels:
        with pytest.raises(texcodec.Aborted):
            texcodec.compress(pixels, "dxt1", progress=progress)
        assert calls == pytest.approx([0.0, 10.0, 20.0, 30.0, 40.0, 50.0])
    else:
        assert texcodec.compress(pixels, "dxt1", progress=progress) == texcodec.compress(pixels, "dxt1")
        assert len(calls) == 10


def test_an_image_beyond_the_limits_is_refused_before_any_copy():
    # Views of one pixel or byte that stand for 4 GiB and more.
    pixel = numpy.zeros((1, 1, 4), numpy.float32)
    calls = [
        lambda: texcodec.compress(numpy.broadcast_to(pixel, (16384, 16384, 4)), "dxt1"),
        lambda: texcodec.compress(numpy.broadcast_to(pixel.astype(">f4"), (16384, 16384, 4)), "dxt5"),
        lambda: texcodec.compress(numpy.broadcast_to(pixel.astype(numpy.uint8), (32768, 32768, 4)), "dxt1"),
        lambda: texcodec.decompress(numpy.broadcast_to(numpy.zeros(1, numpy.uint8), (1 << 32,)), 4, 4, "dxt1"),
        lambda: texcodec.dds_bytes(numpy.broadcast_to(numpy.zeros(1, numpy.uint8), (1 << 32,)), 4, 4, "dxt1"),
    ]
    for call in calls:
        tracemalloc.start()
        try:
            with pytest.raises(ValueError):
                call()
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        assert peak < 1 << 20


def test_an_exception_in_progress_propagates_and_stops_at_once():
    class Stop(Exception):
        pass

    calls = []

    def progress(percent):
        calls.append(percent)
        if len(calls) == 2:
            raise Stop("enough")

    with pytest.raises(Stop, match="enough"):
        texcodec.compress(random_pixels(40, 8, numpy.uint8), "dxt5", progress=progress)
    assert len(calls) == 2


def test_ctrl_c_cancels_a_compression_without_a_callback():
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signals reach the main thread only")
    # Seconds of work: were the signal only seen once the call returned, the
    # time check below would fail.
    pixels = random_pixels(2048, 2048, numpy.uint8)
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            texcodec.compress(pixels, "dxt5")
    finally:
        timer.cancel()
    assert time.monotonic() - started < 2.0


def test_two_threads_at_once_give_the_bytes_of_one_after_the_other():
    images = [random_pixels(256, 192, numpy.uint8, seed=s) for s in (1, 2)]
    formats = ["dxt5", "two-channel-red-first"]
    one_after_the_other = [texcodec.compress(image, f) for image, f in zip(images, formats)]
    barrier = threading.Barrier(2)

    def work(args):
        barrier.wait()
        return texcodec.compress(*args, progress=lambda percent: None)

    for _ in range(3):
        with ThreadPoolExecutor(2) as pool:
            assert list(pool.map(work, zip(images, formats))) == one_after_the_other

