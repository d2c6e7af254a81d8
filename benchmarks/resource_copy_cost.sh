#!/usr/bin/env bash
# What the elevated run's copy of the launcher costs: the time from start to
# the front end's start of the same setup run elevated (a run folder of its
# own, the launcher copied into it) and as when not elevated (the test
# build with VARDECK_TEST_SEAM=not-elevated: no copy), interleaved under
# Wine (launcher_benchmark compare, the elevated one in the launcher slot).
#
#   benchmarks/resource_copy_cost.sh [BUILD_DIR [RUNS [MiB]]]
#
# BUILD_DIR is a win32 build tree with launcher_benchmark, VardeckSetup and
# VardeckSetupSeams built (default build/win32), RUNS the runs of each
# (default 7), MiB the size of the generated payload put in as VDIMAGE (default
# 64; mostly incompressible, so the setup is about as large). Payloads: the
# demo's, and the demo's with that generated payload as VDIMAGE.
# Starts and stops the build tree's Wine harness itself.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build/win32}" && pwd)
runs=${2:-7}
mib=${3:-64}
work=$build/benchmarks/copy-cost
# The host vdarc that packed the tree's payload (its host tree may be shared).
host_tools=$(sed -n 's/^VARDECK_HOST_TOOLS_DIR:PATH=//p' "$build/CMakeCache.txt")
vdarc=${host_tools:-$build/host-tools}/vdarc/vdarc
bench=$build/benchmarks/launcher_benchmark.exe
payload=$build/launcher/VardeckSetup_payload
archives=(FUNDA SETUPFUNDA SETUPQUILLET QUILLET VDIMAGE VDVERSION VDHELP VDSAMPLES)
for tool in "$vdarc" "$bench" "$build/launcher/VardeckSetup.exe" "$build/launcher/VardeckSetupSeams.exe"; do
  [ -e "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done
winpath() { echo "Z:${1//\//\\}"; }
run() { "$src/scripts/wine-run.sh" "$build/wine" "$@"; }
"$src/scripts/wine-harness.sh" start "$build/wine"
trap '"$src/scripts/wine-harness.sh" stop "$build/wine"' EXIT
rm -rf "$work" && mkdir -p "$work/demo" "$work/generated"
for name in "${archives[@]}"; do
  [ -f "$payload/$name.vdarc" ] || continue
  "$vdarc" extract "$payload/$name.vdarc" "$work/demo/$name" >/dev/null
  [ "$name" = VDIMAGE ] || cp -r "$work/demo/$name" "$work/generated/$name"
done
run "$bench" make-payload "$(winpath "$work/generated.vdarc")" "$mib" mixed </dev/null
"$vdarc" extract "$work/generated.vdarc" "$work/generated/VDIMAGE" >/dev/null
for kind in demo generated; do
  "$vdarc" make-setup "$build/launcher/VardeckSetup.exe" "$work/$kind" -o "$work/$kind-elevated.exe" >/dev/null
  "$vdarc" make-setup "$build/launcher/VardeckSetupSeams.exe" "$work/$kind" \
    -o "$work/$kind-not-elevated.exe" >/dev/null
  echo "$kind: setup of $(($(wc -c <"$work/$kind-elevated.exe") / 1024)) KiB"
done
echo "(the NSIS column is the same setup run as when not elevated: no copy)"
VARDECK_TEST_SEAM=not-elevated run "$bench" compare "$runs" \
  demo "$(winpath "$work/demo-elevated.exe")" - "$(winpath "$work/demo-not-elevated.exe")" \
  generated "$(winpath "$work/generated-elevated.exe")" - "$(winpath "$work/generated-not-elevated.exe")" </dev/null
