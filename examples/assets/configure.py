#!/usr/bin/python3
"""Writes build.ninja beside this script: one build statement per PNG image
of a folder, packed into a DDS texture by mrbpack, as the Makefile here does
for make.

    /usr/bin/python3 examples/assets/configure.py --mrbpack build/mrbpack
    ninja -C examples/assets
    /usr/bin/python3 examples/assets/configure.py --format bc7 --level 4 --out bc7

--format and --level (mrbpack's, level 0 to 4) apply to every texture, as
FORMAT and LEVEL on make's command line do; without --format each texture
keeps its own format below.

Every texture depends on its image and on the mrbpack program itself, so a
new mrbpack rebuilds them all; ninja also rebuilds a texture whose command
line changed. build.ninja depends on the image folder and on this script:
adding or removing an image makes ninja run this script again (with the
same options) before it builds.
"""

import argparse
import os
import shlex
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# One texture's own format; every other texture is dxt1 (the Makefile gives
# the same).
FORMATS = {"horse-alpha": "dxt5"}
DEFAULT_FORMAT = "dxt1"


def ninja_path(path):
    """A path as a build statement names it: $, space and colon escaped."""
    return path.replace("$", "$$").replace(" ", "$ ").replace(":", "$:")


def ninja_value(text):
    """Text for a variable or a command: only $ is special."""
    return text.replace("$", "$$")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--images", default=os.path.join(HERE, "..", "..", "tests", "data"),
                        help="folder of PNG images (default: the checkout's tests/data)")
    parser.add_argument("--out", default="out", help="folder for the textures, beside build.ninja (default: out)")
    parser.add_argument("--mrbpack", default=None, help="the mrbpack program (default: the one on PATH)")
    parser.add_argument("--flags", default="", help="further mrbpack options for every texture, e.g. '-j 1'")
    parser.add_argument("--format", default=None, help="block format of every texture (default: each its own)")
    parser.add_argument("--level", type=int, choices=range(5), default=0, metavar="0-4",
                        help="mrbpack's --level for every texture (default 0)")
    args = parser.parse_args(argv)
    mrbpack = args.mrbpack if args.mrbpack is not None else shutil.which("mrbpack")
    if mrbpack is None or not os.access(mrbpack, os.X_OK) or os.path.isdir(mrbpack):
        parser.error("no mrbpack program %s: give --mrbpack PATH or put it on PATH"
                     % ("at " + args.mrbpack if args.mrbpack else "on PATH"))
    if not os.path.isdir(args.images):
        parser.error("no image folder %s" % args.images)
    args.mrbpack = os.path.abspath(mrbpack)
    args.images = os.path.abspath(args.images)
    return args


def build_file(args):
    images = sorted(name for name in os.listdir(args.images) if name.endswith(".png"))
    relative = os.path.relpath(args.images, HERE)
    configure = [sys.executable, os.path.abspath(__file__), "--images", args.images, "--out", args.out,
                 "--mrbpack", args.mrbpack, "--flags", args.flags, "--level", str(args.level)]
    if args.format is not None:
        configure += ["--format", args.format]
    lines = [
        "# Written by configure.py from the images of %s; edit that script, not this file." % relative,
        "",
        "mrbpack = %s" % ninja_value(args.mrbpack),
        "flags = %s" % ninja_value(args.flags),
        "level = %d" % args.level,
        "",
        "rule mrbpack",
        "  command = $mrbpack $flags --format $format --level $level $in $out",
        "  description = mrbpack $out",
        "",
        "rule configure",
        "  command = %s" % ninja_value(" ".join(shlex.quote(word) for word in configure)),
        "  description = configure.py: build.ninja from %s" % ninja_value(relative),
        "  generator = 1",
        "",
        "build build.ninja: configure | %s %s" % (ninja_path(os.path.abspath(__file__)), ninja_path(args.images)),
        "",
    ]
    textures = []
    for name in images:
        stem = name[: -len(".png")]
        texture = ninja_path(os.path.join(args.out, stem + ".dds"))
        textures.append(texture)
        lines.append("build %s: mrbpack %s | $mrbpack" % (texture, ninja_path(os.path.join(relative, name))))
        format_name = args.format if args.format is not None else FORMATS.get(stem, DEFAULT_FORMAT)
        lines.append("  format = %s" % ninja_value(format_name))
    lines += ["", "default %s" % " ".join(textures) if textures else "default build.ninja", ""]
    return "\n".join(lines)


def main(argv=None):
    args = parse_arguments(argv)
    text = build_file(args)
    target = os.path.join(HERE, "build.ninja")
    temporary = target + ".tmp"
    with open(temporary, "w") as out:
        out.write(text)
    os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
