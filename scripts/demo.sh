#!/usr/bin/env bash
# Builds the launcher (preset win32) with its default demo payload and runs it
# under Wine in a virtual display, with a temporary folder of its own and the
# arguments /demo "an argument". Prints the unpacked tree, the cleanup script
# and what the stand-in front end received, saves screenshots of the splash
# and of the front end, then closes the front end and checks that its cleanup
# script left the temporary folder as it was (empty).
#
# The demo is always the demo payload's: when the build tree was configured
# with a payload of its own (VARDECK_PAYLOAD_DIR), it says so and runs a
# setup made from the tree's launcher with the demo payload and the
# stand-ins (vdarc make-setup) instead.
#
# usage: demo.sh [--no-build] [--build-dir DIR] [--launcher EXE] [--temp DIR [--temp-windows PATH]]
#   --no-build       use the existing build (no bootstrap, no build)
#   --build-dir DIR  the win32 build tree (default build/win32, the preset's)
#   --launcher EXE   run EXE instead of the build's VardeckSetup.exe (the
#                    test build VardeckSetupSeams.exe, say)
#   --temp DIR       run with DIR as the temporary folder (it must be empty);
#                    --temp-windows gives its Windows path when that is not
#                    Z: followed by DIR (a drive of the Wine prefix, say)
#
# Every step that fails ends the script with a line "demo.sh: FAILED: ..."
# on stderr and exit code 1: a launcher exit code other than 0, no report
# from the front end, a front end that cannot be closed, a cleanup that left
# something. The scratch folder is removed, and the Wine harness is stopped
# again if this script started it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
build_dir=build/win32
temp=
temp_win=
exe=
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build=0; shift ;;
    --build-dir) build_dir=${2:?--build-dir needs a folder}; shift 2 ;;
    --temp) temp=${2:?--temp needs a folder}; shift 2 ;;
    --temp-windows) temp_win=${2:?--temp-windows needs a path}; shift 2 ;;
    --launcher) exe=${2:?--launcher needs a file}; shift 2 ;;
    *) echo "usage: demo.sh [--no-build] [--build-dir DIR] [--temp DIR [--temp-windows PATH]] [--launcher EXE]" >&2; exit 2 ;;
  esac
done

fail() {
  echo "demo.sh: FAILED: $*" >&2
  exit 1
}

[ -n "$exe" ] || exe=$build_dir/launcher/VardeckSetup.exe
runner=$build_dir/demo/VardeckDemoRun.exe
if [ $build -eq 1 ]; then
  bash scripts/bootstrap.sh
  cmake --preset win32 >/dev/null
  # Only what the demo runs (the front end and holdpid are built as part of
  # the launcher's payload).
  cmake --build --preset win32 -j "$(nproc)" --target VardeckSetup VardeckDemoRun Zelstart holdpid
fi
[ -f "$exe" ] || fail "$exe is missing (build the win32 preset first)"
[ -f "$runner" ] || fail "$runner is missing (build the win32 preset first)"

wine_dir=$build_dir/wine
started_harness=0
run_dir=
launcher=
held=
cleanup() {
  if [ -n "$held" ]; then kill -CONT "$held" 2>/dev/null || true; fi
  if [ -n "$launcher" ] && kill -0 "$launcher" 2>/dev/null; then kill "$launcher" 2>/dev/null || true; fi
  [ -n "$run_dir" ] && rm -rf "$run_dir"
  if [ $started_harness -eq 1 ]; then scripts/wine-harness.sh stop "$wine_dir"; fi
}
trap cleanup EXIT
if ! scripts/wine-harness.sh running "$wine_dir"; then
  scripts/wine-harness.sh start "$wine_dir" || fail "the Wine harness did not start"
  started_harness=1
fi
# shellcheck disable=SC1091
. "$wine_dir/env"; export DISPLAY

