#!/usr/bin/env bash
# Builds the launcher (preset win32) with its default demo payload and runs it
# under Wine in a virtual display, with a temporary folder of its own. Prints
# the unpacked tree, the cleanup script and the command line that the stand-in
# front end received, saves screenshots (the splash and the front end), then closes the front end and shows
# that its cleanup left the temporary folder as it was (empty).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"

wine_dir=build/win32/wine
scripts/wine-harness.sh start "$wine_dir"
trap 'scripts/wine-harness.sh stop "$wine_dir"' EXIT
. "$wine_dir/env"; export DISPLAY

run_dir=$(mktemp -d /tmp/vardeck-demo.XXXXXX)
mkdir -p "$run_dir/temp"
win() { echo "Z:${1//\//\\}"; }
temp_win=$(win "$run_dir/temp")
report_win=$(win "$run_dir/report.txt")
exe_win=$(win "$(pwd)/build/win32/launcher/VardeckSetup.exe")

echo "== running VardeckSetup.exe with the temporary folder $temp_win"
# Wine takes TMP and TEMP from its own configuration, so a Windows command
# interpreter sets them for the launcher it starts.
scripts/wine-run.sh "$wine_dir" cmd /c \
  "set TMP=$temp_win&& set TEMP=$temp_win&& set VARDECK_DEMO_REPORT=$report_win&& \"$exe_win\" /demo \"an argument\"" \
  </dev/null >/dev/null 2>&1 &
launcher=$!
# The splash stands while the launcher unpacks: catch it on the screen.
if timeout 30 xdotool search --sync --onlyvisible --classname vardecksetup.exe >/dev/null 2>&1; then
  xwd -root -silent -display "$DISPLAY" | convert xwd:- build/win32/demo-splash.png &&
    echo "== screenshot of the splash: build/win32/demo-splash.png"
fi
set +e
wait "$launcher"
code=$?
set -e
echo "== launcher exit code: $code"

for _ in $(seq 1 100); do [ -s "$run_dir/report.txt" ] && break; sleep 0.1; done
echo "== unpacked tree:"
(cd "$run_dir/temp" && find . -mindepth 1 | sort)
echo "== cleanup script:"
cat "$run_dir"/temp/*.bat 2>/dev/null | tr -d '\r' || echo "(none)"
echo "== what the front end received:"
tr -d '\r' <"$run_dir/report.txt" 2>/dev/null || echo "(no report: the front end did not start)"
echo
sleep 1
xwd -root -silent -display "$DISPLAY" | convert xwd:- build/win32/demo-front-end.png &&
  echo "== screenshot of the front end: build/win32/demo-front-end.png"

echo "== closing the front end; its cleanup script runs"
scripts/wine-run.sh "$wine_dir" taskkill /IM Zelstart.exe </dev/null >/dev/null 2>&1 || true
for _ in $(seq 1 200); do
  [ -z "$(ls -A "$run_dir/temp")" ] && break
  sleep 0.1
done
echo "== temporary folder afterwards:"
if [ -z "$(ls -A "$run_dir/temp")" ]; then
  echo "(empty, as before the run)"
else
  (cd "$run_dir/temp" && find . -mindepth 1 | sort)
fi
