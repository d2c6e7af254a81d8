#!/usr/bin/env bash
# Runs rv_string_client beside a fresh copy of VardeckSetup.exe (the loader
# finds the executable it imports from in the program's own folder), after
# checking that the client really takes the string class from the
# executable's exports and has no copy of its own.
#
#   string_client_test.sh CLIENT_EXE LAUNCHER_EXE OBJDUMP WORK_DIR
set -euo pipefail
client=$1 launcher=$2 objdump=$3 work=$4

imports=$("$objdump" -p "$client")
if ! grep -q 'DLL Name: VardeckSetup.exe' <<<"$imports"; then
  echo "FAIL: the client does not import from VardeckSetup.exe"; exit 1
fi
from_launcher=$(awk '/DLL Name: VardeckSetup.exe/ {f = 1; next} /DLL Name:/ {f = 0} f' <<<"$imports")
if ! grep -q 'RvString' <<<"$from_launcher"; then
  echo "FAIL: the client imports no RvString member from VardeckSetup.exe"; exit 1
fi

rm -rf "$work" && mkdir -p "$work"
cp "$client" "$work/rv_string_client.exe"
cp "$launcher" "$work/VardeckSetup.exe"
cd "$work"
"$VARDECK_SOURCE_DIR/scripts/wine-run.sh" "$VARDECK_WINE_DIR" "$work/rv_string_client.exe" </dev/null
