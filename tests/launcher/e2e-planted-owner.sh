#!/usr/bin/env bash
# e2e-planted-owner.sh TEST_EXE: plants, in the Wine prefix's system
# temporary folder, two folders of the run folder's form whose records say
# that their processes have ended: one of another owner (its files belong to
# another Unix user, which Wine reports as another owner; needs root, else
# the case counts as skipped) and one of the run's own owner; then runs the
# end-to-end case that starts the launcher beside them. The sweep removes
# only the second. Both are removed here at the end.
set -euo pipefail
test_exe=${1:?usage: e2e-planted-owner.sh TEST_EXE}
wine_dir=${VARDECK_WINE_DIR:?}
source_dir=${VARDECK_SOURCE_DIR:?}
temp=$wine_dir/prefix/drive_c/windows/temp
[ -d "$temp" ] || { echo "e2e-planted-owner.sh: no $temp" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "e2e-planted-owner.sh: needs root to give a folder another owner" >&2
  exit 77
fi

other=VDK$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
same=VDK$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
trap 'rm -rf "${temp:?}/$other" "${temp:?}/$same"' EXIT
for name in "$other" "$same"; do
  mkdir -p "$temp/$name/VDKSetup0"
  # The launcher of this record has ended long ago: no process has this id.
  printf 'L 4294967292 0000000000000001\r\n' >"$temp/$name/run.txt"
  printf 'x\n' >"$temp/$name/VDKSetup0/a.txt"
done
chown -R 65534:65534 "$temp/$other"

VARDECK_E2E_PLANTED_OWNER="$other|$same" \
  "$source_dir/scripts/wine-run.sh" "$wine_dir" "$test_exe" \
  --gtest_filter='LauncherTest.PlantedFolderOfAnotherOwner*' </dev/null
