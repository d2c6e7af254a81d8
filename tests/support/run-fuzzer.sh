#!/usr/bin/env bash
# run-fuzzer.sh FUZZER CORPUS SEEDS [OPTION...]: the test suite's run of a
# libFuzzer target (see cmake/VardeckFuzzing.cmake), the same on every
# machine and at every run:
#
#  1. the committed corpus SEEDS (which is only read) is replayed: every
#     input in it runs once, so an input that once found a fault keeps
#     failing until the fault is mended, whatever the fuzzing finds;
#  2. the fuzzing itself: the OPTIONs' fixed number of runs (-runs=N) from
#     the fixed seed (-seed=N), starting from SEEDS alone (CORPUS, where
#     libFuzzer puts the inputs it finds, is emptied first).
#
# Nothing depends on time or on the machine: no time limit per input or in
# all (a hang is ended by the CTest entry's TIMEOUT), no rereading of the
# corpus folder on a clock, and the address space is laid out without
# randomization where the machine allows it (setarch -R), because the
# values that libFuzzer's comparison tracing feeds into its mutations
# include addresses. The exit code is the first failing step's, else 0.
set -euo pipefail
usage="usage: run-fuzzer.sh FUZZER CORPUS SEEDS [OPTION...]"
fuzzer=${1:?$usage}
corpus=${2:?$usage}
seeds=${3:?$usage}
shift 3
fixed=(-timeout=0 -reload=0)
# Without randomization where the personality call is allowed.
layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then layout=(setarch "$(uname -m)" -R); fi

# 1. Every committed input once (-runs counts repetitions of each file here,
# so it is left out).
replay=()
for option in "$@"; do
  case "$option" in -runs=*) ;; *) replay+=("$option") ;; esac
done
mapfile -d '' inputs < <(find "$seeds" -type f -print0 | sort -z)
if [ ${#inputs[@]} -gt 0 ]; then
  echo "run-fuzzer.sh: replaying the ${#inputs[@]} inputs of $seeds"
  "${layout[@]}" "$fuzzer" "${fixed[@]}" "${replay[@]}" "${inputs[@]}"
fi

# 2. The fixed runs.
rm -rf "$corpus"
mkdir -p "$corpus"
echo "run-fuzzer.sh: fuzzing: $*"
exec "${layout[@]}" "$fuzzer" "${fixed[@]}" "$@" "$corpus" "$seeds"
