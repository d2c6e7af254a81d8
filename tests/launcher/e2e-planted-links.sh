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
test_exe=${1:?usage: e2e-planted-links.sh TEST_EXE}
wine_dir=${VARDECK_WINE_DIR:?}
source_dir=${VARDECK_SOURCE_DIR:?}
temp=$wine_dir/prefix/drive_c/windows/temp
[ -d "$temp" ] || { echo "e2e-planted-links.sh: no $temp" >&2; exit 1; }

outside=$(mktemp -d)
name=VDK$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
trap 'rm -rf "$outside" "${temp:?}/$name"' EXIT
printf 'keep\n' >"$outside/file.txt"
printf 'keep\n' >"$outside/hard.txt"
mkdir "$outside/dir"
printf 'keep\n' >"$outside/dir/inner.txt"
mkdir "$temp/$name"
# The launcher of this record has ended long ago: no process has this id.
printf 'L 4294967292 0000000000000001\r\n' >"$temp/$name/run.txt"
ln -s "$outside/file.txt" "$temp/$name/file-link.txt"
ln -s "$outside/dir" "$temp/$name/dir-link"

status=0
VARDECK_E2E_PLANTED_LINKS="$name|$outside" \
  "$source_dir/scripts/wine-run.sh" "$wine_dir" "$test_exe" \
  --gtest_filter='CleanupEndTest.PlantedRunFolderWithLinks*' </dev/null || status=1
for f in file.txt hard.txt dir/inner.txt; do
  if [ "$(cat "$outside/$f" 2>/dev/null)" != keep ]; then
    echo "e2e-planted-links.sh: $outside/$f was changed or removed" >&2
    status=1
  fi
done
exit $status
