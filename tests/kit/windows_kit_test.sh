#!/usr/bin/env bash
# windows_kit_test.sh KIT.zip LINUX_VDARC WINE_DIR: the Windows kit.
#
# Unpacks the zip and checks its files (vdarc.exe, the launcher, the
# stand-ins, RELEASE.md without the Linux tool's lines, SHA256SUMS that
# match them, one date and mode 0644 for every entry, the same zip when they
# are packed again); then makes one setup with a version, an icon and a splash picture
# twice, with the Linux kit's vdarc (LINUX_VDARC) and with the zip's
# vdarc.exe under the Wine harness of WINE_DIR, and compares the two: the
# same bytes. Exit code 0 when all of it holds.
set -euo pipefail
zip=$(realpath "${1:?usage: windows_kit_test.sh KIT.zip LINUX_VDARC WINE_DIR}")
linux_vdarc=$(realpath "${2:?usage: windows_kit_test.sh KIT.zip LINUX_VDARC WINE_DIR}")
wine_dir=${3:?usage: windows_kit_test.sh KIT.zip LINUX_VDARC WINE_DIR}
src=$(cd "$(dirname "$0")/../.." && pwd)
fail() {
  echo "windows_kit_test: FAILED: $*" >&2
  exit 1
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows-kit-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
windows_path() { echo "Z:${1//\//\\}"; }

/usr/bin/python3 - "$zip" "$scratch/kit" <<'PY' || fail "the zip's entries"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = sorted(i.filename.split("/", 1)[1] for i in z.infolist())
    want = sorted(["RELEASE.md", "SHA256SUMS", "VardeckSetup.exe", "vdarc.exe",
                   "stand-ins/README.txt", "stand-ins/Zelstart.exe", "stand-ins/holdpid.exe"])
    assert names == want, names
    assert len({i.date_time for i in z.infolist()}) == 1, "entries of different dates"
    assert len({i.filename.split("/")[0] for i in z.infolist()}) == 1, "more than one top folder"
    # unzip on Linux takes the mode from the high bits (0600 without them).
    for i in z.infolist():
        mode = i.external_attr >> 16
        assert i.create_system == 3 and mode == 0o100644, "%s: mode %o" % (i.filename, mode)
    # Its recipe names only what this kit holds: no Linux vdarc, no sha256sum.
    recipe = z.read([n for n in z.namelist() if n.endswith("/RELEASE.md")][0]).decode()
    for linux_only in ("./vdarc ", "sha256sum", "| `vdarc` |", "<!--"):
        assert linux_only not in recipe, "RELEASE.md names %r" % linux_only
    assert "vdarc.exe make-setup" in recipe, "RELEASE.md has no vdarc.exe recipe"
    z.extractall(sys.argv[2])
PY
kit=$(ls -d "$scratch"/kit/vardeck-setup-kit-*-windows-x86)
(cd "$kit" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not match the zip's files"
# Reproducible: the same files and date packed again give the same zip.
stamp=$(/usr/bin/python3 -c 'import calendar, sys, zipfile
print(calendar.timegm(zipfile.ZipFile(sys.argv[1]).infolist()[0].date_time + (0, 0, 0)))' "$zip")
/usr/bin/python3 "$src/scripts/kit-zip.py" "$kit" "$scratch/again.zip" "$stamp"
cmp -s "$zip" "$scratch/again.zip" || fail "the zip's files packed again give another zip"

p=$scratch/payload
mkdir -p "$p/FUNDA" "$p/SETUPFUNDA" "$p/QUILLET" "$p/VDVERSION" "$p/VDHELP"
echo "[Vardeck]" >"$p/FUNDA/Vardeck.ini"
echo "quill" >"$p/QUILLET/quill.txt"
echo "1.0" >"$p/VDVERSION/version.txt"
echo "help" >"$p/VDHELP/help.txt"
cp "$kit/stand-ins/Zelstart.exe" "$kit/stand-ins/holdpid.exe" "$p/SETUPFUNDA/"
cp "$src/resources/vardeck.ico" "$scratch/product.ico"
cp "$src/resources/splash.bmp" "$scratch/splash.bmp"
face=(--file-version 3.1.4.1 --product-name "Vardeck Kit Test" --company "Müller GmbH")
"$linux_vdarc" make-setup "$kit/VardeckSetup.exe" "$p" -o "$scratch/linux.exe" "${face[@]}" \
  --icon "$scratch/product.ico" --splash "$scratch/splash.bmp" >/dev/null ||
  fail "the Linux kit's vdarc refused the setup"
"$src/scripts/wine-run.sh" "$wine_dir" "$kit/vdarc.exe" make-setup "$(windows_path "$kit/VardeckSetup.exe")" \
  "$(windows_path "$p")" -o "$(windows_path "$scratch/windows.exe")" "${face[@]}" \
  --icon "$(windows_path "$scratch/product.ico")" --splash "$(windows_path "$scratch/splash.bmp")" \
  </dev/null >"$scratch/wine.log" 2>&1 || { cat "$scratch/wine.log" >&2; fail "the Windows kit's vdarc.exe refused the setup"; }
/usr/bin/python3 - "$scratch/linux.exe" "$scratch/windows.exe" <<'PY' || fail "the two setups differ"
import sys
import pefile
first, second = (open(p, "rb").read() for p in sys.argv[1:3])
assert first == second, "differ at %s" % [i for i, (a, b) in enumerate(zip(first, second)) if a != b][:10]
pe = pefile.PE(sys.argv[1])
fixed = pe.VS_FIXEDFILEINFO[0]
assert (fixed.FileVersionMS, fixed.FileVersionLS) == (0x30001, 0x40001)
PY
echo "windows_kit_test: passed (the Windows kit's vdarc.exe made the Linux kit's setup)"
