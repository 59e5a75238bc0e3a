#!/usr/bin/env bash
# Throughput and p99 latency of the local service, beside a minimal Go net/http
# server doing the same work, measured in the same run:
#
#   bench/service_bench.sh [path/to/zarvo2]     (default build/zarvo2)
#
# Both servers run inside tools/sandbox/run-sandboxed.sh, so the upload's access
# key comes from the substitute speller for both. Measured: GET /getVer and a
# 100 KB multipart POST /uploadXML (a work type that starts no job), each with
# BENCH_CONNS concurrent keep-alive connections (default 8) for BENCH_SECONDS
# (default 10). Installs Debian's golang-go when `go` is missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${1:-}" != "--inside" ]; then
  program="$(realpath "${1:-$here/build/zarvo2}")"
  [ -x "$program" ] || { echo "service_bench: no program at $program (make build)" >&2; exit 2; }
  if ! command -v go >/dev/null; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends golang-go
  fi
  bin="$(mktemp -d "${TMPDIR:-/tmp}/zarvo-bench.XXXXXX")"
  trap 'rm -rf "$bin"' EXIT
  export GOCACHE="$bin/gocache" GOPATH="$bin/gopath" GO111MODULE=off GOFLAGS=
  go build -o "$bin/load" "$here/bench/service_bench_load.go"
  go build -o "$bin/peer" "$here/bench/service_bench_peer.go"
  "$here/tools/sandbox/run-sandboxed.sh" bash "$here/bench/service_bench.sh" --inside "$program" "$bin"
  exit $?
fi

# ---- inside the sandbox -------------------------------------------------------
program="$2"
bin="$3"
conns="${BENCH_CONNS:-8}"
secs="${BENCH_SECONDS:-10}"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT

# The program's port: the one TCP port its process listens on.
"$program" >"$ZARVO_SANDBOX/zarvo2.log" 2>&1 &
zpid=$!
pids+=("$zpid")
zport=""
for _ in $(seq 300); do
  zport="$(ss -Hltnp 2>/dev/null | awk -v p="pid=$zpid," 'index($0, p) { n = split($4, a, ":"); print a[n]; exit }')"
  if [ -n "$zport" ] && curl -fsS -o /dev/null "http://127.0.0.1:$zport/getVer"; then break; fi
  zport=""
  sleep 0.2
done
[ -n "$zport" ] || { cat "$ZARVO_SANDBOX/zarvo2.log" >&2; echo "service_bench: zarvo2 did not serve" >&2; exit 1; }

mkdir -p "$ZARVO_SANDBOX/peer-work"
coproc PEER { exec "$bin/peer" -work "$ZARVO_SANDBOX/peer-work" \
  -key-url "https://search.naver.com/search.naver?where=nexearch&query=x"; }
pids+=("$PEER_PID")
read -r peeraddr <&"${PEER[0]}"

run() {  # name url [upload bytes]
  local extra=()
  [ -n "${3:-}" ] && extra=(-upload "$3")
  local out
  out="$("$bin/load" -url "$2" -c "$conns" -d "${secs}s" "${extra[@]}")"
  printf '%-34s %s\n' "$1" "$(/usr/bin/python3 -c 'import json,sys; r=json.loads(sys.argv[1]); print("%9.0f req/s   p50 %7.2f ms   p99 %7.2f ms   errors %d" % (r["rps"], r["p50_ms"], r["p99_ms"], r["errors"]))' "$out")"
}

echo "loopback, $conns connections, ${secs}s each"
run "zarvo2   GET /getVer" "http://127.0.0.1:$zport/getVer"
run "Go peer  GET /getVer" "http://$peeraddr/getVer"
run "zarvo2   POST /uploadXML 100 KB" "http://127.0.0.1:$zport/uploadXML" 102400
run "Go peer  POST /uploadXML 100 KB" "http://$peeraddr/uploadXML" 102400
curl -fsS -o /dev/null "http://127.0.0.1:$zport/shutdown" || true
