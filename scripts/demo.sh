#!/usr/bin/env bash
# Builds the launcher (preset win32) with its default demo payload and runs it
# under Wine in a virtual display, with a temporary folder of its own; prints
# what it did and its exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"

wine_dir=build/win32/wine
scripts/wine-harness.sh start "$wine_dir"
trap 'scripts/wine-harness.sh stop "$wine_dir"' EXIT

run_dir=$(mktemp -d /tmp/vardeck-demo.XXXXXX)
mkdir -p "$run_dir/temp"
echo "== running VardeckSetup.exe with TMP=$run_dir/temp"
set +e
TMP="Z:${run_dir//\//\\}\\temp" TEMP="Z:${run_dir//\//\\}\\temp" \
  scripts/wine-run.sh "$wine_dir" build/win32/launcher/VardeckSetup.exe </dev/null
code=$?
set -e
echo "== exit code: $code"
echo "== temporary folder afterwards:"
(cd "$run_dir/temp" && find . | sort)
