#!/usr/bin/env bash
# Installs what building and testing the launcher needs on a Debian machine,
# and only what is missing; quiet and quick when everything is present.
# Runs as root (or through sudo).
set -euo pipefail

# The Wine harness's display runs a window manager (openbox), which draws
# the windows' title bars in a font of its own (DejaVu Sans); fonts-wine
# holds the fonts Wine itself draws with.
packages=(
  cmake ninja-build g++ gcc make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine32:i386 wine64 xvfb x11-apps xdotool
  openbox fonts-dejavu-core fonts-wine
  python3 python3-pefile imagemagick icoutils
  locales nsis osslsigncode openssl
  file busybox-static git
  dosfstools fusefat   # a FAT file system without O_TMPFILE for vdarc's output tests
)

# Locales that the tests start Wine in; Wine maps file names outside ASCII
# through the locale, so each must be generated, not only named.
locales_needed=(en_US.UTF-8 de_DE.UTF-8 fr_FR.UTF-8 it_IT.UTF-8)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

generate_locales() {
  local have wanted=() l
  have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
  for l in "${locales_needed[@]}"; do
    grep -qx "$(echo "$l" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')" <<<"$have" ||
      wanted+=("$l")
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  echo "bootstrap: generating locales ${wanted[*]}"
  for l in "${wanted[@]}"; do
    grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null ||
      echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  done
  as_root locale-gen >/dev/null
}

if [ ${#missing[@]} -eq 0 ]; then
  generate_locales
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
generate_locales
