#!/usr/bin/env bash
# e2e-planted-links.sh TEST_EXE: plants, in the Wine prefix's system
# temporary folder, a folder of the run folder's form whose record says that
# its processes have ended, holding Unix links (which Wine shows as links,
# and which a Windows program under Wine cannot make) to a file and to a
# folder outside; then runs the end-to-end case that starts the launcher
# beside it. What the links point to must be untouched afterwards, whatever
# the case reports. (Wine follows a Unix link in every deletion, so the
# sweep leaves the links, and the planted folder and its record with them;
# it is removed here.)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=e2e-planted.sh
. "$(dirname "$0")/e2e-planted.sh"

outside=$(mktemp -d)
name=$(planted_name)
trap 'rm -rf "$outside" "${temp:?}/$name"' EXIT
printf 'keep\n' >"$outside/file.txt"
printf 'keep\n' >"$outside/hard.txt"
mkdir "$outside/dir"
printf 'keep\n' >"$outside/dir/inner.txt"
mkdir "$temp/$name"
plant_dead_record "$temp/$name"
ln -s "$outside/file.txt" "$temp/$name/file-link.txt"
ln -s "$outside/dir" "$temp/$name/dir-link"

status=0
VARDECK_E2E_PLANTED_LINKS="$name|$outside" \
  run_planted_case 'CleanupEndTest.PlantedRunFolderWithLinks*' || status=1
for f in file.txt hard.txt dir/inner.txt; do
  if [ "$(cat "$outside/$f" 2>/dev/null)" != keep ]; then
    echo "e2e-planted-links.sh: $outside/$f was changed or removed" >&2
    status=1
  fi
done
exit $status
