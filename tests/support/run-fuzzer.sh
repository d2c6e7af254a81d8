#!/usr/bin/env bash
# run-fuzzer.sh FUZZER CORPUS SEEDS [OPTION...]: the test suite's run of a
# libFuzzer target (see cmake/VardeckFuzzing.cmake). CORPUS, where libFuzzer
# puts the inputs it finds, is emptied first, so that every run starts from
# the seed corpus SEEDS alone (which is only read) and, with a fixed -seed,
# tries the same inputs. The exit code is the fuzzer's.
set -euo pipefail
usage="usage: run-fuzzer.sh FUZZER CORPUS SEEDS [OPTION...]"
fuzzer=${1:?$usage}
corpus=${2:?$usage}
seeds=${3:?$usage}
shift 3
rm -rf "$corpus"
mkdir -p "$corpus"
exec "$fuzzer" "$@" "$corpus" "$seeds"
