#!/usr/bin/env bash
# Runs every benchmark built in the given build folder (default build-bench).
# Extra arguments go to each benchmark, e.g. --benchmark_filter=Srt.
set -euo pipefail
build="${1:-build-bench}"
shift || true
found=0
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  found=1
  echo "== $(basename "$exe")"
  "$exe" --benchmark_counters_tabular=true "$@"
done
if [ "$found" = 0 ]; then
  echo "no benchmarks in $build/bench (configure with -DZARVO_BENCH=ON)" >&2
  exit 1
fi
