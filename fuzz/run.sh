#!/usr/bin/env bash
# Runs every harness built in <build dir>/fuzz for a bounded time each, one
# after the other, and prints how many inputs each ran.
#   fuzz/run.sh <build dir> [seconds per harness]
# New inputs go to <build dir>/fuzz/corpus/<name>; the checked-in seeds and,
# when present, the real caption files in ../shared/samples seed each run. A
# finding stops the script with libFuzzer's report and a crash-* file in the
# build folder.
set -euo pipefail
build="$1"
seconds="${2:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
samples="$here/../../shared/samples"

# Real files that seed each harness (folders under the samples).
declare -A extra=(
  [srt_reader]="corpus/srt srt-tools"
  [smi_reader]="corpus/smi srt-tools"
  [premiere_reader]="corpus/app xmeml-exports"
  [finalcut_reader]="corpus/fcp fcpxml-exports xml-real"
  [xml_round_trip]="corpus/fcp corpus/app fcpxml-exports xmeml-exports xml-real"
  [smi_paths]="corpus/smi srt-tools"
)
# Harnesses that read the same documents as another share its seeds and
# dictionary too.
declare -A alike=(
  [smi_paths]="smi_reader"
)

summary=""
for exe in "$build"/fuzz/*_fuzz; do
  name="$(basename "$exe" _fuzz)"
  corpus="$build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  dirs=("$corpus")
  [ -d "$here/seeds/$name" ] && dirs+=("$here/seeds/$name")
  like="${alike[$name]:-$name}"
  [ "$like" != "$name" ] && [ -d "$here/seeds/$like" ] && dirs+=("$here/seeds/$like")
  for d in ${extra[$name]:-}; do
    [ -d "$samples/$d" ] && dirs+=("$samples/$d")
  done
  args=(-max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="$build/fuzz/$name-")
  [ -f "$here/dict/$like.dict" ] && args+=(-dict="$here/dict/$like.dict")
  echo "== $name: ${seconds}s"
  log="$build/fuzz/$name.log"
  if ! ASAN_OPTIONS=detect_leaks=1 "$exe" "${args[@]}" "${dirs[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $name found a fault (log: $log)" >&2
    exit 1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  summary+="$(printf '%-18s %12s runs in %ss\n' "$name" "${runs:-?}" "$seconds")"$'\n'
done
printf '%s' "$summary"
