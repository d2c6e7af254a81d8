#!/usr/bin/env bash
# Builds the release engineer's kit: everything needed to turn a payload
# folder into a signed setup on a build agent without a compiler,
#
#   dist/vardeck-setup-kit-<version>-linux-x86_64.tar.gz
#   dist/vardeck-setup-kit-<version>-windows-x86.zip   (the same without the
#        Linux vdarc, for a Windows build agent: see the end of this script)
#
# (<version>: the project's VERSION in CMakeLists.txt), holding one folder
# vardeck-setup-kit-<version>-linux-x86_64/ with
#
#   RELEASE.md          the recipe (docs/RELEASE.md): make-setup, inspect, sign, verify
#   vdarc               the archive tool for Linux x86-64, statically linked (preset kit)
#   vdarc.exe           the same tool for Windows (32-bit, preset win32)
#   VardeckSetup.exe    the prebuilt launcher (preset win32) that make-setup takes
#   stand-ins/          the demo's stand-in Zelstart.exe and holdpid.exe, with a README
#   SHA256SUMS          the checksums of all of the above
#
# The same commit gives the same bytes: the kit's Windows programs are built
# in a tree of the kit's own, build/kit-win32 (the preset win32 with the
# demo payload, whatever build/win32 carries, and no tests), whose payload
# files all bear SOURCE_DATE_EPOCH as their time; the links stamp no time
# into the PE headers; the tarball and the zip take SOURCE_DATE_EPOCH as
# every member's time, fixed modes and owners and a fixed order.
# SOURCE_DATE_EPOCH is the last commit's time unless it is set.
#
# Installs what is missing first (scripts/bootstrap.sh). Exits non-zero with
# a line "kit.sh: FAILED: ..." when a step fails; prints "kit.sh: wrote ..."
# only when the kit is complete.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "kit.sh: FAILED: $*" >&2
  exit 1
}

bash scripts/bootstrap.sh || fail "installing the build tools (scripts/bootstrap.sh)"

