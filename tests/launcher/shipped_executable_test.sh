#!/usr/bin/env bash
# The shipped VardeckSetup.exe carries no debug sections, its unstripped copy
# VardeckSetup.debug.exe does, and both export the same names (stripping and
# the dropping of unused sections keep the exported string class whole). Its
# sections are page-aligned in the file, so that the image can be mapped.
#
#   shipped_executable_test.sh LAUNCHER_EXE OBJDUMP
set -euo pipefail
launcher=$1 objdump=$2
debug=${launcher%.exe}.debug.exe

sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ {print $2}'; }
exports() {
  "$objdump" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ {f = 1; next} f && NF == 0 {f = 0} f {print $NF}'
}

[ -f "$debug" ] || { echo "FAIL: no unstripped copy $debug"; exit 1; }
shipped_sections=$(sections "$launcher") debug_sections=$(sections "$debug")
if grep -q '^\.debug' <<<"$shipped_sections"; then
  echo "FAIL: $launcher carries debug sections:"; grep '^\.debug' <<<"$shipped_sections"; exit 1
fi
grep -q '^\.debug_info$' <<<"$debug_sections" || { echo "FAIL: $debug has no debug information"; exit 1; }
grep -q '^\.rsrc$' <<<"$shipped_sections" || { echo "FAIL: $launcher lost its resources"; exit 1; }

alignment=$("$objdump" -p "$launcher" | awk '$1 == "FileAlignment" {print $2}')
[ "$alignment" = 00001000 ] ||
  { echo "FAIL: the sections are not page-aligned in the file (FileAlignment $alignment)"; exit 1; }

shipped=$(exports "$launcher") unstripped=$(exports "$debug")
grep -q 'RvString' <<<"$shipped" || { echo "FAIL: no RvString member exported"; exit 1; }
if [ "$shipped" != "$unstripped" ]; then
  echo "FAIL: the exports differ from the unstripped copy's"
  diff <(echo "$unstripped") <(echo "$shipped") || true
  exit 1
fi
echo "ok: $(wc -c <"$launcher") bytes shipped, $(wc -c <"$debug") unstripped," \
  "$(grep -c . <<<"$shipped") exports"
