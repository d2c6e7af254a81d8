#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the presets native,
# win32 and win64 (and tsan, the threads under ThreadSanitizer), and runs
# each preset's suite (the Windows ones under Wine;
# each build tree's Wine harness is started and stopped by CTest itself).
#
# The two Wine suites keep the cores only lightly busy and each build tree
# has its own Wine prefix and virtual display, so they run side by side, and
# the next tree is built while a suite already runs: win32 is built and its
# suite started, then win64 is built and its suite started, then native is
# built and its suite run. Builds that overlap a suite run niced, so that the
# suite's timed runs keep their share of the processor. The output of each
# Wine suite goes to build/<preset>/test-suite.log and is printed when all
# have ended. A Wine test that fails is run once more on its own, after its
# suite (a window test can miss its moment while the machine is loaded);
# the output names the tests that needed that, and the suite counts as
# failed either way. While the Wine suites run, the release kit is made and tested
# (scripts/kit.sh, tests/kit/kit_test.sh). Every step has a time limit of
# its own (each CTest entry has its TIMEOUT too), so a hang ends the run
# instead of stalling it. The exit code is non-zero when a build, a suite or
# the kit failed, or a test passed only when run again (a test must not
# depend on the machine's speed: one that needed the second run is a defect),
# and the last lines name each preset that failed (and the kit); "== all
# tests passed" only when every build, every suite and the kit passed at the
# first run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh

jobs=$(nproc)
# Time limits of the steps, in seconds: well above what each takes on a
# 2-core machine, so only a hang reaches them.
build_limit=2400
suite_limit=2400
kit_limit=1200
kit_test_limit=900
declare -A outcome=()
declare -A suite_pid=()

stop_harnesses() {
  for d in build/win32/wine build/win64/wine; do
    [ -d "$d" ] && scripts/wine-harness.sh stop "$d" || true
  done
}
trap stop_harnesses EXIT

# build PRESET [NICE]: configures and builds; false when either fails.
build() {
  local preset=$1 niceness=${2:-0}
  echo "== $preset: configure and build"
  timeout "$build_limit" cmake --preset "$preset" >/dev/null &&
    timeout "$build_limit" nice -n "$niceness" cmake --build --preset "$preset" -j "$jobs"
}

# start_suite PRESET: runs the preset's suite in the background.
start_suite() {
  local preset=$1
  local log=build/$preset/test-suite.log
  echo "== $preset: test (in the background, output in $log)"
  timeout "$suite_limit" ctest --preset "$preset" >"$log" 2>&1 &
  suite_pid[$preset]=$!
}

# finish_suite PRESET: waits for the preset's suite and prints its output;
# runs the tests that failed once more.
finish_suite() {
  local preset=$1 rc=0 failed
  wait "${suite_pid[$preset]}" || rc=$?
  echo "== $preset: test output"
  cat "build/$preset/test-suite.log"
  if [ $rc -eq 0 ]; then
    outcome[$preset]=passed
    return
  fi
  failed=$(sed 's/^[0-9]*://' "build/$preset/Testing/Temporary/LastTestsFailed.log" 2>/dev/null |
    tr '\n' ' ')
  echo "== $preset: running the failed tests once more: $failed"
  # The second run starts a log of its own: the first run's is kept.
  cp "build/$preset/Testing/Temporary/LastTest.log" \
    "build/$preset/Testing/Temporary/LastTest-first-run.log" 2>/dev/null || true
  if [ -n "$failed" ] &&
    timeout "$suite_limit" ctest --preset "$preset" --rerun-failed --output-on-failure; then
    outcome[$preset]="tests FAILED at the first run, passed when run again: $failed"
  else
    outcome[$preset]="tests FAILED"
  fi
}

# The first Wine tree builds with every core, nothing else runs yet.
if build win32; then start_suite win32; else outcome[win32]="build FAILED"; fi
if build win64 10; then start_suite win64; else outcome[win64]="build FAILED"; fi
if build native 10; then
  echo "== native: test"
  if timeout "$suite_limit" ctest --preset native -j "$jobs"; then outcome[native]=passed; else outcome[native]="tests FAILED"; fi
else
  outcome[native]="build FAILED"
fi
# The race checker: the extractor's workers and vdarc's parallel packing
# built under ThreadSanitizer (preset tsan: those two tests and what they
# need only, so it stays cheap), and their tests run there.
if build tsan 10; then
  echo "== tsan: test"
  if timeout "$suite_limit" ctest --preset tsan; then outcome[tsan]=passed; else outcome[tsan]="tests FAILED"; fi
else
  outcome[tsan]="build FAILED"
fi
# The release kit, made in trees of its own (scripts/kit.sh: build/kit and
# build/kit-win32, with the demo payload), and its
# test on a root without a compiler, with a run of the setup it makes under
# Wine in a prefix of its own (tests/kit/kit_test.sh).
echo "== kit: make and test"
kit_rc=0
# kit.sh's last line names the kit it wrote.
kit_made=$(timeout "$kit_limit" nice -n 10 bash scripts/kit.sh) || kit_rc=$?
echo "$kit_made"
if [ $kit_rc -eq 0 ]; then
  kit_path=$(sed -n 's/^kit.sh: wrote \([^ ]*\) .*/\1/p' <<<"$kit_made")
  timeout "$kit_test_limit" bash tests/kit/kit_test.sh "$kit_path" build/win32 || kit_rc=$?
fi
case $kit_rc in
  0) outcome[kit]=passed ;;
  77) outcome[kit]="passed (the kit test was skipped: no root of its own could be entered)" ;;
  *) outcome[kit]="FAILED" ;;
esac
for preset in win32 win64; do
  if [ -n "${suite_pid[$preset]:-}" ]; then finish_suite "$preset"; fi
done

status=0
for preset in native tsan win32 win64 kit; do
  echo "== $preset: ${outcome[$preset]}"
  case ${outcome[$preset]} in passed*) ;; *) status=1 ;; esac
done
if [ $status -eq 0 ]; then echo "== all tests passed"; else echo "== some tests FAILED"; fi
exit $status
