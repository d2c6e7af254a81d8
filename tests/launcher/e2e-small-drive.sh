#!/usr/bin/env bash
# e2e-small-drive.sh TEST_EXE SIZE FILTER LOCALE...: runs the launcher's
# end-to-end tests selected by the GoogleTest FILTER with the temporary folder
# at the root of a small drive (a tmpfs of SIZE, e.g. 8m, mapped as a drive of
# the build tree's Wine prefix), once in each of the given locales (en_US,
# de_DE, fr_FR, it_IT). The test finds the drive's root in
# VARDECK_E2E_SMALL_DRIVE and the language in VARDECK_E2E_LANGUAGE. Needs root
# for the mount; everything it sets up is taken down again, also when a run
# fails, and the drive must be empty after every run.
set -euo pipefail
usage="usage: e2e-small-drive.sh TEST_EXE SIZE FILTER LOCALE..."
test_exe=${1:?$usage}
size=${2:?$usage}
filter=${3:?$usage}
shift 3
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
wine_dir=${VARDECK_WINE_DIR:?}
source_dir=${VARDECK_SOURCE_DIR:?}
dosdevices="$wine_dir/prefix/dosdevices"

letter=
for l in t s r q p o n m; do
  if [ ! -e "$dosdevices/$l:" ] && [ ! -L "$dosdevices/$l:" ]; then letter=$l; break; fi
done
[ -n "$letter" ] || { echo "e2e-small-drive.sh: no free drive letter" >&2; exit 1; }

mount_dir=$(mktemp -d "$wine_dir/small-drive.XXXXXX")
mounted=0
cleanup() {
  rm -f "$dosdevices/$letter:"
  if [ $mounted -eq 1 ]; then umount "$mount_dir" || true; fi
  rmdir "$mount_dir" 2>/dev/null || true
}
trap cleanup EXIT

mount -t tmpfs -o "size=$size" tmpfs "$mount_dir"
mounted=1
ln -s "$mount_dir" "$dosdevices/$letter:"
drive_root="${letter^^}:\\"

status=0
for locale in "$@"; do
  VARDECK_E2E_SMALL_DRIVE="$drive_root" \
    bash "$source_dir/tests/launcher/in-locales.sh" "$test_exe" "$filter" "$locale" || status=1
  if [ -n "$(ls -A "$mount_dir")" ]; then
    echo "files were left on the small drive:" >&2
    ls -la "$mount_dir" >&2
    status=1
  fi
done
exit $status
