#!/usr/bin/env bash
# kit_test.sh KIT.tar.gz [WIN32_BUILD_DIR]: the release kit on a machine
# without a compiler.
#
# 1. A root of its own holds only a static busybox and the kit; the test
#    checks that no compiler, linker or CMake is to be found in it, then,
#    inside it (chroot, or a user namespace when not root), unpacks the kit,
#    checks its SHA256SUMS, makes a setup from a small payload (names with
#    blanks and letters outside ASCII, a sub-folder, an archive that stays in
#    the setup) with the kit's launcher and stand-ins, packs the same payload
#    on its own and verifies and lists every archive, and the setup itself.
# 2. Outside, the setup's embedded archives must be exactly those archives,
#    byte for byte (tests/archive/check_payload_resources.py).
# 3. The tarball's members: one time for all, owner 0, fixed modes.
# 4. The same sources in a second checkout at another path (a clone of
#    this one's commit with its uncommitted changes and untracked files)
#    give, with scripts/kit.sh, the same tarball and zip, byte for byte
#    (not done, with a line saying so, outside a git checkout).
# 5. With WIN32_BUILD_DIR (a win32 build tree with its tests built: the
#    front-end closer), the setup runs under Wine in a prefix of its own:
#    the stand-in front end must receive the setup's archives, find the
#    unpacked files, and its cleanup (the kit's holdpid) must leave nothing.
#    The Windows kit beside KIT (the .zip of the same version) must then make
#    the same setup with its vdarc.exe (tests/kit/windows_kit_test.sh).
#
# Exit code 0 when all of it passed; 77 (skipped) when no root of its own
# can be entered (neither root nor user namespaces).
set -euo pipefail
kit=$(realpath "${1:?usage: kit_test.sh KIT.tar.gz [WIN32_BUILD_DIR]}")
build=${2:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$kit" ] || { echo "kit_test: no kit $kit" >&2; exit 1; }

fail() {
  echo "kit_test: FAILED: $*" >&2
  exit 1
}

busybox=$(command -v busybox || true)
[ -n "$busybox" ] || fail "no busybox (bootstrap installs busybox-static)"
file -b "$busybox" | grep -q 'statically linked' || fail "$busybox is not statically linked"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kit-test.XXXXXX")
cleanup() {
  if [ -n "${build:-}" ] && [ -f "$scratch/wine/env" ]; then
    "$src/scripts/wine-harness.sh" stop "$scratch/wine" >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# --- 1. a root without a compiler -----------------------------------------
root=$scratch/root
mkdir -p "$root/bin" "$root/tmp" "$root/out"
cp "$busybox" "$root/bin/busybox"
for applet in sh tar gzip mkdir cp ls cat echo find sha256sum printf rm grep; do
  ln -s busybox "$root/bin/$applet"
done
cp "$kit" "$root/kit.tar.gz"
cat >"$root/check.sh" <<'EOF'
set -eu
PATH=/bin
export PATH
# Nothing here can build anything.
for tool in gcc g++ cc c++ clang clang++ ld cmake make ninja i686-w64-mingw32-g++; do
  # (no /dev in this root: command -v prints the path it finds, if any)
  if command -v "$tool"; then echo "a build tool is here: $tool"; exit 1; fi
done
found=$(find / -xdev \( -name 'gcc*' -o -name 'cc1*' -o -name 'ld' -o -name 'cmake*' -o -name '*.a' \) 2>/tmp/find.err)
if [ -n "$found" ]; then echo "build tools found: $found"; exit 1; fi

mkdir /kit && cd /kit && tar -xzf /kit.tar.gz
cd /kit/vardeck-setup-kit-*
sha256sum -c SHA256SUMS
kit=$(pwd)

# A small payload: six archives and one that stays in the setup.
p=/payload
mkdir -p "$p/FUNDA/System" "$p/SETUPFUNDA" "$p/SETUPQUILLET" "$p/QUILLET/Données" \
  "$p/VDIMAGE" "$p/VDVERSION" "$p/VDHELP"
echo "[Vardeck]" >"$p/FUNDA/Vardeck.ini"
i=0; while [ $i -lt 200 ]; do echo "line $i of the core data"; i=$((i + 1)); done >"$p/FUNDA/System/core.dat"
echo "Grüße" >"$p/QUILLET/Données/Übersicht.txt"
echo "notes" >"$p/QUILLET/Quillet Notes.txt"
echo "setup" >"$p/SETUPQUILLET/setup.ini"
echo "image" >"$p/VDIMAGE/image.bin"
echo "1.0" >"$p/VDVERSION/version.txt"
echo "help" >"$p/VDHELP/help.txt"
cp "$kit/stand-ins/Zelstart.exe" "$kit/stand-ins/holdpid.exe" "$p/SETUPFUNDA/"

"$kit/vdarc" make-setup "$kit/VardeckSetup.exe" "$p" -o /out/MySetup.exe
# The finished setup is inspected as RELEASE.md says: every archive listed
# with its entries, and all of them intact.
"$kit/vdarc" verify /out/MySetup.exe
"$kit/vdarc" list /out/MySetup.exe >/out/setup-list.txt
for name in FUNDA SETUPFUNDA SETUPQUILLET QUILLET VDIMAGE VDVERSION VDHELP; do
  grep -q "^archive $name " /out/setup-list.txt || { echo "vdarc list does not show $name"; exit 1; }
done
grep -q 'Quillet Notes.txt$' /out/setup-list.txt || { echo "vdarc list does not show QUILLET's entries"; exit 1; }
"$kit/vdarc" pack-payload "$p" -o /out/archives
for a in /out/archives/*.vdarc; do
  "$kit/vdarc" verify "$a"
  "$kit/vdarc" list "$a"
done
echo "kit_test: setup made and verified without a compiler"
EOF

enter_root() {
  if [ "$(id -u)" -eq 0 ]; then
    chroot "$root" /bin/sh /check.sh
  elif unshare --user --map-root-user true 2>/dev/null; then
    unshare --user --map-root-user chroot "$root" /bin/sh /check.sh
  else
    echo "kit_test: skipped: neither root nor user namespaces to enter a root of its own"
    exit 77
  fi
}
enter_root || fail "making or verifying the setup inside the root without a compiler"

setup=$root/out/MySetup.exe
[ -x "$setup" ] || fail "make-setup wrote no executable $setup"
file -b "$setup" | grep -q '^PE32 executable' || fail "$setup is not a 32-bit Windows program"

# --- 2. the setup carries exactly the packed archives ------------------------
vdarc=$(ls "$root"/kit/vardeck-setup-kit-*/vdarc)
# Debian's python3, which has python3-pefile (another python3 may come first on PATH).
/usr/bin/python3 "$src/tests/archive/check_payload_resources.py" --vdarc "$vdarc" \
  "$setup" "$root/out/archives" FUNDA,QUILLET,SETUPFUNDA,SETUPQUILLET,VDHELP,VDIMAGE,VDVERSION ||
  fail "the setup's archives are not those of its payload"

# --- 3. the tarball's members -------------------------------------------------
/usr/bin/python3 - "$kit" <<'PY' || fail "the tarball's members"
import sys, tarfile
t = tarfile.open(sys.argv[1])
members = t.getmembers()
times = {m.mtime for m in members}
assert len(times) == 1, "members of different times: %s" % sorted(times)
for m in members:
    assert (m.uid, m.gid) == (0, 0), "%s: owner %d:%d" % (m.name, m.uid, m.gid)
    want = 0o755 if m.isdir() or m.name.endswith("/vdarc") else 0o644
    assert m.mode == want, "%s: mode %o, not %o" % (m.name, m.mode, want)
    # Its recipe, whole: the Linux tool's lines, no marker of them.
    if m.name.endswith("/RELEASE.md"):
        recipe = t.extractfile(m).read().decode()
        assert "./vdarc make-setup" in recipe and "sha256sum -c" in recipe, "RELEASE.md lacks the Linux recipe"
        assert "<!--" not in recipe and "@VERSION@" not in recipe, "RELEASE.md keeps a marker"
PY

# --- 4. a second checkout builds the same kit ---------------------------------
if ! git -C "$src" rev-parse --verify -q HEAD >/dev/null; then
  echo "kit_test: no second build: $src is not a git checkout"
else
  again=$scratch/again
  git clone -q --no-hardlinks "$src" "$again" || fail "cloning $src"
  git -C "$src" diff HEAD --binary >"$scratch/changes.diff"
  if [ -s "$scratch/changes.diff" ]; then
    git -C "$again" apply --whitespace=nowarn "$scratch/changes.diff" || fail "applying the uncommitted changes to the clone"
  fi
  (cd "$src" && git ls-files -z --others --exclude-standard | tar --null -T - -cf -) | tar -C "$again" -xf - ||
    fail "copying the untracked files to the clone"
  bash "$again/scripts/kit.sh" >"$scratch/again.log" 2>&1 || { tail -n 30 "$scratch/again.log" >&2; fail "kit.sh in the second checkout"; }
  for made in "$kit" "${kit%-linux-x86_64.tar.gz}-windows-x86.zip"; do
    cmp "$made" "$again/dist/$(basename "$made")" ||
      fail "$(basename "$made") from a second checkout of the same sources differs"
  done
fi

# --- 5. the setup runs under Wine ---------------------------------------------
if [ -z "$build" ]; then
  echo "kit_test: passed (without the run under Wine: no win32 build tree given)"
  exit 0
fi
closer=$build/tests/launcher/final_wait_front_end_closer.exe
[ -f "$closer" ] || fail "no $closer (build the win32 tree's tests)"
wine_dir=$scratch/wine
mkdir -p "$wine_dir"
"$src/scripts/wine-harness.sh" start "$wine_dir" >/dev/null || fail "starting a Wine harness"
mkdir "$scratch/temp"
"$src/scripts/wine-start-launcher.sh" "$wine_dir" "$setup" "$scratch/temp" "$scratch/report.txt" \
  </dev/null >/dev/null 2>&1 || true
for _ in $(seq 1 300); do  # at most 60 s
  [ -s "$scratch/report.txt" ] && break
  sleep 0.2
done
[ -s "$scratch/report.txt" ] || fail "the setup did not start its front end under Wine"
sleep 0.5  # the report is written in one go; let it be closed
report=$(tr -d '\r' <"$scratch/report.txt")
# The archive left in the setup, as the front end read it from ResourceFile.
grep -qx 'VDHELP: 1 entry' <<<"$report" || fail "the front end did not read VDHELP: $report"
grep -qx '  help.txt' <<<"$report" || fail "the front end did not list VDHELP's entry: $report"
script=$(head -1 <<<"$report" | sed -n 's/.* CleanUp="\([^"]*\)".*/\1/p')
run_folder=${script%\\*}
[ -n "$run_folder" ] || fail "no CleanUp in the front end's command line: $report"
# Under Wine every process is elevated: the run folder is C:\windows\Temp\VDK<hex>.
host_run_folder=$wine_dir/prefix/drive_c/windows/temp/${run_folder##*\\}
[ -d "$host_run_folder" ] || fail "the run folder $run_folder is not at $host_run_folder"
for f in VDKSetup0/Vardeck.ini VDKSetup0/System/core.dat "VDKSetup0/Quillet Notes.txt" \
         VDKSetup0/setup.ini VDKSetup0/version.txt VDKSetup0/holdpid.exe; do
  [ -f "$host_run_folder/$f" ] || fail "not unpacked: $f (in $host_run_folder)"
done
"$src/scripts/wine-run.sh" "$wine_dir" "$closer" "Z:${scratch//\//\\}\\temp" "$run_folder" \
  </dev/null >/dev/null 2>&1 || fail "closing the front end did not remove $run_folder"
[ ! -e "$host_run_folder" ] || fail "the cleanup left $host_run_folder"
# --- 6. the Windows kit beside it makes the same setup -----------------------
bash "$src/tests/kit/windows_kit_test.sh" "${kit%-linux-x86_64.tar.gz}-windows-x86.zip" "$vdarc" "$wine_dir" ||
  fail "the Windows kit"

echo "kit_test: passed (the setup ran under Wine and cleaned up after itself)"
