#!/usr/bin/env bash
# e2e-small-drive.sh TEST_EXE FILTER LOCALE...: runs the launcher's
# end-to-end tests selected by the GoogleTest FILTER with the temporary folder
# at the root of the small drive that tests/support/small-drive.sh made
# (SMALL_DRIVE_ROOT, SMALL_DRIVE_DIR), once in each of the given locales
# (en_US, de_DE, fr_FR, it_IT). The test finds the drive's root in
# VARDECK_E2E_SMALL_DRIVE and the language in VARDECK_E2E_LANGUAGE. The drive
# must be empty after every run.
set -euo pipefail
usage="usage: small-drive.sh SIZE e2e-small-drive.sh TEST_EXE FILTER LOCALE..."
test_exe=${1:?$usage}
filter=${2:?$usage}
shift 2
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
source_dir=${VARDECK_SOURCE_DIR:?}
drive_root=${SMALL_DRIVE_ROOT:?$usage}
drive_dir=${SMALL_DRIVE_DIR:?$usage}

status=0
for locale in "$@"; do
  VARDECK_E2E_SMALL_DRIVE="$drive_root" \
    bash "$source_dir/tests/launcher/in-locales.sh" "$test_exe" "$filter" "$locale" || status=1
  if [ -n "$(ls -A "$drive_dir")" ]; then
    echo "files were left on the small drive:" >&2
    ls -la "$drive_dir" >&2
    status=1
  fi
done
exit $status
