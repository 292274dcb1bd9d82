#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/) and runs each for
# SECONDS (default 60) on its seed corpus, tests/fuzz/corpus/<target>/. New
# inputs go to build-fuzz/corpus/<target>/, the seeds stay as committed.
# A crash, sanitizer report, failed check, leak, timeout (10 s an input) or
# excessive allocation fails the script, with the input that caused it
# printed as a hex dump and in base64 (decode with `base64 -d`).
#   FUZZ_JOBS=N          run N processes a target (default 1)
#   FUZZ_TARGETS="a b"   only these targets
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
fuzz_jobs="${FUZZ_JOBS:-1}"
build="$root/build-fuzz"
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
read -r -a targets <<<"${FUZZ_TARGETS:-convert_fuzz decode_fuzz texdump_fuzz mip_chain_fuzz}"

TEXCODEC_WITH_CLANG=1 "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTEXCODEC_WERROR=ON \
  -DTEXCODEC_BUILD_FUZZ=ON -DTEXCODEC_BUILD_TOOLS=ON -DTEXCODEC_BUILD_TESTS=OFF -DTEXCODEC_BUILD_BENCH=OFF \
  -DTEXCODEC_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}"
# The texdump target writes its input file here; a RAM disk spares the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

failed=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  logs="$build/logs/$target"
  rm -rf "$findings" "$logs"
  mkdir -p "$work" "$findings" "$logs"
  extra=()
  # Levels may share chunks, so work grows with the square of the file
  # size; 2 KiB files keep every input well inside the timeout.
  if [ "$target" = texdump_fuzz ]; then extra+=(-max_len=2048); fi
  if [ "$fuzz_jobs" -gt 1 ]; then extra+=(-jobs="$fuzz_jobs" -workers="$fuzz_jobs"); fi
  echo "=== $target: ${seconds}s, $fuzz_jobs process(es)"
  status=0
  # -close_fd_mask=1 silences texdump's report; libFuzzer reports on stderr.
  (cd "$logs" && "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" \
      "$work" "$root/tests/fuzz/corpus/$target" >"$logs/run.log" 2>&1) || status=$?
  # With several processes libFuzzer copies each one's log into its own output.
  grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|stat::number_of_executed_units|stat::peak_rss_mb" "$logs/run.log" || true
  awk '/stat::number_of_executed_units/ { total += $2 } END { printf "executions in all: %d\n", total }' \
    "$logs/run.log"
  shopt -s nullglob
  found=("$findings"/*)
  shopt -u nullglob
  if [ "$status" -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
    failed+=("$target")
    echo "--- $target FAILED (status $status); the report:"
    grep -E -B2 -A30 "ERROR:|runtime error:|_fuzz: |SUMMARY:" "$logs/run.log" | head -120 || tail -60 "$logs/run.log"
    for f in "${found[@]}"; do
      echo "--- reproducer $f ($(stat -c %s "$f") bytes), hex:"
      od -A x -t x1z -v "$f" | head -200
      echo "--- base64:"
      base64 -w 76 "$f"
      echo "--- rerun: $build/tests/fuzz/$target <file>"
    done
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: no findings"
