#!/usr/bin/env bash
# Launcher timeline: runs VardeckSetup.exe under Wine with Wine's loader
# trace (WINEDEBUG +timestamp,+pid,+loaddll) and prints, for each run, every
# DLL that the launcher loads and the moment the front end's image is
# loaded, in milliseconds from the launcher's own image. It shows which
# system DLLs the run pulls in before the hand-off and what each stretch
# costs; the benchmark's phases (launcher_vs_nsis.sh) time the same run from
# outside.
#
#   benchmarks/launcher_timeline.sh [BUILD_DIR [RUNS]]
#
# BUILD_DIR is a win32 build tree with VardeckSetup and the tests built
# (default build/win32; the tests' front-end closer ends each run), RUNS the
# number of runs (default 3; one more runs first and is not shown, since
# the first window of a fresh harness also starts Wine's desktop process).
# Wine's timestamps count whole milliseconds. Starts and stops the build tree's Wine harness
# itself. Exits non-zero when a run does not reach the front end.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build/win32}" && pwd)
runs=${2:-3}
launcher=$build/launcher/VardeckSetup.exe
closer=$build/tests/launcher/final_wait_front_end_closer.exe
for file in "$launcher" "$closer"; do
  [ -f "$file" ] || { echo "missing: $file (build the win32 tree first)" >&2; exit 1; }
done

"$src/scripts/wine-harness.sh" start "$build/wine"
work=$(mktemp -d "$build/wine/timeline.XXXXXX")
trap 'rm -rf "$work"; "$src/scripts/wine-harness.sh" stop "$build/wine"' EXIT
winpath() { echo "Z:${1//\//\\}"; }

status=0
for run in $(seq 0 "$runs"); do
  dir=$work/run$run
  mkdir -p "$dir/temp"
  temp=$(winpath "$dir/temp")
  # The trace of every process goes to the same log.
  WINEDEBUG_OVERRIDE=+timestamp,+pid,+loaddll "$src/scripts/wine-start-launcher.sh" "$build/wine" \
    "$launcher" "$dir/temp" "$dir/report.txt" </dev/null >/dev/null 2>"$dir/trace.log" &
  starter=$!
  for _ in $(seq 1 300); do  # at most 30 s
    [ -s "$dir/report.txt" ] && break
    sleep 0.1
  done
  wait "$starter" || true
  if [ ! -s "$dir/report.txt" ]; then
    echo "run $run: the front end did not start" >&2
    status=1
    continue
  fi
  "$src/scripts/wine-run.sh" "$build/wine" "$closer" "$temp" </dev/null ||
    echo "run $run: closing the front end did not empty the temporary folder" >&2
  [ "$run" -eq 0 ] && continue
  echo "run $run (ms from the launcher's image):"
  # Lines: TIME:PID:TID:trace:loaddll:build_module Loaded L"PATH" at ...
  awk -F: '
    /trace:loaddll:.*Loaded L"/ {
      path = $0; sub(/.*Loaded L"/, "", path); sub(/".*/, "", path)
      gsub(/\\\\/, "\\", path); name = path; sub(/.*\\/, "", name)
      if (launcher == "" && name ~ /^VardeckSetup\.exe$/) { launcher = $2; t0 = $1 }
      if (launcher == "") next
      if ($2 == launcher) printf "  %5d  %s\n", ($1 - t0) * 1000 + 0.5, name
      else if (name == "Zelstart.exe" && !front) { front = 1; printf "  %5d  front end image loaded\n", ($1 - t0) * 1000 + 0.5 }
    }' "$dir/trace.log"
done
exit $status
