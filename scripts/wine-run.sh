#!/usr/bin/env bash
# wine-run.sh DIR PROGRAM [ARG...]: run a Windows program under the Wine
# harness of DIR (see wine-harness.sh) and return its exit code.
set -euo pipefail
dir=${1:?usage: wine-run.sh DIR PROGRAM [ARG...]}
shift
dir=$(cd "$dir" && pwd)
if [ ! -f "$dir/env" ]; then
  echo "wine-run.sh: no Wine harness in $dir (run scripts/wine-harness.sh start $dir)" >&2
  exit 125
fi
# shellcheck disable=SC1091
. "$dir/env"
export DISPLAY
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=${WINEDEBUG_OVERRIDE:--all}
export WINEARCH=win64
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mscoree,mshtml=;winemenubuilder.exe=d"
exec wine "$@"
