#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark programs built in the given build
# folder (default build-bench; extra arguments go to each, e.g.
# --benchmark_filter=Srt), then the review page in Chromium and WebKitGTK, then the program's own
# window after a check (in the sandbox), then the local service
# beside a Go net/http server (in the sandbox; installs golang-go if missing).
# Set BENCH_SKIP_SERVICE=1 to leave the service benchmark out.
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

here="$(cd "$(dirname "$0")" && pwd)"
echo "== page_resultproc (5,000 captions reviewed in Chromium and WebKitGTK)"
node "$here/page_resultproc.mjs" 5000 3

echo "== page_live_webkit (reviewing while an online check of 5,000 captions runs, WebKitGTK)"
xvfb-run -a -s '-screen 0 1400x1000x24' /usr/bin/python3 "$here/page_live_webkit.py" 5000 750 3 2>/dev/null || echo "page_live_webkit: no measure"

if [ -x "$build/zarvo2" ]; then
  echo "== window_check_end (the program's window after an offline check of 5,000 captions)"
  "$here/../tools/sandbox/run-sandboxed.sh" /usr/bin/python3 "$here/window_check_end.py" "$build/zarvo2" 5000 3 |
    grep -v '^ok \|^     file dialog' || echo "window_check_end: no measure"
fi

if [ "${BENCH_SKIP_SERVICE:-0}" != 1 ] && [ -x "$build/zarvo2" ]; then
  echo "== service (zarvo2 beside Go net/http)"
  bash "$here/service_bench.sh" "$build/zarvo2"
fi
