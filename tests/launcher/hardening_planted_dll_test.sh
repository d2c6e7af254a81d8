#!/usr/bin/env bash
# Planted-DLL test: a winmm.dll that marks its loading is placed beside a
# probe that starts the way the launcher does (RestrictDllSearch, then the
# millisecond counter, then winmm.dll by name) and run with Wine preferring
# native DLLs for winmm. The marker must not appear. Two controls show that
# the set-up detects a planted DLL at all: the same probe without the
# restriction, and a program that imports winmm statically.
#
#   hardening_planted_dll_test.sh PROBE STATIC_WINMM_EXE PLANTED_DLL WORK_DIR
set -euo pipefail
probe=$1 static_exe=$2 planted=$3 work=$4
run="$VARDECK_SOURCE_DIR/scripts/wine-run.sh $VARDECK_WINE_DIR"
export WINEDLLOVERRIDES="winmm=n,b"

status=0
# case: name, program, argument, marker expected (1) or not (0)
check() {
  local name=$1 program=$2 arg=$3 expect=$4
  local dir="$work/$name"
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$program" "$dir/app.exe"
  cp "$planted" "$dir/winmm.dll"
  local rc=0
  (cd "$dir" && $run "$dir/app.exe" $arg </dev/null >"$dir/out.log" 2>&1) || rc=$?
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

check restricted "$probe" restricted 0
check control-unrestricted "$probe" unrestricted 1
check control-static-import "$static_exe" "" 1
exit $status
