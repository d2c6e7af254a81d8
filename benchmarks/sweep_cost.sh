#!/usr/bin/env bash
# sweep_cost.sh [FILES] [REPEATS] [WINE_DIR]: what the sweep of a killed
# run's folder costs the next starts under Wine.
#
# Runs the win32 build's launcher (the demo payload) through VardeckDemoRun
# with a temporary folder of its own, REPEATS times (default 3) each way:
#   - with nothing to sweep;
#   - after a killed run: a folder that a killed run left is planted beside
#     it in the system's temporary folder (its record names a launcher that
#     has ended and had no hand-off; FILES files, default 20000, in folders
#     of 1000 in its work folder; its parking name), and the shipped
#     launcher is started again and again until the folder has gone: the
#     first start's time, and how many starts it took;
#   - the whole sweep at once: the same folder swept by VardeckSetupSeams.exe
#     with the seam whole-sweep (no time budget), as one start.
# Times each start from the start to the front end's report (the front end
# runs), closes the front end and waits for the run's cleanup. Prints each
# time and the medians. Needs build/win32 and uses the Wine harness of
# WINE_DIR (default build/win32/wine; started and stopped here when it does
# not run).
set -euo pipefail
files=${1:-20000}
repeats=${2:-3}
cd "$(dirname "$0")/.."
wine_dir=${3:-build/win32/wine}
runner=build/win32/demo/VardeckDemoRun.exe
shipped=build/win32/launcher/VardeckSetup.exe
seams=build/win32/launcher/VardeckSetupSeams.exe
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

# one_start LAUNCHER: starts LAUNCHER, prints the seconds to the front
# end's report, closes the front end and waits for the cleanup.
one_start() {
  local launcher=$1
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

[ -x "$seams" ] || [ -f "$seams" ] || { echo "sweep_cost.sh: no $seams" >&2; exit 1; }
clean=() first=() starts=() whole=()
for i in $(seq 1 "$repeats"); do
  clean+=("$(one_start "$shipped")")
  plant
  first+=("$(one_start "$shipped")")
  n=1
  while [ -e "$planted" ] && [ $n -lt 100 ]; do
    one_start "$shipped" >/dev/null
    n=$((n + 1))
  done
  [ ! -e "$planted" ] || { echo "sweep_cost.sh: 100 starts did not sweep the folder" >&2; exit 1; }
  starts+=("$n")
  rm -f "$planted.bat"
  plant
  whole+=("$(VARDECK_TEST_SEAM=whole-sweep one_start "$seams")")
  [ ! -e "$planted" ] || { echo "sweep_cost.sh: the whole sweep left the folder" >&2; exit 1; }
  rm -f "$planted.bat"
  planted=
done
echo "nothing to sweep: ${clean[*]} s to the front end"
echo "after a killed run of $files files, the first start: ${first[*]} s to the front end;" \
  "starts until the folder had gone: ${starts[*]}"
echo "the whole sweep in one start (no budget): ${whole[*]} s to the front end"
c=$(echo "${clean[*]}" | median)
f=$(echo "${first[*]}" | median)
w=$(echo "${whole[*]}" | median)
python3 -c "import sys; c, f, w, n = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]); print('medians: %.2f s with nothing to sweep, %.2f s for the first start after the killed run (+%.1f s), %.2f s for the whole sweep (+%.1f s, %.0f files a second)' % (c, f, f - c, w, w - c, n / max(w - c, 0.001)))" "$c" "$f" "$w" "$files"
