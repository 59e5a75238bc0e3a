#!/usr/bin/env bash
# Runs a command (by default the release program build/zarvo2) cut off from the
# network, against the substitute speller:
#
#   tools/sandbox/run-sandboxed.sh [--show] [command [args...]]
#
# Inside private network, mount and PID namespaces the loopback device is the only
# network; an own hosts file points the speller's host names at it, and the
# substitute speller (tools/fakespeller/fakespeller.py) answers there over TLS on
# port 443 with a certificate from a throwaway certificate authority, which is
# added to a bind-mounted copy of the system CA bundle. The command runs under
# Xvfb (or, with --show, on the caller's X display) with a temporary HOME and
# XDG_CONFIG_HOME; URL and folder openers are stubbed, so nothing is opened.
#
# The command sees:
#   ZARVO_SANDBOX            the sandbox folder (removed afterwards)
#   ZARVO_FAKESPELLER_PORT   the substitute speller's port (443)
#   ZARVO_FAKESPELLER_CA     the throwaway CA certificate
#   XDG_CONFIG_HOME          so the work folder is $XDG_CONFIG_HOME/Zarvo2/work
# and every call of xdg-open is logged to $ZARVO_SANDBOX/opened.log.
# The exit status is the command's.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
self="$here/tools/sandbox/run-sandboxed.sh"
python=/usr/bin/python3
speller_hosts=(search.naver.com m.search.naver.com www.naver.com)

die() {
  echo "run-sandboxed: $*" >&2
  exit 2
}

# ---- outside: enter the namespaces -------------------------------------------
if [ -z "${ZARVO_SANDBOX_INNER:-}" ]; then
  # A PID namespace of its own: when the sandbox ends, every process left in it
  # (the web view's helpers included) ends with it, so its folder can go.
  ns=(--net --mount --pid --fork --mount-proc)
  # An unprivileged user gets root inside an own user namespace, which is what
  # the bind mounts and the port 443 listener need.
  if [ "$(id -u)" -ne 0 ]; then ns+=(--map-root-user); fi
  if ! err="$(unshare "${ns[@]}" true 2>&1)"; then
    die "cannot create the namespaces (unshare ${ns[*]}): $err"
  fi
  box="$(mktemp -d "${TMPDIR:-/tmp}/zarvo-sandbox.XXXXXX")"
  trap 'rm -rf "$box"' EXIT
  set +e
  ZARVO_SANDBOX_INNER="$box" unshare "${ns[@]}" -- bash "$self" "$@"
  status=$?
  exit "$status"
fi

# ---- inside -------------------------------------------------------------------
show=0
if [ "${1:-}" = "--show" ]; then
  show=1
  shift
fi
if [ "$#" -eq 0 ]; then set -- "$here/build/zarvo2"; fi

for tool in ip openssl mount "$python"; do
  command -v "$tool" >/dev/null || die "missing $tool (scripts/install-deps.sh installs it)"
done
[ -f "$here/tools/fakespeller/fakespeller.py" ] || die "missing tools/fakespeller/fakespeller.py"

# Mounts made here must not leak back to the host.
mount --make-rprivate /
ip link set lo up

box="$ZARVO_SANDBOX_INNER"  # made and removed by the outside
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$box/home" "$box/config" "$box/cache" "$box/data" "$box/run" "$box/bin" "$box/tls"
chmod 700 "$box/run"

# Throwaway certificate authority and a server certificate for the speller's names.
(
  cd "$box/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 \
    -subj "/CN=Zarvo2 sandbox CA" -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 \
    -subj "/CN=${speller_hosts[0]}" -keyout server.key -out server.csr 2>/dev/null
  san="$(printf 'DNS:%s,' "${speller_hosts[@]}")"
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
    "${san%,}" >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -sha256 -extfile server.ext -out server.pem 2>/dev/null
) || die "cannot make the test certificates"

# The speller's names resolve to loopback.
{
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  echo "127.0.0.1 ${speller_hosts[*]}"
} >"$box/hosts"
mount --bind "$box/hosts" /etc/hosts

# libcurl reads the bundle it was built with; trust the throwaway CA there.
bundle="$(curl-config --ca 2>/dev/null || true)"
[ -n "$bundle" ] && [ -f "$bundle" ] || bundle=/etc/ssl/certs/ca-certificates.crt
[ -f "$bundle" ] || die "no CA bundle at $bundle"
cat "$bundle" "$box/tls/ca.pem" >"$box/ca-bundle.crt"
mount --bind "$box/ca-bundle.crt" "$bundle"

# Openers: record the call, open nothing.
cat >"$box/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$*" >>"$box/opened.log"
exit 0
EOF
chmod 755 "$box/bin/xdg-open"

# The substitute speller on 127.0.0.1:443.
"$python" "$here/tools/fakespeller/fakespeller.py" --bind 127.0.0.1 --port 443 \
  --tls-cert "$box/tls/server.pem" --tls-key "$box/tls/server.key" \
  >"$box/fakespeller.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  if (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null; then break; fi
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$box/fakespeller.log" >&2; die "the substitute speller did not start"; }
  sleep 0.1
done

# A display of our own, on a free number.
if [ "$show" -eq 0 ]; then
  command -v Xvfb >/dev/null || die "missing Xvfb"
  Xvfb -displayfd 5 -screen 0 1400x1000x24 -nolisten tcp 5>"$box/display" >"$box/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$box/display" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$box/xvfb.log" >&2; die "Xvfb did not start"; }
    sleep 0.1
  done
  [ -s "$box/display" ] || die "Xvfb chose no display"
  export DISPLAY=":$(tr -d '[:space:]' <"$box/display")"
  unset XAUTHORITY
else
  [ -n "${DISPLAY:-}" ] || die "--show needs a DISPLAY"
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
fi
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

export HOME="$box/home" XDG_CONFIG_HOME="$box/config" XDG_CACHE_HOME="$box/cache"
export XDG_DATA_HOME="$box/data" XDG_RUNTIME_DIR="$box/run"
export PATH="$box/bin:$PATH" BROWSER=true GDK_BACKEND=x11 NO_AT_BRIDGE=1
export ZARVO_SANDBOX="$box" ZARVO_FAKESPELLER_PORT=443 ZARVO_FAKESPELLER_CA="$box/tls/ca.pem"

runner=()
if command -v dbus-run-session >/dev/null; then runner=(dbus-run-session --); fi
set +e
"${runner[@]}" "$@"
status=$?
set -e
exit "$status"
