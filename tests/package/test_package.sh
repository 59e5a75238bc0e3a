#!/usr/bin/env bash
# Installs the Debian package into a throwaway copy of this system and checks
# it the way a user's desktop meets it:
#
#   tests/package/test_package.sh path/to/zarvo2_<version>_<arch>.deb
#
# 1. lintian finds no error or warning; the run-time dependencies are declared.
# 2. Inside private mount, network and PID namespaces an overlay over / takes
#    every change (its upper layer is a tmpfs); chrooted there, dpkg installs
#    the package with the dependency checks of the real package database.
# 3. The files lie where the desktop entry and the metadata say; both
#    validators pass.
# 4. The installed program, started as the desktop entry's Exec line says
#    under Xvfb, shows its window with the entry's window class, its icon, and
#    answers /getVer; closing the window ends it with status 0.
# 5. dpkg purges the package; then the overlay's upper layer must hold nothing
#    but the user's data folder, dpkg's own records and caches that no longer
#    name the program.
# A screenshot and the window's icon are left beside the package in test/.
set -euo pipefail

app_id=com.tolvane.Zarvo2
version=0.0.0.2
icon_sizes=(16 22 24 32 48 64 128 256 512)
user_home=/home/zarvo-package-test

die() {
  echo "test_package: $*" >&2
  exit 2
}
failures=0
check() {  # check <description> <command...>
  local what="$1"
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

phase="${ZARVO_PACKAGE_TEST_PHASE:-outside}"

# ---- outside: the package as a file, then the namespaces ----------------------
if [ "$phase" = outside ]; then
  [ "$#" -eq 1 ] && [ -f "$1" ] || die "usage: $0 path/to/zarvo2_<version>_<arch>.deb"
  deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  if [ "$(id -u)" -ne 0 ]; then
    # dpkg in the copied root needs real root for its files' owners.
    command -v sudo >/dev/null || die "needs root (or sudo) for dpkg in the copied root"
    exec sudo --preserve-env=PATH bash "$0" "$deb"
  fi
  for tool in lintian dpkg-deb unshare chroot Xvfb desktop-file-validate appstreamcli python3 ip; do
    command -v "$tool" >/dev/null || die "missing $tool (scripts/install-deps.sh installs it)"
  done
  start=$SECONDS

  echo "== lintian"
  # Errors and warnings fail; the few explained exceptions are the package's own
  # overrides (debian/zarvo2.lintian-overrides).
  check "lintian reports no error or warning" lintian --fail-on error,warning --tag-display-limit 0 "$deb"

  echo "== declared dependencies"
  depends="$(dpkg-deb -f "$deb" Depends)"
  echo "Depends: $depends"
  for p in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libexpat1 zlib1g libbrotli1 hunspell-ko fonts-nanum; do
    check "depends on $p" grep -Eq "(^|[ ,|])$p( |,|\$)" <<<"$depends"
  done

  artifacts="$(dirname "$deb")/test"
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  box="$(mktemp -d "${TMPDIR:-/tmp}/zarvo-package.XXXXXX")"
  trap 'rm -rf "$box/tree"; rmdir "$box" 2>/dev/null || true' EXIT

  echo "== the package's tree"
  # The metadata, the desktop entry it names and the icon that names, together.
  dpkg-deb -x "$deb" "$box/tree"
  check "appstreamcli validate-tree --no-net" appstreamcli validate-tree --no-net "$box/tree"
  rm -rf "$box/tree"
  set +e
  ZARVO_PACKAGE_TEST_PHASE=namespace ZARVO_PACKAGE_BOX="$box" ZARVO_PACKAGE_DEB="$deb" \
    ZARVO_PACKAGE_ARTIFACTS="$artifacts" unshare --mount --net --pid --fork -- bash "$0"
  inner=$?
  set -e
  [ "$inner" -eq 0 ] || failures=$((failures + 1))
  echo "== $((SECONDS - start)) s for the package test; screenshot and icon in $artifacts"
  if [ "$failures" -ne 0 ]; then
    echo "test_package: FAILED"
    exit 1
  fi
  echo "test_package: passed"
  exit 0
fi

# ---- namespace: the overlay root ------------------------------------------------
if [ "$phase" = namespace ]; then
  box="$ZARVO_PACKAGE_BOX"
  mount --make-rprivate /
  ip link set lo up
  mount -t tmpfs -o mode=0755 tmpfs "$box"
  mkdir "$box/upper" "$box/work" "$box/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$box/upper,workdir=$box/work" "$box/root"
  root="$box/root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  # /tmp and /run are fresh and not part of what is checked afterwards.
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount -t tmpfs -o mode=0755 tmpfs "$root/run"
  mkdir -p "$root/tmp/package/artifacts" "$root/tmp/package/bin"
  cp "$ZARVO_PACKAGE_DEB" "$root/tmp/package/"
  cp "$0" "$(dirname "$0")/installed_window.py" "$(dirname "$0")/../e2e/harness.py" \
    "$(dirname "$0")/../e2e/window_util.py" "$root/tmp/package/"

  set +e
  ZARVO_PACKAGE_TEST_PHASE=root chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    ZARVO_PACKAGE_TEST_PHASE=root LANG=C.UTF-8 bash /tmp/package/test_package.sh
  status=$?
  set -e
  cp -r "$root/tmp/package/artifacts/." "$ZARVO_PACKAGE_ARTIFACTS/" 2>/dev/null || true

  echo "== what stays after the purge"
  # Every entry of the upper layer is something the install, the run or the
  # purge changed. Allowed: the user's data folder; dpkg's own records; files
  # whose content equals the original; caches rebuilt by triggers, as long as
  # they no longer name the program.
  leftovers="$(
    cd "$box/upper"
    find . -mindepth 1 | sed 's#^\./#/#' | sort | while IFS= read -r path; do
      case "$path" in
        "$user_home" | "$user_home/.config" | "$user_home/.config/Zarvo2" | "$user_home/.config/Zarvo2/"*) continue ;;
        # The desktop platform's own per-user state, which a desktop session
        # already has: the settings cache, the accessibility bus, D-Bus, the
        # graphics driver's shader cache.
        "$user_home/.cache" | "$user_home/.cache/dconf" | "$user_home/.cache/dconf/"* | \
          "$user_home/.cache/mesa_shader_cache" | "$user_home/.cache/mesa_shader_cache/"* | \
          "$user_home/.cache/at-spi" | "$user_home/.cache/at-spi/"* | "$user_home/.dbus" | "$user_home/.dbus/"*) continue ;;
        /var/lib/dpkg/status-old | /var/lib/dpkg/available-old | /var/log/dpkg.log) continue ;;
        # man-db's trigger adds new pages to its index at once but drops the
        # entries of removed ones only in its daily run, for every package.
        /var/cache/man/*) continue ;;
      esac
      upper_file="./$path"
      if [ -d "$upper_file" ] && [ ! -L "$upper_file" ]; then
        # A folder that was there before is only the way to its changed files.
        [ -d "$path" ] || echo "left folder: $path"
        continue
      fi
      if [ -c "$upper_file" ]; then
        echo "removed: $path"
        continue
      fi
      if [ -f "$upper_file" ] && [ -f "$path" ] && cmp -s "$upper_file" "$path"; then continue; fi
      case "$path" in
        /var/lib/dpkg/* | /usr/share/icons/hicolor/icon-theme.cache | /usr/share/applications/mimeinfo.cache | \
          /var/cache/*)
          if grep -aqiE "zarvo2|$app_id" "$upper_file"; then echo "still names the program: $path"; fi
          continue
          ;;
      esac
      echo "left: $path"
    done
  )"
  if [ -n "$leftovers" ]; then
    echo "$leftovers"
    echo "FAIL the purge left files behind"
    status=1
  else
    echo "ok   nothing is left outside the user's data folder"
  fi
  exit "$status"
fi

# ---- root: inside the copied system -------------------------------------------
[ "$phase" = root ] || die "unknown phase $phase"
export DEBIAN_FRONTEND=noninteractive
pkg=/tmp/package
deb="$(ls "$pkg"/zarvo2_*.deb)"
desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml

echo "== install"
dpkg -s zarvo2 >/dev/null 2>&1 && die "zarvo2 is installed on this system already; the test needs it absent"
if ! dpkg -i "$deb"; then
  echo "FAIL dpkg installs the package with its dependencies"
  exit 1
fi
echo "ok   dpkg installs the package with its dependencies"
dpkg -L zarvo2 | sort >"$pkg/files"

echo "== files"
check "desktop entry in $desktop" test -f "$desktop"
check "metadata in $metainfo" test -f "$metainfo"
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
check "Exec=$exec_line is the installed program" test "$(command -v "$exec_line")" = /usr/bin/zarvo2
check "the program's manual page" test -f /usr/share/man/man1/zarvo2.1.gz
check "the manual index lists the program" whatis -w zarvo2
for size in "${icon_sizes[@]}"; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  check "icon $png is ${size}x${size}" python3 - "$png" "$size" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
size = int(sys.argv[2])
sys.exit(0 if head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (size, size) else 1)
PY
done
check "scalable icon" test -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg"
check "the metadata names the desktop entry, icon, program and release" python3 - "$metainfo" "$desktop" "$icon" "$version" <<'PY'
import os, sys
import xml.etree.ElementTree as ET
metainfo, desktop, icon, version = sys.argv[1:]
c = ET.parse(metainfo).getroot()
ok = True
def want(what, got, expected):
    global ok
    if got != expected:
        print("  %s: %r, expected %r" % (what, got, expected))
        ok = False
want("id", c.findtext("id"), os.path.basename(metainfo)[:-len(".metainfo.xml")])
want("launchable", c.findtext("launchable[@type='desktop-id']"), os.path.basename(desktop))
want("icon", c.findtext("icon[@type='stock']"), icon)
want("binary", c.findtext("provides/binary"), "zarvo2")
want("release", [r.get("version") for r in c.iter("release")], [version])
lang = "{http://www.w3.org/XML/1998/namespace}lang"
want("Korean summary", any(s.get(lang) == "ko" for s in c.findall("summary")), True)
want("Korean description", any(p.get(lang) == "ko" for p in c.findall("description/p")), True)
want("screenshot", bool(c.findtext("screenshots/screenshot/image")), True)
sys.exit(0 if ok else 1)
PY
unexpected="$(grep -vE '^/(\.|usr|usr/bin|usr/bin/zarvo2|usr/share|usr/share/(applications|metainfo|man|man/man1|doc|doc/zarvo2|icons|icons/hicolor|lintian|lintian/overrides)(/.*)?)$' "$pkg/files" | grep -vE '^/usr/share/icons/hicolor/' || true)"
check "the package installs nothing else${unexpected:+: $unexpected}" test -z "$unexpected"

echo "== validators"
check "desktop-file-validate" desktop-file-validate "$desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$metainfo"

echo "== the installed program"
rm -rf "$user_home"
mkdir -p "$user_home"
# Nothing is opened: the program opens the maker's home page when it ends.
cat >"$pkg/bin/xdg-open" <<'SH'
#!/bin/sh
echo "$*" >>/tmp/package/opened.log
SH
chmod 755 "$pkg/bin/xdg-open"
# The display server is the test's, not the program's: its own caches go to
# /tmp. (The graphics driver's shader cache follows XDG_CACHE_HOME, else the
# account's home folder, not HOME.)
mkdir -p "$pkg/xvfb-home"
HOME="$pkg/xvfb-home" XDG_CACHE_HOME="$pkg/xvfb-home/.cache" Xvfb -displayfd 5 -screen 0 1400x1000x24 -nolisten tcp 5>"$pkg/display" >"$pkg/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$pkg/display" ] && break
  sleep 0.1
done
[ -s "$pkg/display" ] || { cat "$pkg/xvfb.log"; die "Xvfb did not start"; }
session=()
if command -v dbus-run-session >/dev/null; then session=(dbus-run-session --); fi
# HOME and XDG_CACHE_HOME as for a user whose account's home is $user_home.
env HOME="$user_home" XDG_CACHE_HOME="$user_home/.cache" DISPLAY=":$(tr -d '[:space:]' <"$pkg/display")" PATH="$pkg/bin:$PATH" BROWSER=true \
  "${session[@]}" $exec_line >"$pkg/program.log" 2>&1 &
launcher=$!
# The program itself, which the session launcher may have started as its child.
program=""
for _ in $(seq 100); do
  program="$(pgrep -x zarvo2 | head -n1 || true)"
  [ -n "$program" ] && break
  sleep 0.1
done
if [ -z "$program" ]; then
  echo "FAIL the program started"
  cat "$pkg/program.log"
  failures=$((failures + 1))
else
  DISPLAY=":$(tr -d '[:space:]' <"$pkg/display")" python3 "$pkg/installed_window.py" \
    "$program" "$desktop" "$version" "$pkg/artifacts" || failures=$((failures + 1))
  ended=""
  for _ in $(seq 200); do
    if ! kill -0 "$launcher" 2>/dev/null; then ended=1; break; fi
    sleep 0.1
  done
  if [ -z "$ended" ]; then
    echo "FAIL the program ends when its window is closed"
    kill "$launcher" 2>/dev/null || true
    failures=$((failures + 1))
  else
    set +e
    wait "$launcher"
    code=$?
    set -e
    check "the program ended with status 0 (got $code)" test "$code" -eq 0
  fi
  echo "-- program output:"
  cat "$pkg/program.log"
fi
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
check "the data folder is in the user's configuration folder" test -d "$user_home/.config/Zarvo2/work"

echo "== purge"
check "dpkg purges the package" dpkg -P zarvo2
check "dpkg no longer knows the package" bash -c '! dpkg -s zarvo2 >/dev/null 2>&1'
while IFS= read -r f; do
  [ -d "$f" ] && continue
  if [ -e "$f" ] || [ -L "$f" ]; then
    echo "FAIL $f is still there"
    failures=$((failures + 1))
  fi
done <"$pkg/files"
[ "$failures" -eq 0 ]
