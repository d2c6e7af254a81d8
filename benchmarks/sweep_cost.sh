#!/usr/bin/env bash
# sweep_cost.sh [FILES] [REPEATS] [WINE_DIR]: what the sweep of a killed
# run's folder costs the next start under Wine.
#
# Runs the win32 build's launcher (the demo payload) through VardeckDemoRun
# with a temporary folder of its own, REPEATS times (default 3) each way:
# with nothing to sweep, and with a folder that a killed run left planted
# beside it in the system's temporary folder (its record names a launcher
# that has ended and had no hand-off, FILES files (default 20000) in
# folders of 1000 in its work folder, its parking name). Times each start
# from the start to the front end's report (the front end runs), closes the
# front end and waits for the run's cleanup, and checks that the planted
# folder has gone. Prints each time and the medians. Needs build/win32 and
# uses the Wine harness of WINE_DIR (default build/win32/wine; started and
# stopped here when it does not run).
set -euo pipefail
files=${1:-20000}
repeats=${2:-3}
cd "$(dirname "$0")/.."
wine_dir=${3:-build/win32/wine}
runner=build/win32/demo/VardeckDemoRun.exe
launcher=build/win32/launcher/VardeckSetup.exe
system_temp=$wine_dir/prefix/drive_c/windows/temp
work=$(mktemp -d /tmp/vardeck-sweep.XXXXXX)
started=0
planted=
finish() {
  rm -rf "$work"
  if [ -n "$planted" ]; then rm -rf "$planted" "$planted.bat"; fi
  if [ $started -eq 1 ]; then scripts/wine-harness.sh stop "$wine_dir"; fi
}
trap finish EXIT
if ! scripts/wine-harness.sh running "$wine_dir"; then
  scripts/wine-harness.sh start "$wine_dir" >/dev/null
  started=1
fi
[ -d "$system_temp" ] || { echo "sweep_cost.sh: no $system_temp" >&2; exit 1; }
win() { echo "Z:${1//\//\\}"; }

# plant: a killed run's folder with $files files; its path in $planted.
plant() {
  planted=$system_temp/VDK$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  python3 - "$planted" "$files" <<'PY'
import os, sys, time
folder, files = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(folder, "VDKSetup0"))
# A launcher that started a minute ago and has ended (no process has this
# id), without a hand-off: the sweep removes the folder whole.
started = int((time.time() - 60 + 11644473600) * 10000000)
with open(os.path.join(folder, "run.txt"), "wb") as f:
    f.write(b"L 4294967292 %016x\r\n" % started)
open(folder + ".bat", "wb").close()
for i in range(files):
    sub = os.path.join(folder, "VDKSetup0", "%02d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(sub)
    open(os.path.join(sub, "file%05d.txt" % i), "wb").close()
PY
}

# one_start: starts the launcher, prints the seconds to the front end's
# report, closes the front end and waits for the cleanup.
one_start() {
  local temp=$work/temp report=$work/report.txt
  rm -rf "$temp" "$report"
  mkdir -p "$temp"
  local start handed
  start=$(date +%s.%N)
  scripts/wine-run.sh "$wine_dir" "$runner" start "$(win "$temp")" "$(win "$report")" \
    "$(win "$PWD/$launcher")" </dev/null >"$work/run.log" 2>&1 &
  for _ in $(seq 1 12000); do [ -s "$report" ] && break; sleep 0.02; done
  [ -s "$report" ] || { cat "$work/run.log" >&2; echo "sweep_cost.sh: no front end" >&2; exit 1; }
  handed=$(date +%s.%N)
  wait || true
  local script_win script
  script_win=$(tr -d '\r' <"$report" | sed -n '1s/.* CleanUp="\([^"]*\)".*/\1/p')
  script=$(scripts/wine-run.sh "$wine_dir" winepath -u "$script_win" 2>/dev/null | tr -d '\r')
  scripts/wine-run.sh "$wine_dir" "$runner" close-front-end </dev/null >/dev/null
  for _ in $(seq 1 6000); do [ -e "$(dirname "$script")" ] || break; sleep 0.05; done
  python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$handed"
}

median() { tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

clean=() swept=()
for i in $(seq 1 "$repeats"); do
  clean+=("$(one_start)")
  plant
  swept+=("$(one_start)")
  if [ -e "$planted" ]; then
    echo "sweep_cost.sh: the killed run's folder stayed after the start" >&2
    exit 1
  fi
  rm -f "$planted.bat"
  planted=
done
echo "nothing to sweep: ${clean[*]} s to the front end"
echo "after a killed run of $files files: ${swept[*]} s to the front end"
c=$(echo "${clean[*]}" | median)
s=$(echo "${swept[*]}" | median)
python3 -c "import sys; c, s = float(sys.argv[1]), float(sys.argv[2]); print('medians: %.2f s and %.2f s; the sweep costs the start %.1f s (%d files, %.0f files a second)' % (c, s, s - c, int(sys.argv[3]), int(sys.argv[3]) / max(s - c, 0.001)))" "$c" "$s" "$files"
