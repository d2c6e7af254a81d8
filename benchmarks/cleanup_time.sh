#!/usr/bin/env bash
# cleanup_time.sh FILES BYTES [WINE_DIR]: how long the cleanup script takes
# under Wine on a payload of FILES files of BYTES bytes each (random, so
# they do not compress), spread over folders of 100 files in FUNDA.
#
# Makes a setup of the win32 build's launcher with vdarc make-setup (the
# demo's stand-in Zelstart.exe and holdpid.exe in SETUPFUNDA), runs it
# through VardeckDemoRun with a temporary folder of its own, waits for the
# front end, closes the front end's window as a user would (the stand-in
# then starts the cleanup script) and times from the close until the run's
# folder is gone. Prints the unpack time (start to the front end's report)
# and the cleanup time. Needs the win32 and native builds (build/win32,
# build/native/vdarc/vdarc) and uses the Wine harness of WINE_DIR (default
# build/win32/wine; started and stopped here when it does not run).
set -euo pipefail
files=${1:?usage: cleanup_time.sh FILES BYTES [WINE_DIR]}
bytes=${2:?usage: cleanup_time.sh FILES BYTES [WINE_DIR]}
cd "$(dirname "$0")/.."
wine_dir=${3:-build/win32/wine}
vdarc=build/native/vdarc/vdarc
runner=build/win32/demo/VardeckDemoRun.exe
work=$(mktemp -d /tmp/vardeck-cleanup.XXXXXX)
started=0
finish() {
  rm -rf "$work"
  if [ $started -eq 1 ]; then scripts/wine-harness.sh stop "$wine_dir"; fi
}
trap finish EXIT
if ! scripts/wine-harness.sh running "$wine_dir"; then
  scripts/wine-harness.sh start "$wine_dir" >/dev/null
  started=1
fi
win() { echo "Z:${1//\//\\}"; }

python3 - "$work/payload" "$files" "$bytes" <<'PY'
import os, sys
root, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(files):
    folder = os.path.join(root, "FUNDA", "Data%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%05d.bin" % i), "wb") as f:
        f.write(os.urandom(size))
PY
mkdir -p "$work/payload/SETUPFUNDA" "$work/temp"
cp build/win32/demo/Zelstart.exe build/win32/demo/holdpid.exe "$work/payload/SETUPFUNDA/"
"$vdarc" make-setup build/win32/launcher/VardeckSetup.exe "$work/payload" -o "$work/setup.exe" | tail -1

report=$work/report.txt
start=$(date +%s.%N)
scripts/wine-run.sh "$wine_dir" "$runner" start "$(win "$work/temp")" "$(win "$report")" \
  "$(win "$work/setup.exe")" </dev/null >"$work/run.log" 2>&1 &
for _ in $(seq 1 6000); do [ -s "$report" ] && break; sleep 0.05; done
[ -s "$report" ] || { cat "$work/run.log"; echo "cleanup_time.sh: the front end did not start" >&2; exit 1; }
handed=$(date +%s.%N)
wait || true
script_win=$(tr -d '\r' <"$report" | sed -n '1s/.* CleanUp="\([^"]*\)".*/\1/p')
script=$(scripts/wine-run.sh "$wine_dir" winepath -u "$script_win" 2>/dev/null | tr -d '\r')
home=$(dirname "$script")
[ "$(find "$home" -type f | wc -l)" -ge "$files" ] || { echo "cleanup_time.sh: not unpacked" >&2; exit 1; }
closed=$(date +%s.%N)
scripts/wine-run.sh "$wine_dir" "$runner" close-front-end </dev/null >/dev/null
for _ in $(seq 1 12000); do [ -e "$home" ] || [ -e "$script" ] || break; sleep 0.05; done
[ ! -e "$script" ] || { echo "cleanup_time.sh: the cleanup did not end within 10 minutes" >&2; exit 1; }
gone=$(date +%s.%N)
python3 -c "import sys; s, h, c, g = map(float, sys.argv[1:5]); print('%s files of %s bytes: unpacked and handed off in %.1f s; cleanup %.1f s' % (sys.argv[5], sys.argv[6], h - s, g - c))" \
  "$start" "$handed" "$closed" "$gone" "$files" "$bytes"
