#!/usr/bin/env bash
# Installs every system and npm dependency of Zarvo2 on a Debian 12 machine.
# Safe to run again: apt skips what is present, npm ci reuses the lock file.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcpp-httplib-dev libssl-dev libcurl4-openssl-dev zlib1g-dev libbrotli-dev
  nlohmann-json3-dev libexpat1-dev libhunspell-dev hunspell-ko
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdg-utils dbus-x11 fonts-nanum libxtst6 libxtst-dev
  chromium python3-gi gir1.2-webkit2-4.1
  python3 python3-brotli openssl ca-certificates util-linux iproute2 curl
  nodejs npm
  debhelper fakeroot lintian desktop-file-utils appstream librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # node and npm may come from elsewhere (nvm, nodesource): take them if present
    if { [ "$p" = nodejs ] && command -v node >/dev/null; } || { [ "$p" = npm ] && command -v npm >/dev/null; }; then
      continue
    fi
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages (Spectre CSS for the page, playwright-core for browser tests), pinned by package-lock.json
if [ -f "$here/package.json" ]; then
  cd "$here"
  if [ -L node_modules ]; then
    # A link to another checkout's packages (a git work tree): npm ci would
    # empty that copy under its owner; it is theirs to bring up to date.
    echo "node_modules is a link to $(readlink -f node_modules); left as it is"
  elif [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