version=$(sed -n 's/^project(VardeckSetup VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "CMakeLists.txt: project(VardeckSetup VERSION ...) names no version"
name=vardeck-setup-kit-$version-linux-x86_64
jobs=${VARDECK_KIT_JOBS:-$(nproc)}
log=build/kit-build.log
mkdir -p build
: >"$log"

# run WHAT COMMAND...: runs a build step with its output in the log; on
# failure shows the log's end and stops.
run() {
  local what=$1
  shift
  echo "kit.sh: $what"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "$what (the whole output is in $log)"
  fi
}

# The time of every file in the kit, and the latest one stored in the
# launcher's archives. Without a commit or SOURCE_DATE_EPOCH there is no
# time to give: the kit is not made with one of the moment.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    fail "no time for the kit's files: not a git checkout (set SOURCE_DATE_EPOCH, seconds since 1970)"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a number of seconds"
export SOURCE_DATE_EPOCH

win_tree=build/kit-win32
run "configuring vdarc for Linux (preset kit)" cmake --preset kit
run "building vdarc for Linux (preset kit)" cmake --build --preset kit -j "$jobs"
# The demo payload, always: the kit's launcher is the demo's, with its
# stand-ins, even where build/win32 was configured with a payload of its
# own. The archives store each file's time, so the launcher packs a copy of
# the demo payload and the stand-ins whose files all bear SOURCE_DATE_EPOCH
# (vdarc only clamps later times to it, and a file edited or built before
# the commit is older): the same bytes from a fresh clone and from a
# working tree. Its packed archives are made anew every time.
payload=$PWD/build/kit-payload
run "configuring the kit's win32 tree $win_tree (the demo payload)" \
  cmake --preset win32 -B "$win_tree" -DBUILD_TESTING=OFF -DVARDECK_PAYLOAD_DIR="$payload"
run "building vdarc.exe and the stand-ins (preset win32, in $win_tree)" \
  cmake --build "$win_tree" -j "$jobs" --target vdarc Zelstart holdpid
rm -rf "$payload" "$win_tree/launcher/VardeckSetup_payload"
cp -r demo/payload "$payload"
cp "$win_tree/demo/Zelstart.exe" "$win_tree/demo/holdpid.exe" "$payload/SETUPFUNDA/"
find "$payload" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
echo "kit.sh: the launcher carries the demo payload (demo/payload and the stand-ins)"
run "building the launcher (preset win32, in $win_tree)" \
  cmake --build "$win_tree" -j "$jobs" --target VardeckSetup

linux_vdarc=build/kit/vdarc/vdarc
launcher=$win_tree/launcher/VardeckSetup.exe
windows_vdarc=$win_tree/vdarc/vdarc.exe
zelstart=$win_tree/demo/Zelstart.exe
holdpid=$win_tree/demo/holdpid.exe

# expect FILE PATTERN WHY: the file exists and `file` describes it as PATTERN.
expect() {
  local file=$1 pattern=$2 why=$3 description
  [ -f "$file" ] || fail "$file was not built"
  description=$(file -b "$file")
  grep -qE "$pattern" <<<"$description" || fail "$file is not $why: $description"
}
expect "$linux_vdarc" '^ELF 64-bit .*x86-64.*statically linked' "a statically linked x86-64 program"
for exe in "$launcher" "$windows_vdarc" "$zelstart" "$holdpid"; do
  expect "$exe" '^PE32 executable .*Intel 80386' "a 32-bit x86 Windows program"
done
# One version: the project's, in the kit's name and in vdarc.
vdarc_version=$("$linux_vdarc" --version) || fail "$linux_vdarc does not run"
[[ $vdarc_version == "vdarc $version "* ]] ||
  fail "$linux_vdarc says '$vdarc_version', not version $version of CMakeLists.txt"

stage=build/kit/stage
rm -rf "$stage"
mkdir -p "$stage/$name/stand-ins"
kit=$stage/$name
# release_md linux|windows: docs/RELEASE.md for one kit. Lines between
# "<!-- linux kit only -->" and "<!-- end -->" are left out of the Windows
# kit, which has no Linux vdarc, those after "<!-- windows kit only -->" out
# of the Linux kit; the marker lines out of both. In the Windows kit the
# steps name vdarc.exe where they name ./vdarc.
release_md() {
  awk -v kind="$1" -v version="$version" '
    /^<!-- linux kit only -->$/ { skip = (kind == "windows"); next }
    /^<!-- windows kit only -->$/ { skip = (kind == "linux"); next }
    /^<!-- end -->$/ { skip = 0; next }
    !skip {
      gsub(/@VERSION@/, version)
      if (kind == "windows") gsub(/\.\/vdarc /, "vdarc.exe ")
      print
    }' docs/RELEASE.md
}
release_md linux >"$kit/RELEASE.md"
cp "$linux_vdarc" "$kit/vdarc"
cp "$windows_vdarc" "$kit/vdarc.exe"
cp "$launcher" "$kit/VardeckSetup.exe"
cp "$zelstart" "$holdpid" "$kit/stand-ins/"
cat >"$kit/stand-ins/README.txt" <<'EOF'
STAND-INS, NOT FOR SHIPPING. Zelstart.exe and holdpid.exe here are the
demo's stand-ins: Zelstart.exe only shows the command line and the archives
it received and runs the cleanup script when its window is closed; it
installs nothing. Use them to try the kit (RELEASE.md); a real setup
carries the product's own front end and holdpid in its SETUPFUNDA folder.
Like the stand-in, the real front end must start the cleanup script as
"<system folder>\cmd.exe" /d /e:on /v:off /c ... : by the interpreter's
full path, never through a search, with /d, so that the user's AutoRun
command does not run in the elevated interpreter, and with /e:on /v:off, so
that the user's command extensions and delayed expansion settings do not
change how it reads the script.
What both must do is in RELEASE.md ("The front end and holdpid").
EOF

# The Windows kit: vdarc.exe, the launcher, the stand-ins and RELEASE.md
# without the Linux tool's lines.
win_name=vardeck-setup-kit-$version-windows-x86
win_kit=$stage/$win_name
mkdir -p "$win_kit"
cp -r "$kit/vdarc.exe" "$kit/VardeckSetup.exe" "$kit/stand-ins" "$win_kit/"
release_md windows >"$win_kit/RELEASE.md"

# Fixed modes, not the umask's: folders and the Linux vdarc 0755, every
# other file 0644; then each kit's SHA256SUMS (of the contents).
for k in "$kit" "$win_kit"; do
  find "$k" -type d -exec chmod 0755 {} + &&
    find "$k" -type f -exec chmod 0644 {} + &&
    (cd "$k" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS &&
      chmod 0644 SHA256SUMS) || fail "writing $k/SHA256SUMS"
done
chmod 0755 "$kit/vdarc"

mkdir -p dist
out=dist/$name.tar.gz
rm -f "$out"
# Fixed owners, order, modes and times (every member SOURCE_DATE_EPOCH);
# gzip -n: no name or time of its own in the gzip header.
tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name \
  --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -n -9 >"$out.part" ||
  fail "packing $out"
mv "$out.part" "$out"

win_out=dist/$win_name.zip
rm -f "$win_out"
python3 scripts/kit-zip.py "$win_kit" "$win_out" "$SOURCE_DATE_EPOCH" ||
  fail "packing $win_out"
echo "kit.sh: Windows kit: $win_out ($(du -k "$win_out" | cut -f1) KiB)"
echo "kit.sh: wrote $out ($(du -k "$out" | cut -f1) KiB)"
