#!/usr/bin/python3
"""Compresses a batch of images into DDS files or MURB containers on a Dask
cluster, one task per image, and prints a summary table.

    python3 examples/dask_compress.py --format dxt5 --output out/ images/
    python3 examples/dask_compress.py --format bc7 --level 4 --output out/ images/
    python3 examples/dask_compress.py --scheduler tcp://scheduler:8786 --output out/ a.png b.png

Without --scheduler a local cluster of worker processes is started. Every
worker needs the texcodec package (and Pillow for --reader pillow) importable;
a task on a worker without it fails naming that worker. Paths are made
absolute here, on the client, before they are sent: with a scheduler of
your own the workers must see the images and the output folder under the
same absolute paths (one machine, or a shared file system mounted alike).
Each output is written to a temporary file beside its final name and renamed
into place, so a reader never sees half a file and a failed task leaves none.

The files are those mrbpack writes with the same options: the same mip chain
code, the same compression and the same file writers. Pillow decodes 8-bit
PNGs to the same RGBA values as mrbpack's reader; for other files --reader
freeimage reads them exactly as mrbpack does.
"""

import argparse
import math
import os
import socket
import sys
import tempfile
import time
from pathlib import Path

IMAGE_SUFFIXES = {".png", ".tga", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".gif", ".webp"}

# The channels a format stores, for the PSNR: the channel-moving DXT5 forms
# decode with opaque alpha, the one- and two-channel forms keep red (and
# green) only.
STORED_CHANNELS = {
    "dxt1": [0, 1, 2],
    "dxt3": [0, 1, 2, 3],
    "dxt5": [0, 1, 2, 3],
    "single-channel": [0],
    "two-channel-green-first": [0, 1],
    "two-channel-red-first": [0, 1],
    "dxt5-two-channel": [0, 1],
    "bc7": [0, 1, 2, 3],
}


def stored_channels(format_name):
    return STORED_CHANNELS.get(format_name, [0, 1, 2])


def psnr(original, decoded, channels):
    import numpy

    difference = original[..., channels].astype(numpy.float64) - decoded[..., channels]
    mse = float(numpy.mean(difference * difference))
    return math.inf if mse == 0 else 10.0 * math.log10(255.0 * 255.0 / mse)


def load_pixels(path, reader):
    import numpy
    import texcodec

    if reader == "freeimage":
        return texcodec.read_image(path)
    from PIL import Image

    with Image.open(path) as image:
        return numpy.ascontiguousarray(numpy.asarray(image.convert("RGBA")))


