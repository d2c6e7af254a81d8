#!/usr/bin/env bash
# The Windows build of vdarc under Wine: packs the fixture payload, and the
# host vdarc accepts the archive and lists the same entries as its own pack
# of the same folder; the Windows build unpacks it again; failures give exit
# codes other than 0.
# usage: vdarc_wine_test.sh VDARC_EXE HOST_VDARC FIXTURE_DIR
set -euo pipefail
exe=${1:?}; host=${2:?}; fixture=${3:?}
work=$(mktemp -d /tmp/vdarc_wine_XXXXXX)
trap 'rm -rf "$work"' EXIT
win() { echo "Z:${1//\//\\}"; }
run() { "$VARDECK_SOURCE_DIR/scripts/wine-run.sh" "$VARDECK_WINE_DIR" "$exe" "$@" </dev/null; }

run pack "$(win "$fixture")" -o "$(win "$work/win.vdarc")"
"$host" verify "$work/win.vdarc"
"$host" pack "$fixture" -o "$work/host.vdarc"
# Same names, sizes and packed sizes (the times may differ by access).
columns() { "$host" list "$1" | awk 'NR > 1 && NF > 8 { print $1, $2, substr($0, index($0, $9)) }'; }
diff <(columns "$work/win.vdarc") <(columns "$work/host.vdarc")

run extract "$(win "$work/win.vdarc")" "$(win "$work/out")"
diff -r "$fixture" "$work/out"

run --help | grep -q "vdarc pack"
if run verify "$(win "$work/missing.vdarc")" 2>/dev/null; then
  echo "verify of a missing archive succeeded" >&2
  exit 1
fi
head -c -1 "$work/win.vdarc" > "$work/cut.vdarc"
if run verify "$(win "$work/cut.vdarc")" 2>/dev/null; then
  echo "verify of a truncated archive succeeded" >&2
  exit 1
fi
echo "vdarc.exe under Wine: pack, verify, extract and failures as expected"
