# Sourced by the e2e-planted-*.sh scripts, which plant dead run folders in
# the Wine prefix's system temporary folder and then run one end-to-end
# case beside them. Sets test_exe (the script's first argument), wine_dir,
# source_dir and temp (that folder, which must exist), and gives:
#   planted_name           a new name of the run folder's form
#   plant_dead_record DIR  DIR/run.txt, a record whose launcher has ended
#                          long ago
#   run_planted_case FILTER
#                          the end-to-end cases FILTER of test_exe (the
#                          caller's environment passed on)
# shellcheck shell=bash
script_name=${0##*/}
test_exe=${1:?usage: $script_name TEST_EXE}
wine_dir=${VARDECK_WINE_DIR:?}
source_dir=${VARDECK_SOURCE_DIR:?}
temp=$wine_dir/prefix/drive_c/windows/temp
[ -d "$temp" ] || { echo "$script_name: no $temp" >&2; exit 1; }

planted_name() {
  echo "VDK$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
}

plant_dead_record() {
  # No process has this id.
  printf 'L 4294967292 0000000000000001\r\n' >"$1/run.txt"
}

run_planted_case() {
  "$source_dir/scripts/wine-run.sh" "$wine_dir" "$test_exe" --gtest_filter="$1" </dev/null
}
