"""examples/dask_compress.py on a local cluster of two worker processes, and
on a scheduler and workers started as programs of their own."""

import contextlib
import importlib.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import SOURCE_DIR


@pytest.mark.parametrize("options", [["--format", "dxt5"], ["--format", "bc7", "--level", "3"]],
                         ids=lambda o: " ".join(o))
def test_outputs_equal_mrbpacks_with_the_same_options(mrbpack, png_files, tmp_path, options):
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
        [sys.executable, str(SOURCE_DIR / "examples" / "dask_compress.py"), "--workers", "2", *options,
         "--levels", "5", "--output", str(output), str(images)],
        capture_output=True, text=True, timeout=60, check=True,
    )
    for png in chosen:
        expected = tmp_path / (png.stem + ".expected.dds")
        subprocess.run([mrbpack, *options, "--levels", "5", str(png), str(expected)], check=True)
        assert (output / (png.stem + ".dds")).read_bytes() == expected.read_bytes(), png.name
        assert re.search(r"^%s\s+%s\s+[\d.]+\s+[\d.]+\s+[\d.]+$" % (re.escape(png.name), options[1]), run.stdout, re.M)
    # Renamed into place: no temporary file is left.
    assert sorted(p.name for p in output.iterdir()) == sorted(png.stem + ".dds" for png in chosen)
    assert "[4/4]" in run.stderr


def load_example():
    found = importlib.util.spec_from_file_location("dask_compress", SOURCE_DIR / "examples" / "dask_compress.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_the_default_worker_count_leaves_each_worker_its_threads(monkeypatch):
    example = load_example()
    monkeypatch.setattr(example, "usable_processors", lambda: 16)
    # (threads per task, images): workers
    for (threads, images), workers in {(1, 100): 16, (4, 100): 4, (3, 100): 5, (4, 2): 2, (32, 10): 1}.items():
        assert example.default_workers(threads, images) == workers, (threads, images)


@contextlib.contextmanager
def dask_cluster(folder, workers):
    """A scheduler and one process per worker, each started as its own
    program on the loopback address, every worker in a folder of its own.
    workers maps a worker's name to its environment. Yields the scheduler's
    address; every process is stopped on the way out."""
    for program in ("dask-scheduler", "dask-worker"):
        if shutil.which(program) is None:
            pytest.skip("%s is not installed (Debian package python3-distributed)" % program)
    from dask.distributed import Client

    folder.mkdir()
    scheduler_file = folder / "scheduler.json"
    log = open(folder / "dask.log", "w")
    processes = []

    def start(args, cwd, env):
        processes.append(subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                          stderr=subprocess.STDOUT, start_new_session=True))

    try:
        start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
               "--scheduler-file", str(scheduler_file)], folder, os.environ)
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            assert processes[0].poll() is None and time.monotonic() < deadline, "no scheduler: see %s" % log.name
            time.sleep(0.1)
        time.sleep(0.2)  # the file is written whole, but be sure it is complete
        address = json.loads(scheduler_file.read_text())["address"]
        assert address.startswith("tcp://127.0.0.1:"), address
        for name, environment in workers.items():
            home = folder / name
            home.mkdir()
            start(["dask-worker", address, "--host", "127.0.0.1", "--name", name, "--nworkers", "1",
                   "--nthreads", "1", "--no-nanny", "--no-dashboard", "--local-directory", str(home)],
                  home, environment)
        with Client(address, timeout=60) as client:
            client.wait_for_workers(len(workers), timeout=60)
        yield address
    finally:
        for process in processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        log.close()


def test_relative_paths_reach_workers_that_run_in_other_folders(mrbpack, png_files, tmp_path):
    pytest.importorskip("dask.distributed", reason="python3-distributed is not installed")
    client_folder = tmp_path / "client"
    (client_folder / "images").mkdir(parents=True)
    chosen = png_files[:3]
    for png in chosen:
        shutil.copy(png, client_folder / "images" / png.name)
    with dask_cluster(tmp_path / "cluster", {"first": os.environ, "second": os.environ}) as address:
        run = subprocess.run(
            [sys.executable, str(SOURCE_DIR / "examples" / "dask_compress.py"), "--scheduler", address,
             "--format", "dxt1", "--container", "murb", "--output", "out", "images"],
            cwd=client_folder, capture_output=True, text=True, timeout=120,
        )
    assert run.returncode == 0, run.stdout + run.stderr
    for png in chosen:
        expected = tmp_path / (png.stem + ".expected.mrb")
        subprocess.run([mrbpack, str(png), str(expected)], check=True)
        assert (client_folder / "out" / (png.stem + ".mrb")).read_bytes() == expected.read_bytes(), png.name


def test_a_worker_without_texcodec_is_named(png_files, tmp_path):
    pytest.importorskip("dask.distributed", reason="python3-distributed is not installed")
    bare = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    with dask_cluster(tmp_path / "cluster", {"bare-worker": bare}) as address:
        run = subprocess.run(
            [sys.executable, str(SOURCE_DIR / "examples" / "dask_compress.py"), "--scheduler", address,
             "--output", str(tmp_path / "out"), str(png_files[0])],
            capture_output=True, text=True, timeout=120,
        )
    assert run.returncode == 1, run.stdout + run.stderr
    assert re.search(r"\[1/1\] %s failed: worker 'bare-worker' at tcp://127\.0\.0\.1:\d+ \(host [^)]+\) cannot "
                     r"import texcodec \(No module named 'texcodec'\)" % re.escape(png_files[0].name), run.stderr), \
        run.stderr
    assert list((tmp_path / "out").iterdir()) == []
