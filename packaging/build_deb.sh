#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage and debhelper (debian/) from
# a copy of the source tree, so the checkout stays clean and the packages land
# in the output folder:
#
#   packaging/build_deb.sh [output folder]      (default: build-deb)
#
# The copy holds what a commit of this tree would hold (tracked files and new
# files that are not ignored) plus Spectre CSS from node_modules, which the
# program embeds. Its build folder is kept between runs, so a second build
# only compiles what changed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$here/build-deb}" && cd "${1:-$here/build-deb}" && pwd)"
src="$out/source"

die() {
  echo "build_deb: $*" >&2
  exit 2
}

command -v dpkg-buildpackage >/dev/null || die "missing dpkg-buildpackage (scripts/install-deps.sh installs it)"
git -C "$here" rev-parse --git-dir >/dev/null 2>&1 || die "$here is not a git checkout"
spectre="$here/node_modules/spectre.css"
[ -f "$spectre/dist/spectre.min.css" ] || die "missing $spectre (scripts/install-deps.sh installs it)"

# A fresh copy of the sources; only the previous build folder (obj-*) stays.
mkdir -p "$src"
find "$src" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
(cd "$here" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -C "$src" -xf -
mkdir -p "$src/node_modules/spectre.css"
tar -C "$spectre" -chf - LICENSE package.json dist | tar -C "$src/node_modules/spectre.css" -xf -

rm -f "$out"/zarvo2_*.deb "$out"/zarvo2-dbgsym_*.deb "$out"/zarvo2_*.changes "$out"/zarvo2_*.buildinfo
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
# -nc: no clean before the build, which keeps the build folder of the last run.
(cd "$src" && dpkg-buildpackage -b -us -uc -nc)

deb="$(ls "$out"/zarvo2_*.deb)"
echo "build_deb: $deb"
