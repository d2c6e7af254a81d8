#!/usr/bin/env bash
# Planted-DLL test: a winmm.dll that marks its loading is placed beside a
# probe (hardening_dll_probe.cpp) and run with Wine preferring native DLLs
# for winmm. The marker must not appear when the probe restricts the DLL
# search before loading winmm by name, when it only reads the millisecond
# counter (which loads no DLL), or when it does all three in the launcher's
# order. Two controls show that the set-up detects a planted DLL
# at all: the probe loading winmm by name without the restriction, and a
# program that imports winmm statically.
#
#   hardening_planted_dll_test.sh PROBE STATIC_WINMM_EXE PLANTED_DLL WORK_DIR
set -euo pipefail
probe=$1 static_exe=$2 planted=$3 work=$4
run="$VARDECK_SOURCE_DIR/scripts/wine-run.sh $VARDECK_WINE_DIR"
export WINEDLLOVERRIDES="winmm=n,b"

status=0
# case: name, marker expected (1) or not (0), program, its arguments
check() {
  local name=$1 expect=$2 program=$3
  shift 3
  local dir="$work/$name"
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$program" "$dir/app.exe"
  cp "$planted" "$dir/winmm.dll"
  local rc=0
  (cd "$dir" && $run "$dir/app.exe" "$@" </dev/null >"$dir/out.log" 2>&1) || rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL $name: exit code $rc"; cat "$dir/out.log"; status=1; return
  fi
  local found=0
  [ -e "$dir/planted.marker" ] && found=1
  if [ $found -ne "$expect" ]; then
    echo "FAIL $name: planted winmm.dll loaded=$found, expected $expect"; status=1
  else
    echo "ok   $name: planted winmm.dll loaded=$found"
  fi
}

check restricted-load 0 "$probe" restrict load
check counter-only 0 "$probe" counter
check launcher-start 0 "$probe" restrict counter load
check control-unrestricted-load 1 "$probe" load
check control-static-import 1 "$static_exe"
exit $status
