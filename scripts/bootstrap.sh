#!/usr/bin/env bash
# Installs what building and testing the launcher needs on a Debian machine,
# and only what is missing; quiet and quick when everything is present.
# Runs as root (or through sudo).
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc make pkg-config
  googletest libbenchmark-dev zlib1g-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine32:i386 wine64 xvfb x11-apps xdotool
  python3 python3-pefile imagemagick icoutils
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
