#!/usr/bin/env bash
# disk_full_test.sh TEST_EXE: runs the extraction test's disk-full case
# against the nearly full drive that tests/support/small-drive.sh made
# (SMALL_DRIVE_ROOT; 8 MiB).
set -euo pipefail
exe=${1:?usage: small-drive.sh 8m disk_full_test.sh TEST_EXE}
root=${SMALL_DRIVE_ROOT:?usage: small-drive.sh 8m disk_full_test.sh TEST_EXE}
VARDECK_FULL_DRIVE=${root%\\} "$VARDECK_SOURCE_DIR/scripts/wine-run.sh" "$VARDECK_WINE_DIR" "$exe" \
  --gtest_filter='ArchiveDiskFull.*' </dev/null
