#!/usr/bin/python3
"""The default compression path of this checkout against that of an earlier
commit, on the same images, rounds alternating between the two programs.

    /usr/bin/python3 bench/against_commit.py COMMIT [--rounds N] [--filter REGEX] [--jobs N]
                                             [--earlier-program PATH]

Builds COMMIT's texcodec_bench in a temporary worktree (RelWithDebInfo, the
same images folder), and uses build/bench/texcodec_bench of this checkout as
it stands (build it first). A benchmark run holds one form of the search, so
a speed-up that also reaches the one-at-a-time form shrinks the ratio inside
one run; this measures the default path against the code as it was. The
default rows are BM_Compress<Format>/FourWide/<image> here and
BM_Compress<Format>/<image> in commits from before the search forms had rows
of their own; reference rows (OneAtATime, Squish) are left out.

--jobs caps the build's parallel jobs (6 by default, for a shared machine);
--earlier-program takes a texcodec_bench already built from COMMIT instead.

Prints each benchmark's fastest speed on both sides and, per format, the
speed over all images together (pixels over time, as the README's table).
"""

import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
UNIT = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}


def build_commit(commit, folder, images, jobs):
    subprocess.run(["git", "-C", str(ROOT), "worktree", "add", "--detach", str(folder), commit],
                   check=True, stdout=subprocess.DEVNULL)
    build = folder / "build"
    options = ["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTEXCODEC_BUILD_BENCH=ON", "-DTEXCODEC_BUILD_TESTS=OFF",
               "-DTEXCODEC_BUILD_PYTHON=OFF", "-DTEXCODEC_BUILD_EXAMPLES=OFF",
               # Older trees named the folder option differently; each ignores the other.
               f"-DTEXCODEC_IMAGES_DIR={images}", f"-DTEXCODEC_BENCH_IMAGES_DIR={images}"]
    subprocess.run(["cmake", "-S", str(folder), "-B", str(build), *options], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j", str(jobs), "--target", "texcodec_bench"],
                   check=True, stdout=subprocess.DEVNULL)
    return build / "bench" / "texcodec_bench"


def default_row(name):
    """The row's name without the form, or None for a reference row."""
    parts = name.split("/")
    if len(parts) == 3:
        return None if parts[1] != "FourWide" else parts[0] + "/" + parts[2]
    return name if len(parts) == 2 else None


def run(program, pattern, out):
    subprocess.run([str(program), f"--benchmark_filter={pattern}", "--benchmark_min_time=0.5",
                    f"--benchmark_out={out}", "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = {}
    for entry in json.loads(Path(out).read_text())["benchmarks"]:
        name = default_row(entry["name"])
        if name is not None:
            seconds = entry["cpu_time"] * UNIT[entry["time_unit"]]  # what items_per_second divides by
            rows[name] = (entry["items_per_second"], seconds)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("commit")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--filter", default="BM_Compress(Dxt1|Dxt5|SingleChannel|TwoChannelGreenFirst|"
                                            "TwoChannelRedFirst)/")
    parser.add_argument("--images", default=str(ROOT.parent / "shared" / "images"))
    # A shared machine runs several builds at once.
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 2))
    # A texcodec_bench already built from COMMIT, to measure again without a build.
    parser.add_argument("--earlier-program")
    args = parser.parse_args()
    current = ROOT / "build" / "bench" / "texcodec_bench"
    if not current.exists():
        sys.exit(f"against_commit: build {current} first (scripts/test.sh builds it)")
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch) / "earlier"
        try:
            if args.earlier_program:
                earlier = Path(args.earlier_program)
            else:
                earlier = build_commit(args.commit, folder, args.images, args.jobs)
            best = collections.defaultdict(dict)
            for round_ in range(args.rounds):
                # The order alternates, so that neither side always runs first.
                sides = [("earlier", earlier), ("current", current)]
                for side, program in sides if round_ % 2 == 0 else reversed(sides):
                    rows = run(program, args.filter, Path(scratch) / f"{side}.json")
                    for name, value in rows.items():
                        if name not in best[side] or value[0] > best[side][name][0]:
                            best[side][name] = value
        finally:
            if not args.earlier_program:
                subprocess.run(["git", "-C", str(ROOT), "worktree", "remove", "--force", str(folder)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    totals = collections.defaultdict(lambda: {"earlier": [0.0, 0.0], "current": [0.0, 0.0]})
    print(f"{'benchmark':48} {'earlier MP/s':>12} {'current MP/s':>12} {'ratio':>7}")
    for name in sorted(set(best["earlier"]) & set(best["current"])):
        before, after = best["earlier"][name], best["current"][name]
        print(f"{name:48} {before[0] / 1e6:12.2f} {after[0] / 1e6:12.2f} {after[0] / before[0]:6.2f}x")
        for side, value in (("earlier", before), ("current", after)):
            totals[name.split("/")[0]][side][0] += value[0] * value[1]
            totals[name.split("/")[0]][side][1] += value[1]
    print()
    for family, sides in sorted(totals.items()):
        before = sides["earlier"][0] / sides["earlier"][1]
        after = sides["current"][0] / sides["current"][1]
        print(f"{family + ', all images':48} {before / 1e6:12.2f} {after / 1e6:12.2f} {after / before:6.2f}x")


if __name__ == "__main__":
    main()
