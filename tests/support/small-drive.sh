#!/usr/bin/env bash
# small-drive.sh SIZE COMMAND [ARG...]: runs COMMAND with a small drive of
# its own, for tests of what the launcher does when space runs short: a
# tmpfs of SIZE (as mount takes it: 1m, 8m, 12m) mounted in the build tree's
# Wine folder (VARDECK_WINE_DIR) and mapped to a free drive letter of its
# Wine prefix. COMMAND finds the drive in
#   SMALL_DRIVE_DIR    the mount point, a host path
#   SMALL_DRIVE_ROOT   its root as Windows programs name it, e.g. "T:\"
# The mapping and the mount are taken away again whatever COMMAND does, and
# the exit code is COMMAND's.
#
# Mounting needs root. Without it, or where this machine refuses a tmpfs
# mount, nothing is run and the exit code is 77, which CTest reports as a
# skipped test (SKIP_RETURN_CODE; vardeck_add_wine_script_test SMALL_DRIVE
# sets it).
set -euo pipefail
usage="usage: small-drive.sh SIZE COMMAND [ARG...]"
size=${1:?$usage}
shift
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
wine_dir=${VARDECK_WINE_DIR:?VARDECK_WINE_DIR names the build tree\'s Wine folder}
dosdevices="$wine_dir/prefix/dosdevices"
[ -d "$dosdevices" ] || { echo "small-drive.sh: no Wine prefix in $wine_dir" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "small-drive.sh: skipped: mounting a small drive needs root"
  exit 77
fi

mount_dir=$(mktemp -d "$wine_dir/small-drive.XXXXXX")
link=
mounted=0
cleanup() {
  if [ -n "$link" ]; then rm -f "$link"; fi
  # A process that still has the drive open (one the test left, which
  # scripts/wine-test.sh ends after this) makes it busy: then it is taken
  # away as soon as that process has gone.
  if [ $mounted -eq 1 ]; then umount "$mount_dir" 2>/dev/null || umount -l "$mount_dir" || true; fi
  rmdir "$mount_dir" 2>/dev/null || true
}
trap cleanup EXIT

if ! error=$(mount -t tmpfs -o "size=$size" tmpfs "$mount_dir" 2>&1); then
  echo "small-drive.sh: skipped: no tmpfs can be mounted here: $error"
  exit 77
fi
mounted=1

# A letter is claimed by creating its link, which fails when the name
# exists (-T: even when it is a link to a folder), so runs at the same time
# never share one.
letter=
for l in t s r q p o n m u v w x y; do
  if ln -sT "$mount_dir" "$dosdevices/$l:" 2>/dev/null; then
    letter=$l
    link="$dosdevices/$l:"
    break
  fi
done
[ -n "$letter" ] || { echo "small-drive.sh: no free drive letter in $dosdevices" >&2; exit 1; }

export SMALL_DRIVE_DIR="$mount_dir"
export SMALL_DRIVE_ROOT="${letter^^}:\\"
echo "small-drive.sh: $size at $SMALL_DRIVE_ROOT ($SMALL_DRIVE_DIR)"
status=0
"$@" || status=$?
exit $status