win() { echo "Z:${1//\//\\}"; }
run_dir=$(mktemp -d /tmp/vardeck-demo.XXXXXX)
echo "== scratch folder $run_dir (removed at the end)"
if [ -z "$temp" ]; then
  temp=$run_dir/temp
  mkdir -p "$temp"
fi
[ -d "$temp" ] || fail "the temporary folder $temp does not exist"
[ -z "$(ls -A "$temp")" ] || fail "the temporary folder $temp is not empty"
[ -n "$temp_win" ] || temp_win=$(win "$(cd "$temp" && pwd)")
report=$run_dir/report.txt
rm -f "$build_dir"/demo-splash.png "$build_dir"/demo-front-end.png

# Which payload the tree's launcher carries: the cache keeps a payload of
# one's own (VARDECK_PAYLOAD_DIR) until it is removed.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" 2>/dev/null; }
payload=$(cache_value VARDECK_PAYLOAD_DIR)
if [ -z "$payload" ] || [ "$(realpath -m "$payload")" = "$(realpath demo/payload)" ]; then
  echo "== payload: the demo's (demo/payload, with the stand-ins Zelstart.exe and holdpid.exe)"
  [ "$exe" = "$build_dir/launcher/VardeckSetup.exe" ] ||
    echo "   (the tree's payload, which $exe is taken to carry)"
else
  echo "== $build_dir carries the payload $payload (VARDECK_PAYLOAD_DIR), not the demo's:"
  echo "   running a setup made from $exe with the demo payload instead"
  echo "   (back to the demo's: cmake --preset win32 -UVARDECK_PAYLOAD_DIR)"
  host_vdarc=$(cache_value VARDECK_HOST_TOOLS_DIR)/vdarc/vdarc
  [ -x "$host_vdarc" ] || fail "no host vdarc at $host_vdarc (build the win32 preset first)"
  for program in Zelstart holdpid; do
    [ -f "$build_dir/demo/$program.exe" ] || fail "$build_dir/demo/$program.exe is missing (build the win32 preset first)"
  done
  cp -r demo/payload "$run_dir/payload"
  cp "$build_dir/demo/Zelstart.exe" "$build_dir/demo/holdpid.exe" "$run_dir/payload/SETUPFUNDA/"
  "$host_vdarc" make-setup "$exe" "$run_dir/payload" -o "$run_dir/VardeckSetup.exe" >"$run_dir/make-setup.log" 2>&1 ||
    { cat "$run_dir/make-setup.log" >&2; fail "making the demo setup from $exe"; }
  exe=$run_dir/VardeckSetup.exe
fi

echo "== running VardeckSetup.exe /demo \"an argument\" with the temporary folder $temp_win"
exe_win=$(win "$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")")
scripts/wine-run.sh "$wine_dir" "$runner" start "$temp_win" "$(win "$report")" \
  "$exe_win" /demo "an argument" </dev/null >"$run_dir/run.log" 2>&1 &
launcher=$!
# The splash stands while the launcher unpacks, a fraction of a second
# for the demo (under a window manager it goes at the hand-off): catch it
# on the screen, and hold the launcher's process (SIGSTOP, by its id: the
# Wine process whose command line starts with the launcher's path) while
# the screenshot is taken, so that the splash stays until it is.
launcher_pid() {
  local candidate first
  for candidate in /proc/[0-9]*; do
    first=
    IFS= read -r -d '' first <"$candidate/cmdline" 2>/dev/null || true
    if [ "$first" = "$exe_win" ]; then echo "${candidate#/proc/}"; return 0; fi
  done
  return 1
}
held=
for _ in $(seq 1 3000); do
  [ -n "$held" ] || held=$(launcher_pid) || held=
  if [ -n "$held" ] && xdotool search --onlyvisible --classname vardecksetup.exe >/dev/null 2>&1; then
    kill -STOP "$held" 2>/dev/null || true
    # Still there while held: the screenshot shows it.
    if xdotool search --onlyvisible --classname vardecksetup.exe >/dev/null 2>&1 &&
      xwd -root -silent -display "$DISPLAY" | convert xwd:- "$build_dir/demo-splash.png"; then
      echo "== screenshot of the splash: $build_dir/demo-splash.png"
    fi
    kill -CONT "$held" 2>/dev/null || true
    break
  fi
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.01
done
set +e
wait "$launcher"
code=$?
set -e
launcher=
sed 's/^/   /' "$run_dir/run.log"
echo "== launcher exit code: $code"
case $code in
  0) ;;
  1) fail "the launcher ended with exit code 1 (too little free space in $temp_win)" ;;
  2) fail "the launcher ended with exit code 2 (the setup's files could not be prepared)" ;;
  124) fail "the launcher did not end within 120 s" ;;
  125) fail "the launcher could not be started" ;;
  *) fail "the launcher ended with exit code $code" ;;
