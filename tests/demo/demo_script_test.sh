#!/usr/bin/env bash
# demo_script_test.sh whole|full-drive: runs scripts/demo.sh on this build
# tree (no build of its own) and checks what it says and leaves.
#   whole       the demo succeeds on the demo payload: exit 0, the report of
#               the front end with the demo's arguments, screenshots (the
#               front end's window whole, with its title bar:
#               front_end_screenshot.py), an empty temporary folder, no
#               scratch folder left behind
#   full-drive  the temporary folder lies on a drive of 1 MiB, which
#               tests/support/small-drive.sh made (SMALL_DRIVE_DIR,
#               SMALL_DRIVE_ROOT): the launcher refuses to run, so the demo
#               must exit 1 with a FAILED line naming the launcher's exit
#               code, after showing the launcher's message
set -euo pipefail
mode=${1:?usage: demo_script_test.sh whole|full-drive}
source_dir=${VARDECK_SOURCE_DIR:?}
binary_dir=${VARDECK_BINARY_DIR:?}
wine_dir=${VARDECK_WINE_DIR:?}
out=$(mktemp -d /tmp/demo_script_test.XXXXXX)
cleanup() {
  rm -rf "$out"
}
trap cleanup EXIT
check() { grep -q -- "$2" "$1" || { echo "expected '$2' in $1:" >&2; cat "$1" >&2; exit 1; }; }

case "$mode" in
whole)
  status=0
  bash "$source_dir/scripts/demo.sh" --no-build --build-dir "$binary_dir" >"$out/stdout" 2>"$out/stderr" || status=$?
  cat "$out/stdout"
  [ $status -eq 0 ] || { cat "$out/stderr" >&2; echo "demo.sh exited with $status" >&2; exit 1; }
  check "$out/stdout" "== launcher exit code: 0"
  check "$out/stdout" 'ResourceFile=".*\\VardeckSetup.exe" CleanUp=".*\\0.bat" /demo "an argument"'
  check "$out/stdout" "VDKSetup0/Zelstart.exe"
  check "$out/stdout" '^move /y ".*\\VDK[0-9a-f]*\\0.bat" ".*\\VDK[0-9a-f]*.bat" >nul & del ".*\\VDK[0-9a-f]*\\run.txt" & rmdir ".*" & del ".*.bat"$'
  check "$out/stdout" "(empty, as before the run)"
  check "$out/stdout" "== the run's folder .*\\VDK[0-9a-f]* is gone"

  check "$out/stdout" "== payload: the demo's"
  for shot in demo-splash.png demo-front-end.png; do
    [ -s "$binary_dir/$shot" ] || { echo "no screenshot $shot" >&2; exit 1; }
  done
  # The front end's window whole, with its title bar, and its text fits.
  /usr/bin/python3 "$source_dir/tests/demo/front_end_screenshot.py" "$binary_dir/demo-front-end.png"
  ;;
full-drive)
  mount_dir=${SMALL_DRIVE_DIR:?run through tests/support/small-drive.sh}
  drive=${SMALL_DRIVE_ROOT:?run through tests/support/small-drive.sh}
  status=0
  # Not elevated, so that the run measures the user's temporary folder on
  # that drive (an elevated one goes to the system's temporary folder).
  VARDECK_TEST_SEAM=not-elevated bash "$source_dir/scripts/demo.sh" --no-build \
    --build-dir "$binary_dir" --launcher "$binary_dir/launcher/VardeckSetupSeams.exe" \
    --temp "$mount_dir" --temp-windows "$drive" >"$out/stdout" 2>"$out/stderr" || status=$?
  cat "$out/stdout" "$out/stderr"
  [ $status -eq 1 ] || { echo "demo.sh exited with $status, not 1, although the launcher failed" >&2; exit 1; }
  check "$out/stderr" "^demo.sh: FAILED: the launcher ended with exit code 1"
  check "$out/stdout" "message box: .*${drive%\\}"
  [ -z "$(ls -A "$mount_dir")" ] || { echo "the failed run left files on the drive" >&2; ls -la "$mount_dir" >&2; exit 1; }
  ;;
*)
  echo "usage: demo_script_test.sh whole|full-drive" >&2
  exit 2
  ;;
esac

# The scratch folder of this run (others may run the demo at the same time).
scratch=$(sed -n 's/^== scratch folder \(.*\) (removed at the end)$/\1/p' "$out/stdout")
[ -n "$scratch" ] || { echo "demo.sh did not name its scratch folder" >&2; exit 1; }
[ ! -e "$scratch" ] || { echo "demo.sh left its scratch folder $scratch behind" >&2; exit 1; }
echo "demo_script_test.sh $mode: as expected"
