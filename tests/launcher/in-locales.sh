#!/usr/bin/env bash
# in-locales.sh TEST_EXE FILTER LOCALE...: runs the GoogleTest executable
# TEST_EXE under the build tree's Wine harness with the tests selected by
# FILTER, once in each of the given locales (en_US, de_DE, fr_FR, it_IT: the
# UTF-8 locales that scripts/bootstrap.sh generates). Wine takes the language
# id and the ANSI and OEM code pages from LANG/LC_ALL, and the test finds the
# language in VARDECK_E2E_LANGUAGE. Fails when any run fails.
set -euo pipefail
usage="usage: in-locales.sh TEST_EXE FILTER LOCALE..."
test_exe=${1:?$usage}
filter=${2:?$usage}
shift 2
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
wine_dir=${VARDECK_WINE_DIR:?}
source_dir=${VARDECK_SOURCE_DIR:?}

status=0
for locale in "$@"; do
  if ! grep -qix "$locale.utf-\?8" <<<"$(locale -a 2>/dev/null)"; then
    echo "in-locales.sh: locale $locale.UTF-8 is not generated (scripts/bootstrap.sh)" >&2
    status=1
    continue
  fi
  echo "== $filter in $locale"
  log=$(mktemp)
  set +e
  LANG=$locale.UTF-8 LC_ALL=$locale.UTF-8 VARDECK_E2E_LANGUAGE=${locale%_*} \
    "$source_dir/scripts/wine-run.sh" "$wine_dir" "$test_exe" \
    --gtest_filter="$filter" </dev/null >"$log" 2>&1
  rc=$?
  set -e
  # The output holds text in the locale's code page, which grep would take
  # for binary data and hide behind one line: -a shows it whole.
  grep -a -v 'setlocale: LC_ALL' "$log" || true
  rm -f "$log"
  [ $rc -eq 0 ] || status=1
done
exit $status