esac

for _ in $(seq 1 100); do [ -s "$report" ] && break; sleep 0.1; done
[ -s "$report" ] || fail "no report from the front end: Zelstart.exe did not start or did not run"
# The cleanup script's path, from the front end's command line: an elevated
# run (Wine elevates every process) keeps the script, the work folder and
# its copy of the launcher in a folder of its own under the system's
# temporary folder, and leaves nothing in the user's.
script_win=$(tr -d '\r' <"$report" | head -1 | sed -n 's/.* CleanUp="\([^"]*\)".*/\1/p')
[ -n "$script_win" ] || fail "the front end's command line names no cleanup script"
script=$(scripts/wine-run.sh "$wine_dir" winepath -u "$script_win" 2>/dev/null | tr -d '\r')
[ -f "$script" ] || fail "the cleanup script $script_win is not there"
home=$(cd "$(dirname "$script")" && pwd -P)
temp_real=$(cd "$temp" && pwd -P)
home_win=${script_win%\\*}
echo "== the user's temporary folder while the front end runs:"
if [ -n "$(ls -A "$temp")" ]; then (cd "$temp" && find . -mindepth 1 | sort); else echo "(empty)"; fi
echo "== the run's folder $home_win while the front end runs (copy of the launcher, cleanup script, work folder):"
(cd "$home" && find . -mindepth 1 | sort)
echo "== cleanup script:"
tr -d '\r' <"$script"
echo "== what the front end received:"
tr -d '\r' <"$report"
echo
grep -q '/demo "an argument"' "$report" ||
  fail "the front end's command line lacks the launcher's arguments /demo \"an argument\""
# The front end's window on the screen (framed by the display's window
# manager), then a moment for it to paint.
for _ in $(seq 1 100); do
  xdotool search --onlyvisible --classname zelstart.exe >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1
xwd -root -silent -display "$DISPLAY" | convert xwd:- "$build_dir/demo-front-end.png" &&
  echo "== screenshot of the front end: $build_dir/demo-front-end.png"

echo "== closing the front end; its cleanup script runs"
scripts/wine-run.sh "$wine_dir" "$runner" close-front-end </dev/null ||
  fail "the front end's window could not be closed"
# An elevated run's folder goes as a whole; otherwise the temporary folder
# is as before the run (empty).
gone() {
  [ -z "$(ls -A "$temp")" ] || return 1
  if [ "$home" != "$temp_real" ] && [ -e "$home" ]; then return 1; fi
  return 0
}
for _ in $(seq 1 200); do
  gone && break
  sleep 0.1
done
echo "== temporary folder afterwards:"
if [ -n "$(ls -A "$temp")" ]; then
  (cd "$temp" && find . -mindepth 1 | sort)
  fail "the cleanup script left the files above in $temp"
fi
echo "(empty, as before the run)"
if [ "$home" != "$temp_real" ]; then
  if [ -e "$home" ]; then
    (cd "$home" && find . | sort)
    fail "the cleanup script left the run's folder $home_win"
  fi
  echo "== the run's folder $home_win is gone"
fi
echo "== demo done: unpacked, handed off, cleaned up"
