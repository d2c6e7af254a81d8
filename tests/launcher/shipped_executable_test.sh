#!/usr/bin/env bash
# The shipped VardeckSetup.exe carries no debug sections, its unstripped copy
# VardeckSetup.debug.exe does, and both export the same names (stripping and
# the dropping of unused sections keep the exported string class whole). Its
# sections are page-aligned in the file, so that the image can be mapped.
#
# The launcher's own size is that of its stub, stub/VardeckSetup.exe beside
# it: the shipped executable linked from the same objects with the same
# options, without its archives and its splash picture. Every section but
# the resources is the shipped one's, the stub holds no archive, and it
# stays at or below StubLimit bytes. winpthread, which the C++ runtime's
# posix thread model needs, is linked statically: the launcher imports
# system DLLs and msvcrt only, no libwinpthread-1.dll, libgcc or libstdc++
# DLL.
#
#   shipped_executable_test.sh LAUNCHER_EXE OBJDUMP
set -euo pipefail
launcher=$1 objdump=$2
debug=${launcher%.exe}.debug.exe
stub=$(dirname "$launcher")/stub/VardeckSetup.exe
# 260,000 until the elevated run checked its copy byte for byte against the
# running image, recorded its processes and swept the run folders of dead
# runs (about 14 KiB of code), and winpthread came back in place of the
# launcher's own pthread functions (28 KiB); 320,000 until the copy check
# became a rule over bytes for any base, a second start asked the windows'
# processes for their integrity level and an answer, and the sweep judged
# folders by one portable rule and serviced the splash while it worked
# (12 KiB together). The limit keeps the rest from growing.
StubLimit=340000

sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ {print $2}'; }
# Each section's name and size, the resources left out.
section_sizes() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ && $2 != ".rsrc" {print $2, $3}'; }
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

# No symbol table pointer, not even to an empty table: nothing follows the
# sections' raw data, which the copy check of an elevated run relies on.
pe_word() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
for image in "$launcher" "$stub"; do
  symbols_at=$(pe_word "$image" $(($(pe_word "$image" 60) + 12)))
  [ "$symbols_at" = 0 ] ||
    { echo "FAIL: $image names a COFF symbol table (at $symbols_at)"; exit 1; }
done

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

[ -f "$stub" ] || { echo "FAIL: no stub $stub"; exit 1; }
if [ "$(section_sizes "$stub")" != "$(section_sizes "$launcher")" ]; then
  echo "FAIL: the stub's code and data differ from the shipped executable's (name, size):"
  diff <(section_sizes "$launcher") <(section_sizes "$stub") || true
  exit 1
fi
[ "$(exports "$stub")" = "$shipped" ] || { echo "FAIL: the stub's exports differ"; exit 1; }
# Resource type names are UTF-16 in the resource directory.
if LC_ALL=C grep -qaP 'V\x00D\x00A\x00R\x00C\x00' "$stub"; then
  echo "FAIL: the stub carries an archive"; exit 1
fi
stub_size=$(wc -c <"$stub")
if [ "$stub_size" -gt "$StubLimit" ]; then
  echo "FAIL: the stub is $stub_size bytes, more than $StubLimit (see its linker map" \
    "$(dirname "$stub")/VardeckSetupStub.map)"
  exit 1
fi

# Neither the shipped executable nor its stub imports a DLL of the
# compiler's runtime (libwinpthread-1.dll, libgcc_s_*.dll, libstdc++-6.dll),
# which a fresh Windows does not have.
for image in "$launcher" "$stub"; do
  foreign=$("$objdump" -p "$image" | awk '$1 == "DLL" && $2 == "Name:" {print tolower($3)}' |
    grep -E '^lib' || true)
  if [ -n "$foreign" ]; then
    echo "FAIL: $image imports the compiler's runtime DLLs:"; echo "$foreign"; exit 1
  fi
done
pthread=$("$objdump" -t "$debug" | awk '{print $NF}' | grep -cE '^_?pthread_mutex_lock$' || true)
[ "$pthread" -ge 1 ] || { echo "FAIL: winpthread is not linked in statically"; exit 1; }

echo "ok: $(wc -c <"$launcher") bytes shipped, $(wc -c <"$debug") unstripped," \
  "$(grep -c . <<<"$shipped") exports, stub $stub_size bytes (at most $StubLimit)"
