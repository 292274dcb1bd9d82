#!/usr/bin/env python3
"""Renders docs/mip_chains.png: for a photograph and a normal map, the mip
chain made the old way (the 2x2 box on the stored sRGB numbers; normals
averaged and left short) beside the chain made the new way (Kaiser filter in
linear light for the photograph; vectors filtered and renormalised for the
normal map), and a plot of each chain's mean brightness per level against a
float reference (the box in linear light, in double precision, never
rounded).

    PYTHONPATH=build/python /usr/bin/python3 docs/mip_chains.py [PHOTO.png NORMALS.png [OUT.png]]

Needs Debian's python3-pil, python3-matplotlib and python3-numpy, and the
texcodec module of a build (cmake -DTEXCODEC_BUILD_PYTHON=ON). By default the
photograph is ../shared/images/coffee.png (or tests/data/coffee.png) and the
normal map one made here from a bumpy height field (any normal map PNG can be
given instead, ../shared/images/normal-brick.png for one).
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402
from PIL import Image  # noqa: E402

import texcodec  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]
FIRST_SHOWN, LEVELS_SHOWN = 2, 6  # levels 2 to 7: where the chains part
TILE = 110  # pixels on screen for every level


def first_existing(*paths):  # the first of paths that is a file
    for path in paths:
        if path.is_file():
            return path
    return None


def srgb_to_linear(c):
    c = numpy.asarray(c, numpy.float64)
    return numpy.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def height_field_normals(size=256):
    """A normal map of bumps and grooves, for when no normal map is at hand."""
    y, x = numpy.mgrid[0:size, 0:size] / size
    height = 0.03 * numpy.sin(x * 31) * numpy.sin(y * 25) + 0.006 * numpy.sin((x + 2 * y) * 90)
    dy, dx = numpy.gradient(height * size)
    n = numpy.dstack([-dx, -dy, numpy.ones_like(dx)])
    n /= numpy.linalg.norm(n, axis=2, keepdims=True)
    rgba = numpy.empty((size, size, 4), numpy.uint8)
    rgba[..., :3] = numpy.round((n + 1) * 127.5)
    rgba[..., 3] = 255
    return rgba


def box_reference(linear, levels):
    """The chain of a float image by the box in double precision: level by
    level, 2x2 means, an odd last row or column joining the one before."""
    chain = [linear]
    for _ in range(1, levels):
        a = chain[-1]
        h, w = a.shape[:2]
        out = numpy.zeros((max(1, h // 2), max(1, w // 2)) + a.shape[2:])
        for y in range(out.shape[0]):
            rows = slice(0, 1) if h == 1 else slice(2 * y, 2 * y + (3 if h % 2 and y == h // 2 - 1 else 2))
            for x in range(out.shape[1]):
                cols = slice(0, 1) if w == 1 else slice(2 * x, 2 * x + (3 if w % 2 and x == w // 2 - 1 else 2))
                out[y, x] = a[rows, cols].mean(axis=(0, 1))
        chain.append(out)
    return chain


def strip(chain):
    """The levels side by side, each scaled (nearest) to TILE x TILE."""
    tiles = []
    for level in chain[FIRST_SHOWN:FIRST_SHOWN + LEVELS_SHOWN]:
        image = Image.fromarray(level[..., :3]).resize((TILE, TILE), Image.NEAREST)
        tiles.append(numpy.asarray(image))
        tiles.append(numpy.full((TILE, 4, 3), 255, numpy.uint8))
    return numpy.hstack(tiles[:-1])


def mean_linear(chain):
    return [float(srgb_to_linear(level[..., :3] / 255.0).mean()) for level in chain]


def mean_length(chain):
    out = []
    for level in chain:
        n = level[..., :3].astype(numpy.float64) / 127.5 - 1.0
        out.append(float(numpy.linalg.norm(n, axis=2).mean()))
    return out


def main():
    args = [Path(a) for a in sys.argv[1:]]
    shared = ROOT.parent / "shared" / "images"
    photo_path = args[0] if args else first_existing(shared / "coffee.png", ROOT / "tests" / "data" / "coffee.png")
    normals_path = args[1] if len(args) > 1 else None
    out_path = args[2] if len(args) > 2 else ROOT / "docs" / "mip_chains.png"

    photo = texcodec.read_image(photo_path)
    if photo.dtype != numpy.uint8:
        photo = (photo.astype(numpy.float64) / numpy.iinfo(photo.dtype).max * 255 + 0.5).astype(numpy.uint8)
    photo = photo[: min(photo.shape[0], 512), : min(photo.shape[1], 512)]
    normals = texcodec.read_image(normals_path) if normals_path else height_field_normals()
    normals = normals[: min(normals.shape[0], 512), : min(normals.shape[1], 512)]

    old_photo = texcodec.build_mipmaps(photo)
    new_photo = texcodec.build_mipmaps(photo, filter="kaiser", srgb=True)
    old_normals = texcodec.build_mipmaps(normals)
    new_normals = texcodec.build_mipmaps(normals, filter="kaiser", normal=True)
    count = len(old_photo)
    reference = [float(level.mean()) for level in box_reference(srgb_to_linear(photo[..., :3] / 255.0), count)]

    figure = plt.figure(figsize=(12, 9.6), dpi=100)
    grid = figure.add_gridspec(5, 1, height_ratios=[1, 1, 1, 1, 2.1], hspace=0.45)
    shown = slice(FIRST_SHOWN, FIRST_SHOWN + LEVELS_SHOWN)
    rows = [
        (old_photo, "photograph, levels %d-%d, box on the stored sRGB values (before): darker at every level"
         % (FIRST_SHOWN, FIRST_SHOWN + LEVELS_SHOWN - 1)),
        (new_photo, "photograph, Kaiser in linear light (texcodec_assets; mrbpack --filter kaiser --srgb)"),
        (old_normals, "normal map, box on the stored values (before): mean vector length %s"
         % ", ".join("%.3f" % v for v in mean_length(old_normals)[shown])),
        (new_normals, "normal map, Kaiser, renormalised (--filter kaiser --normal): mean vector length %s"
         % ", ".join("%.3f" % v for v in mean_length(new_normals)[shown])),
    ]
    for row, (chain, title) in enumerate(rows):
        axes = figure.add_subplot(grid[row])
        axes.imshow(strip(chain), interpolation="nearest")
        axes.set_title(title, fontsize=9, loc="left")
        axes.axis("off")
    plot = figure.add_subplot(grid[4])
    levels = numpy.arange(count)
    plot.plot(levels, reference, "k--", label="float reference (box in linear light, double precision)")
    plot.plot(levels, mean_linear(old_photo), "o-", color="tab:red", label="box on the stored sRGB values (before)")
    plot.plot(levels, mean_linear(new_photo), "s-", color="tab:blue", label="Kaiser in linear light (new)")
    plot.set_xlabel("mip level (0 = the image)")
    plot.set_ylabel("mean brightness, linear light")
    plot.set_title("%s: mean brightness per level" % photo_path.name, fontsize=10, loc="left")
    plot.grid(alpha=0.3)
    plot.legend(fontsize=9)
    figure.savefig(out_path, bbox_inches="tight")
    print("%s written; mean brightness at the last level: reference %.4f, before %.4f, new %.4f"
          % (out_path, reference[-1], mean_linear(old_photo)[-1], mean_linear(new_photo)[-1]))


if __name__ == "__main__":
    main()