def write_atomically(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".", suffix=".part")
    try:
        # mkstemp makes the file private; the result gets a plain file's mode.
        mask = os.umask(0o022)
        os.umask(mask)
        os.fchmod(handle, 0o666 & ~mask)
        with os.fdopen(handle, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def this_worker():
    """The Dask worker running the task, as its name, address and host."""
    try:
        from dask.distributed import get_worker

        worker = get_worker()
        return "worker %r at %s (host %s)" % (worker.name, worker.address, socket.gethostname())
    except (ImportError, ValueError):
        return "host %s" % socket.gethostname()


def compress_image(source, target, format_name, container, levels, search, threads, reader, level=0):
    """One task: read, build the mip chain, compress every level, write."""
    try:
        import texcodec
    except ImportError as error:
        raise RuntimeError("%s cannot import texcodec (%s): install the package there or put it on that "
                           "worker's PYTHONPATH" % (this_worker(), error)) from None

    started = time.perf_counter()
    pixels = load_pixels(source, reader)
    height, width = pixels.shape[:2]
    chain = texcodec.build_mipmaps(pixels, levels)
    blocks = [texcodec.compress(mip, format_name, search=search, threads=threads, level=level) for mip in chain]
    if container == "murb":
        data = texcodec.murb_bytes(blocks, width, height)
    else:
        data = texcodec.dds_bytes(blocks, width, height, format_name)
    write_atomically(target, data)
    decoded = texcodec.decompress(blocks[0], width, height, format_name)
    return {
        "image": os.path.basename(source),
        "format": format_name,
        "megapixels": width * height / 1e6,
        "psnr": psnr(pixels, decoded, stored_channels(format_name)),
        "seconds": time.perf_counter() - started,
    }


def list_images(inputs):
    """The images to pack, as absolute paths: the workers may run in another
    folder than this program, so a relative path would mean something else
    there. Links are kept as named (an output is named after the link)."""
    images = []
    for name in inputs:
        path = Path(os.path.abspath(name))
        if path.is_dir():
            images += sorted(p for p in path.iterdir() if p.suffix.lower() in IMAGE_SUFFIXES and p.is_file())
        elif path.is_file():
            images.append(path)
        else:
            raise SystemExit("dask_compress: no such image or folder: %s" % name)
    if not images:
        raise SystemExit("dask_compress: no images found")
    stems = [p.stem for p in images]
    clashes = sorted({s for s in stems if stems.count(s) > 1})
    if clashes:
        raise SystemExit("dask_compress: several inputs would write %s" % ", ".join(clashes))
    return images


def print_table(rows, out=sys.stdout):
    header = ("image", "format", "megapixels", "PSNR (dB)", "seconds")
    cells = [header] + [
        (r["image"], r["format"], "%.3f" % r["megapixels"], "%.2f" % r["psnr"], "%.2f" % r["seconds"]) for r in rows
    ]
    widths = [max(len(row[i]) for row in cells) for i in range(len(header))]
    for n, row in enumerate(cells):
        out.write("  ".join(c.ljust(w) if i < 2 else c.rjust(w) for i, (c, w) in enumerate(zip(row, widths))) + "\n")
        if n == 0:
            out.write("  ".join("-" * w for w in widths) + "\n")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("inputs", nargs="+", help="image files or folders of images")
    parser.add_argument("--output", "-o", required=True, help="folder for the output files (created if missing)")
    parser.add_argument("--format", default="dxt1", help="block format as mrbpack names it (default dxt1)")
    parser.add_argument("--container", choices=("dds", "murb"), default="dds",
                        help="DDS files (default) or MURB containers (dxt1 only)")
    parser.add_argument("--levels", type=int, default=None, help="mip levels to store (default: all, down to 1x1)")
    parser.add_argument("--search", choices=("one-at-a-time", "four-wide"), default=None,
                        help="endpoint search form (default: the library's)")
    parser.add_argument("--level", type=int, choices=range(5), default=0, metavar="0-4",
                        help="search level, as mrbpack's --level: 0 each format's default (default), "
                             "1 the fastest to 4 the best")
    parser.add_argument("--threads", type=int, default=1, help="library threads per task (default 1)")
    parser.add_argument("--scheduler", default=None,
                        help="address of a running Dask scheduler (default: start a local cluster)")
    parser.add_argument("--workers", type=int, default=None,
                        help="worker processes of the local cluster (default: the usable processors divided "
                             "by --threads, so that every library thread has one, and no more than the images); "
                             "ignored with --scheduler")
    parser.add_argument("--reader", choices=("pillow", "freeimage"), default="pillow",
                        help="image decoder: Pillow (default) or mrbpack's FreeImage reader")
    args = parser.parse_args(argv)
    import texcodec

    try:
        args.format = texcodec.format_name(args.format)
    except ValueError as error:
        parser.error(str(error))
    if args.container == "murb" and args.format != "dxt1":
        parser.error("a MURB container holds only dxt1")
    if args.threads < 1:
        parser.error("--threads must be 1 or more")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be 1 or more")
    return args


def usable_processors():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def default_workers(threads, images):
    """Worker processes for a local cluster: each runs one task at a time
    with up to threads library threads, so the processors are shared out
    by threads; more workers than images would only idle."""
    return max(1, min(images, usable_processors() // threads))


def main(argv=None):
    args = parse_arguments(argv)
    images = list_images(args.inputs)
    output = os.path.abspath(args.output)
    os.makedirs(output, exist_ok=True)
    suffix = ".mrb" if args.container == "murb" else ".dds"

    from dask.distributed import Client, LocalCluster, as_completed

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        workers = args.workers if args.workers is not None else default_workers(args.threads, len(images))
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        futures = {
            client.submit(
                compress_image, str(image), os.path.join(output, image.stem + suffix), args.format,
                args.container, args.levels, args.search, args.threads, args.reader, args.level, pure=False,
            ): image
            for image in images
        }
        rows, failures = [], []
        for done, future in enumerate(as_completed(futures), 1):
            image = futures[future]
            try:
                row = future.result()
            except Exception as error:  # one bad image does not stop the batch
                failures.append((image, error))
                print("[%d/%d] %s failed: %s" % (done, len(futures), image.name, error), file=sys.stderr, flush=True)
                continue
            rows.append(row)
            print("[%d/%d] %s (%.2f s)" % (done, len(futures), image.name, row["seconds"]), file=sys.stderr, flush=True)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    rows.sort(key=lambda r: r["image"])
    print_table(rows)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
