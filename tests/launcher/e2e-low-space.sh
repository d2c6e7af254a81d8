#!/usr/bin/env bash
# e2e-low-space.sh TEST_EXE: runs the launcher's low-space end-to-end test with
# the temporary folder at the root of a nearly full drive (an 8 MiB tmpfs,
# mapped as a drive of the build tree's Wine prefix), once in each of the
# message table's languages. Needs root for the mount; everything it sets up
# is taken down again, also when a run fails.
set -euo pipefail
test_exe=${1:?usage: e2e-low-space.sh TEST_EXE}
wine_dir=${VARDECK_WINE_DIR:?}
source_dir=${VARDECK_SOURCE_DIR:?}
dosdevices="$wine_dir/prefix/dosdevices"

letter=
for l in t s r q p o n m; do
  if [ ! -e "$dosdevices/$l:" ] && [ ! -L "$dosdevices/$l:" ]; then letter=$l; break; fi
done
[ -n "$letter" ] || { echo "e2e-low-space.sh: no free drive letter" >&2; exit 1; }

mount_dir=$(mktemp -d "$wine_dir/low-space.XXXXXX")
mounted=0
cleanup() {
  rm -f "$dosdevices/$letter:"
  if [ $mounted -eq 1 ]; then umount "$mount_dir" || true; fi
  rmdir "$mount_dir" 2>/dev/null || true
}
trap cleanup EXIT

mount -t tmpfs -o size=8m tmpfs "$mount_dir"
mounted=1
ln -s "$mount_dir" "$dosdevices/$letter:"
drive_root="${letter^^}:\\"

status=0
for locale in en_US de_DE fr_FR it_IT; do
  echo "== low space, $locale"
  log="$mount_dir.log"
  set +e
  LANG=$locale.UTF-8 LC_ALL=$locale.UTF-8 \
    VARDECK_E2E_LOW_SPACE_FOLDER="$drive_root" VARDECK_E2E_LANGUAGE=${locale%_*} \
    "$source_dir/scripts/wine-run.sh" "$wine_dir" "$test_exe" \
    --gtest_filter='LauncherTest.LowSpace*' </dev/null >"$log" 2>&1
  rc=$?
  set -e
  grep -v 'setlocale: LC_ALL' "$log" || true
  rm -f "$log"
  [ $rc -eq 0 ] || status=1
  if [ -n "$(ls -A "$mount_dir")" ]; then
    echo "files were left on the nearly full drive:" >&2
    ls -la "$mount_dir" >&2
    status=1
  fi
done
exit $status
