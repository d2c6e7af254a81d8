#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the presets native,
# win32 and win64, and runs each preset's suite (the Windows ones under Wine;
# each build tree's Wine harness is started and stopped by CTest itself).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/bootstrap.sh

jobs=$(nproc)
stop_harnesses() {
  for d in build/win32/wine build/win64/wine; do
    [ -d "$d" ] && scripts/wine-harness.sh stop "$d" || true
  done
}
trap stop_harnesses EXIT

status=0
for preset in native win32 win64; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  if [ "$preset" = native ]; then
    ctest --preset "$preset" -j "$jobs" || status=1
  else
    ctest --preset "$preset" || status=1
  fi
done
cd "$root"
[ $status -eq 0 ] && echo "== all tests passed" || echo "== some tests FAILED"
exit $status
