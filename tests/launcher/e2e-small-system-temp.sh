#!/usr/bin/env bash
# e2e-small-system-temp.sh TEST_EXE FILTER: runs the launcher's end-to-end
# tests selected by the GoogleTest FILTER while the system's temporary folder
# of the build tree's Wine prefix (drive_c/windows/temp, where an elevated
# run keeps its files) is a small volume of its own: a tmpfs of 8 MiB mounted
# over it, so that the folder has less than the launcher's minimum free while
# its drive C: has room. What the folder held is hidden meanwhile and there
# again afterwards. The test finds VARDECK_E2E_SMALL_SYSTEM_TEMP set.
#
# Mounting needs root. Without it, or where this machine refuses a tmpfs
# mount, nothing is run and the exit code is 77 (a skipped test).
set -euo pipefail
usage="usage: e2e-small-system-temp.sh TEST_EXE FILTER"
test_exe=${1:?$usage}
filter=${2:?$usage}
wine_dir=${VARDECK_WINE_DIR:?}
source_dir=${VARDECK_SOURCE_DIR:?}
folder="$wine_dir/prefix/drive_c/windows/temp"
[ -d "$folder" ] || { echo "e2e-small-system-temp.sh: no $folder" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "e2e-small-system-temp.sh: skipped: mounting a small volume needs root"
  exit 77
fi
mounted=0
cleanup() {
  # A process that still has the folder open makes it busy: then it is
  # taken away as soon as that process lets go.
  if [ $mounted -eq 1 ]; then umount "$folder" 2>/dev/null || umount -l "$folder"; fi
}
trap cleanup EXIT
if ! error=$(mount -t tmpfs -o size=8m,mode=1777 tmpfs "$folder" 2>&1); then
  echo "e2e-small-system-temp.sh: skipped: no tmpfs can be mounted here: $error"
  exit 77
fi
mounted=1
echo "e2e-small-system-temp.sh: 8 MiB mounted over $folder"
VARDECK_E2E_SMALL_SYSTEM_TEMP=1 \
  bash "$source_dir/tests/launcher/in-locales.sh" "$test_exe" "$filter" en_US
