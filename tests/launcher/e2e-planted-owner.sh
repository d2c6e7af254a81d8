#!/usr/bin/env bash
# e2e-planted-owner.sh TEST_EXE: plants, in the Wine prefix's system
# temporary folder, two folders of the run folder's form whose records say
# that their processes have ended: one of another owner (its files belong to
# another Unix user, which Wine reports as another owner; needs root, else
# the case counts as skipped) and one of the run's own owner; then runs the
# end-to-end case that starts the launcher beside them. The sweep removes
# only the second. Both are removed here at the end.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=e2e-planted.sh
. "$(dirname "$0")/e2e-planted.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "e2e-planted-owner.sh: needs root to give a folder another owner" >&2
  exit 77
fi

other=$(planted_name)
same=$(planted_name)
trap 'rm -rf "${temp:?}/$other" "${temp:?}/$same"' EXIT
for name in "$other" "$same"; do
  mkdir -p "$temp/$name/VDKSetup0"
  plant_dead_record "$temp/$name"
  printf 'x\n' >"$temp/$name/VDKSetup0/a.txt"
done
chown -R 65534:65534 "$temp/$other"

VARDECK_E2E_PLANTED_OWNER="$other|$same" \
  run_planted_case 'LauncherTest.PlantedFolderOfAnotherOwner*'
