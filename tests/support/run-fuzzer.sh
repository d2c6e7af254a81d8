#!/usr/bin/env bash
# run-fuzzer.sh FUZZER CORPUS SEEDS [OPTION...]: the test suite's run of a
# libFuzzer target (see cmake/VardeckFuzzing.cmake), the same on every
# machine, in every checkout and at every run:
#
#  1. the committed corpus SEEDS (which is only read) is replayed: every
#     input in it runs once, so an input that once found a fault keeps
#     failing until the fault is mended, whatever the fuzzing finds;
#  2. the fuzzing itself: the OPTIONs' fixed number of runs (-runs=N) from
#     the fixed seed (-seed=N), starting from SEEDS alone (CORPUS, where
#     libFuzzer puts the inputs it finds, is emptied first).
#
# Nothing depends on time or on where the run happens: no time limit per
# input or in all (a hang is ended by the CTest entry's TIMEOUT), no
# rereading of the corpus folder on a clock, no mutations from traced
# comparisons (-use_cmp=0: the compared values include addresses), and
# addresses that do not move: the address space is laid out without
# randomization where the machine allows it (setarch -R), and the fuzzer
# runs in a scratch folder under fixed relative names (./fuzzer, seeds,
# corpus, artifacts in ./) with a fixed environment, so that neither the
# checkout's paths nor the caller's environment shift its stack or heap.
# A failing input is moved to the -artifact_prefix given. The long runs of
# docs/fuzzing.md keep the comparison tracing. The exit code is the first
# failing step's, else 0.
set -euo pipefail
usage="usage: run-fuzzer.sh FUZZER CORPUS SEEDS [OPTION...]"
fuzzer=$(readlink -f "${1:?$usage}")
corpus=${2:?$usage}
seeds=$(readlink -f "${3:?$usage}")
shift 3

# The options, with the artifact prefix made ./ (the given one is where the
# artifacts go afterwards); -runs counts repetitions of each file when the
# inputs are files, so the replay leaves it out.
prefix=
options=()
replay=()
for option in "$@"; do
  case "$option" in
    -artifact_prefix=*) prefix=${option#-artifact_prefix=}; option=-artifact_prefix=./ ;;
  esac
  options+=("$option")
  case "$option" in -runs=*) ;; *) replay+=("$option") ;; esac
done
fixed=(-timeout=0 -reload=0 -use_cmp=0)

rm -rf "$corpus"
mkdir -p "$corpus"
corpus=$(readlink -f "$corpus")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-fuzzer.XXXXXX")
keep_artifacts() {
  local file
  for file in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-* \
    "$scratch"/slow-unit-*; do
    [ -e "$file" ] || continue
    mv "$file" "${prefix:-$(dirname "$fuzzer")/}$(basename "$file")"
    echo "run-fuzzer.sh: failing input kept as ${prefix:-$(dirname "$fuzzer")/}$(basename "$file")"
  done
  rm -rf "$scratch"
}
trap keep_artifacts EXIT
ln -s "$fuzzer" "$scratch/fuzzer"
ln -s "$seeds" "$scratch/seeds"
ln -s "$corpus" "$scratch/corpus"
cd "$scratch"
run=(env -i PATH=/usr/bin:/bin)
if setarch "$(uname -m)" -R true 2>/dev/null; then run+=(setarch "$(uname -m)" -R); fi

# 1. Every committed input once.
mapfile -t inputs < <(cd seeds && find . -type f | sed 's|^\./|seeds/|' | LC_ALL=C sort)
if [ ${#inputs[@]} -gt 0 ]; then
  echo "run-fuzzer.sh: replaying the ${#inputs[@]} inputs of $seeds"
  "${run[@]}" ./fuzzer "${fixed[@]}" "${replay[@]}" "${inputs[@]}"
fi

# 2. The fixed runs.
echo "run-fuzzer.sh: fuzzing: ${options[*]}"
"${run[@]}" ./fuzzer "${fixed[@]}" "${options[@]}" corpus seeds
