#!/usr/bin/env bash
# Planted-DLL test: a DLL that marks its loading is placed beside a probe
# (hardening_dll_probe.cpp) as winmm.dll, and as shell32.dll and ole32.dll
# (the hand-off's DLLs, which the launcher loads ahead on a thread), and the
# probe is run with Wine preferring native DLLs for the three. The marker
# must not appear when the probe restricts the DLL search before loading
# winmm by name, when it only reads the millisecond counter (which loads no
# DLL), when it does all three in the launcher's order, or when it loads the
# hand-off's DLLs as the launcher does, with or without the restriction
# (they are loaded from the system folder only, and must then be loaded).
# Three controls show that the set-up detects a planted DLL at all: the
# probe loading winmm, or the hand-off's DLLs, by name without the
# restriction, and a program that imports winmm statically.
#
#   hardening_planted_dll_test.sh PROBE STATIC_WINMM_EXE PLANTED_DLL WORK_DIR
set -euo pipefail
probe=$1 static_exe=$2 planted=$3 work=$4
run="$VARDECK_SOURCE_DIR/scripts/wine-run.sh $VARDECK_WINE_DIR"
export WINEDLLOVERRIDES="winmm,shell32,ole32=n,b"

status=0
# case: name, marker expected (1) or not (0), program, its arguments
check() {
  local name=$1 expect=$2 program=$3
  shift 3
  local dir="$work/$name"
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$program" "$dir/app.exe"
  for dll in winmm shell32 ole32; do cp "$planted" "$dir/$dll.dll"; done
  local rc=0
  (cd "$dir" && $run "$dir/app.exe" "$@" </dev/null >"$dir/out.log" 2>&1) || rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL $name: exit code $rc"; cat "$dir/out.log"; status=1; return
  fi
  local found=0
  [ -e "$dir/planted.marker" ] && found=1
  if [ $found -ne "$expect" ]; then
    echo "FAIL $name: planted DLL loaded=$found, expected $expect"; status=1
  else
    echo "ok   $name: planted DLL loaded=$found"
  fi
}

check restricted-load 0 "$probe" restrict load
check counter-only 0 "$probe" counter
check launcher-start 0 "$probe" restrict counter load
check hand-off-dlls 0 "$probe" restrict counter hand-off
check hand-off-dlls-unrestricted 0 "$probe" hand-off
check hand-off-dlls-loaded 0 "$probe" system
check control-unrestricted-load 1 "$probe" load
check control-unrestricted-hand-off-dlls 1 "$probe" load-hand-off
check control-static-import 1 "$static_exe"
exit $status
