#!/usr/bin/env bash
# Runs the extraction test's disk-full case against a nearly full drive: a
# 8 MiB tmpfs mapped as drive V: of the build tree's Wine prefix.
# usage: disk_full_test.sh TEST_EXE   (exit 77: no tmpfs could be mounted)
set -euo pipefail
exe=${1:?usage: disk_full_test.sh TEST_EXE}
dir=$(mktemp -d /tmp/vdarc_full_XXXXXX)
link="$VARDECK_WINE_DIR/prefix/dosdevices/v:"
cleanup() {
  rm -f "$link"
  umount "$dir" 2>/dev/null || true
  rmdir "$dir" 2>/dev/null || true
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=8m tmpfs "$dir" 2>/dev/null; then
  echo "cannot mount a tmpfs here: skipped"
  exit 77
fi
rm -f "$link"
ln -s "$dir" "$link"
VARDECK_FULL_DRIVE=V: "$VARDECK_SOURCE_DIR/scripts/wine-run.sh" "$VARDECK_WINE_DIR" "$exe" \
  --gtest_filter='ArchiveDiskFull.*' </dev/null
