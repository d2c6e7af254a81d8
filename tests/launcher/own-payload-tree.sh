#!/usr/bin/env bash
# own-payload-tree.sh ZELSTART HOLDPID: a win32 build tree configured with a
# payload of one's own, as the README's shipping section says
# (cmake --preset win32 -DVARDECK_PAYLOAD_DIR=...), builds, and its own
# tests and the demo still run on the demo payload.
#
# The payload has no VDIMAGE (which a setup may leave out) and carries
# ZELSTART and HOLDPID (this tree's stand-ins) as its front end. The tree
# (under VARDECK_BINARY_DIR/own-payload-tree, kept between runs so that a
# later run builds only what changed) must:
#   - build the launcher, the end-to-end test and its setups;
#   - carry the payload of its own in its VardeckSetup.exe, while every
#     launcher its end-to-end test runs carries the demo payload;
#   - pass a run of its end-to-end test (its own CTest entry, with its own
#     Wine harness): the normal run, which compares the unpacked files with
#     the demo payload, and the setup without VDIMAGE;
#   - run scripts/demo.sh, which names the payload of its own, runs the
#     demo payload all the same and ends "demo done".
set -euo pipefail
zelstart=${1:?usage: own-payload-tree.sh ZELSTART HOLDPID}
holdpid=${2:?usage: own-payload-tree.sh ZELSTART HOLDPID}
src=${VARDECK_SOURCE_DIR:?}
work=${VARDECK_BINARY_DIR:?}/own-payload-tree
payload=$work/payload
tree=$work/build
fail() {
  echo "own-payload-tree: FAILED: $*" >&2
  exit 1
}
# The tree's Wine prefix (its CTest entry and demo.sh make it) takes more
# than a GiB: it goes at the end, the tree stays.
trap 'rm -rf "$tree/wine"' EXIT

rm -rf "$payload"
mkdir -p "$payload/FUNDA" "$payload/SETUPFUNDA" "$payload/QUILLET" "$payload/VDVERSION"
echo "own application" >"$payload/FUNDA/own-application.txt"
echo "own quill" >"$payload/QUILLET/own-quill.txt"
echo "9.9" >"$payload/VDVERSION/own-version.txt"
cp "$zelstart" "$payload/SETUPFUNDA/Zelstart.exe"
cp "$holdpid" "$payload/SETUPFUNDA/holdpid.exe"

# The README's commands, from the source folder, into a tree of its own.
cd "$src"
cmake --preset win32 -B "$tree" -DVARDECK_PAYLOAD_DIR="$payload" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configuring with a payload of its own"; }
grep -q "carries the payload $payload, not the demo's" "$work/configure.log" ||
  fail "configuring does not say that the tree carries a payload of its own: $(cat "$work/configure.log")"
# A plain configure keeps it (the cache), and says so again.
cmake --preset win32 -B "$tree" >"$work/configure.log" 2>&1 || fail "configuring again"
grep -q "carries the payload $payload, not the demo's" "$work/configure.log" ||
  fail "a plain configure does not say that the cached payload is not the demo's"
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8  # the machine may be shared
cmake --build "$tree" -j "$jobs" --target launcher_e2e_test VardeckDemoRun >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "building the tree with a payload of its own"; }

# Its launcher carries its own payload; what its tests run carries the demo's.
vdarc=$(sed -n 's/^VARDECK_HOST_TOOLS_DIR:[A-Z]*=//p' "$tree/CMakeCache.txt")/vdarc/vdarc
"$vdarc" list "$tree/launcher/VardeckSetup.exe" | grep -q 'own-application.txt$' ||
  fail "the tree's VardeckSetup.exe does not carry the payload of its own"
demo_entry=Vardeck.ini  # a file of the demo payload's FUNDA
[ -f "$src/demo/payload/FUNDA/$demo_entry" ] || fail "the demo payload has no FUNDA/$demo_entry"
ctest --test-dir "$tree" -R '^launcher_e2e_test$' --show-only=json-v1 >"$work/tests.json"
/usr/bin/python3 - "$work/tests.json" "$src/demo/payload" <<'PY' >"$work/launchers.txt" || fail "the end-to-end test's environment"
import json, os, sys
test = [t for t in json.load(open(sys.argv[1]))["tests"] if t["name"] == "launcher_e2e_test"][0]
env = dict(e.split("=", 1) for p in test["properties"] if p["name"] == "ENVIRONMENT" for e in p["value"])
assert os.path.realpath(env["VARDECK_PAYLOAD_DIR"]) == os.path.realpath(sys.argv[2]), env["VARDECK_PAYLOAD_DIR"]
print(env["VARDECK_SETUP_EXE"])
print(env["VARDECK_SETUP_SEAMS_EXE"])
setups = env["VARDECK_E2E_SETUPS"]
for name in sorted(os.listdir(setups)):
    if os.path.isdir(os.path.join(setups, name)) and not name.endswith(".payload"):
        print(os.path.join(setups, name, "VardeckSetup.exe"))
PY
while IFS= read -r launcher; do
  listing=$("$vdarc" list "$launcher") || fail "vdarc list $launcher"
  grep -q 'own-application.txt$' <<<"$listing" && fail "$launcher, run by the tests, carries the payload of its own"
  grep -qF "$demo_entry" <<<"$listing" || fail "$launcher, run by the tests, does not carry the demo payload ($demo_entry)"
done <"$work/launchers.txt"

# Its own end-to-end runs, through its own CTest (and Wine harness).
GTEST_FILTER='LauncherTest.NormalRunUnpacksWritesTheScriptAndHandsOff:LauncherTest.MissingArchiveIsSkippedAndTheRestUnpacked' \
  ctest --test-dir "$tree" -R '^launcher_e2e_test$' --output-on-failure >"$work/ctest.log" 2>&1 ||
  { tail -n 60 "$work/ctest.log" >&2; fail "the tree's end-to-end test"; }
grep -q '\[  PASSED  \] 2 tests' "$tree/Testing/Temporary/LastTest.log" ||
  fail "the tree's end-to-end test did not run both runs: $(grep -E '^\[' "$tree/Testing/Temporary/LastTest.log" | tail -5)"

# The demo names the payload of its own and runs the demo's.
bash scripts/demo.sh --no-build --build-dir "$tree" >"$work/demo.log" 2>&1 ||
  { tail -n 30 "$work/demo.log" >&2; fail "demo.sh on the tree with a payload of its own"; }
grep -q "carries the payload $payload (VARDECK_PAYLOAD_DIR), not the demo's" "$work/demo.log" ||
  fail "demo.sh does not say that the tree carries a payload of its own"
grep -q "UVARDECK_PAYLOAD_DIR" "$work/demo.log" || fail "demo.sh does not say how to go back to the demo payload"
grep -qF "$demo_entry" "$work/demo.log" || fail "demo.sh did not unpack the demo payload ($demo_entry)"
grep -q 'own-application.txt' "$work/demo.log" && fail "demo.sh ran the payload of its own as the demo"
tail -n 1 "$work/demo.log" | grep -q '^== demo done' || fail "demo.sh did not end with demo done"
echo "own-payload-tree: passed"
