#!/usr/bin/env bash
# The Windows build of vdarc under Wine: packs the fixture payload, and the
# host vdarc accepts the archive and lists the same entries as its own pack
# of the same folder; the Windows build unpacks it again; failures give exit
# codes other than 0.
# With LAUNCHER (a 32-bit one), make-setup's texts from the command line and
# from batch files give the setup, or the refusal, that the host build gives.
# usage: vdarc_wine_test.sh VDARC_EXE HOST_VDARC FIXTURE_DIR [LAUNCHER]
set -euo pipefail
exe=${1:?}; host=${2:?}; fixture=${3:?}; launcher=${4:-}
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

# Each output is read whole first: grep -q may end before a writer in a pipe
# has written all, which pipefail would take for a failure.
grep -q "vdarc pack" <<<"$(run --help)"
grep -q "^vdarc 1\." <<<"$(run --version)"

# A name outside ASCII: the Windows build reads it as Unicode and stores it
# in Windows-1252 like the host build; its extract gives the same name back.
mkdir -p "$work/names/Data"
printf 'ue' > "$work/names/Data/Übersicht.txt"
run pack "$(win "$work/names")" -o "$(win "$work/names.vdarc")"
grep -q 'Data\\Übersicht.txt$' <<<"$("$host" list "$work/names.vdarc")"
run extract "$(win "$work/names.vdarc")" "$(win "$work/names-out")"
[ "$(cat "$work/names-out/Data/Übersicht.txt")" = ue ]
if run extract "$(win "$work/names.vdarc")" "$(win "$work/names-out")" 2>"$work/err"; then
  echo "extract over existing files succeeded without --overwrite" >&2
  exit 1
fi
grep -q "exists already" "$work/err"
run extract --overwrite "$(win "$work/names.vdarc")" "$(win "$work/names-out")"
# Names outside every ANSI code page: a folder given on the command line is
# reached (through the ANSI arguments it was "?dir" or "Odir"), and a file
# name Windows-1252 cannot hold is refused by its real name, as on the host.
mkdir -p "$work/Ωdir/sub"
printf 'x' > "$work/Ωdir/sub/a.txt"
run pack "$(win "$work/Ωdir")" -o "$(win "$work/Ωdir.vdarc")"
grep -q 'sub\\a.txt$' <<<"$("$host" list "$work/Ωdir.vdarc")"
printf 'x' > "$work/Ωdir/Ωmega.txt"
if run pack "$(win "$work/Ωdir")" -o "$(win "$work/omega.vdarc")" 2>"$work/err"; then
  echo "pack of a name outside Windows-1252 succeeded" >&2
  exit 1
fi
grep -q "Ωdir\\\\Ωmega.txt': name cannot be stored: U+03A9" "$work/err" || { cat "$work/err" >&2; exit 1; }
if grep -q "Omega" "$work/err"; then echo "the refusal named another file" >&2; exit 1; fi

if [ -n "$launcher" ]; then
  # make-setup's texts: the same command gives the host's setup, byte for
  # byte, or the host's refusal (exit 2 and its reason), never a text that
  # changed on the way (best fit made "😀" "??" and "ü" from a batch "n").
  mkdir -p "$work/p/FUNDA" "$work/p/SETUPFUNDA" "$work/p/QUILLET" "$work/p/VDVERSION"
  for a in FUNDA SETUPFUNDA QUILLET VDVERSION; do printf '%s' "$a" > "$work/p/$a/$a.txt"; done
  touch -d @1700000000 "$work/p"/*/*
  # Compares the Windows build's result (exit code CODE, stderr in
  # $work/err, setup at $work/win-setup.exe) with the host's for TEXT.
  same_as_host() {
    local code=$1 text=$2 hostcode=0
    rm -f "$work/host-setup.exe"
    "$host" make-setup "$launcher" "$work/p" -o "$work/host-setup.exe" --allow-missing-front-end \
      --file-version 1.2.3.4 --company "$text" >/dev/null 2>"$work/host-err" || hostcode=$?
    if [ "$code" != "$hostcode" ]; then
      echo "--company '$text': exit $code under Wine, $hostcode on the host" >&2
      cat "$work/err" "$work/host-err" >&2
      exit 1
    fi
    if [ "$code" = 0 ]; then
      cmp "$work/win-setup.exe" "$work/host-setup.exe" ||
        { echo "--company '$text': the Windows build made another setup" >&2; exit 1; }
    else
      [ ! -e "$work/win-setup.exe" ] || { echo "a refused setup was written" >&2; exit 1; }
      diff <(head -1 "$work/err" | tr -d "\r") <(head -1 "$work/host-err") ||
        { echo "--company '$text': another refusal" >&2; exit 1; }
    fi
  }
  for text in "Müller 😀 GmbH" "Müller GmbH" "Ωmega Ltd"; do
    rm -f "$work/win-setup.exe"
    code=0
    run make-setup "$(win "$launcher")" "$(win "$work/p")" -o "$(win "$work/win-setup.exe")" \
      --allow-missing-front-end --file-version 1.2.3.4 --company "$text" >/dev/null 2>"$work/err" || code=$?
    same_as_host "$code" "$text"
  done
  # A batch file saved in Windows-1252 and run without chcp: cmd reads its
  # bytes in the console's (OEM) code page, 437 in English and 850 in
  # German, so "M\xfcller" reaches vdarc as "Mⁿller" (refused: no
  # Windows-1252 form) or "M³ller" (stored as it came). Either way vdarc
  # does with it what the host does with that text.
  printf '@"%s" make-setup "%s" "%s" -o "%s" --allow-missing-front-end --file-version 1.2.3.4 --company "M\xfcller GmbH"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "$(win "$exe")" "$(win "$launcher")" "$(win "$work/p")" "$(win "$work/win-setup.exe")" > "$work/ansi.bat"
  for case in en_US.UTF-8:CP437 de_DE.UTF-8:CP850; do
    locale=${case%%:*} oem=${case##*:}
    rm -f "$work/win-setup.exe"
    code=0
    LANG=$locale LC_ALL=$locale "$VARDECK_SOURCE_DIR/scripts/wine-run.sh" "$VARDECK_WINE_DIR" cmd /c \
      "$(win "$work/ansi.bat")" </dev/null >/dev/null 2>"$work/err" || code=$?
    same_as_host "$code" "$(printf 'M\xfcller GmbH' | iconv -f "$oem" -t UTF-8)"
  done
fi
if run verify "$(win "$work/missing.vdarc")" 2>"$work/err"; then
  echo "verify of a missing archive succeeded" >&2
  exit 1
fi
# The system's reason, from FormatMessage.
grep -qi "cannot open .*missing.vdarc.*: .*(error 2)" "$work/err" || { cat "$work/err" >&2; exit 1; }
head -c -1 "$work/win.vdarc" > "$work/cut.vdarc"
if run verify "$(win "$work/cut.vdarc")" 2>/dev/null; then
  echo "verify of a truncated archive succeeded" >&2
  exit 1
fi
# A failed extract takes away the folders it made: the first entry
# (Alpha\Data\Sub\deep file.txt) gets its three folders and the target
# folder, then its data turn out damaged.
cp "$work/win.vdarc" "$work/bad.vdarc"
printf '\xff' | dd of="$work/bad.vdarc" bs=1 seek=6 conv=notrunc status=none
if run extract "$(win "$work/bad.vdarc")" "$(win "$work/bad-out")" 2>"$work/err"; then
  echo "extract of a damaged archive succeeded" >&2
  exit 1
fi
grep -q "damaged data" "$work/err" || { cat "$work/err" >&2; exit 1; }
[ ! -e "$work/bad-out" ] || { echo "a failed extract left its folders" >&2; exit 1; }
# Names that differ only in case are one file on Windows: refused before
# the target folder is made. Entries of no data, each 25 + 5 bytes.
entry() { printf '\x05%s\x04\0\0\0' "$1"; head -c 20 /dev/zero; }
{ printf '\x04\0\0\0\x02\0\0\0'; entry A.txt; entry a.txt; } > "$work/case.vdarc"
if run extract "$(win "$work/case.vdarc")" "$(win "$work/case-out")" 2>"$work/err"; then
  echo "extract of names that differ only in case succeeded" >&2
  exit 1
fi
grep -q "without regard to case" "$work/err" || { cat "$work/err" >&2; exit 1; }
[ ! -e "$work/case-out" ] || { echo "a refused extract made its folder" >&2; exit 1; }
# The same bytes from the same files on both hosts: the entries store the
# last-write time only, which both read alike.
cmp "$work/win.vdarc" "$work/host.vdarc" || { echo "the Windows build packed other bytes" >&2; exit 1; }
# A file of several 1 MiB pieces, on one thread and on three, and on the
# host: one stream per file, cut where its size alone says.
mkdir -p "$work/big"
{ head -c 3500000 /dev/urandom; head -c 1500000 /dev/zero; } > "$work/big/data.bin"
touch -d @1700000000 "$work/big/data.bin"
for threads in 1 3; do
  run pack "$(win "$work/big")" -j "$threads" -o "$(win "$work/big$threads.vdarc")"
done
# A temporary left by a run that ended (no process 99999992) is removed by
# the next run on that output.
: > "$work/big1.vdarc.99999992-0.part"
run pack "$(win "$work/big")" -o "$(win "$work/big1.vdarc")"
"$host" pack "$work/big" -o "$work/big-host.vdarc"
cmp "$work/big1.vdarc" "$work/big3.vdarc" && cmp "$work/big1.vdarc" "$work/big-host.vdarc" ||
  { echo "a file in pieces packed to other bytes" >&2; exit 1; }
"$host" verify "$work/big1.vdarc"
[ ! -e "$work/big1.vdarc.99999992-0.part" ] || { echo "a stale temporary stayed" >&2; exit 1; }
# Only a regular file is replaced: a folder named as the output stays.
mkdir -p "$work/folder.vdarc"
if run pack "$(win "$work/big")" -o "$(win "$work/folder.vdarc")" 2>"$work/err"; then
  echo "pack onto a folder succeeded" >&2
  exit 1
fi
grep -q "is a folder; vdarc replaces only a regular file" "$work/err" || { cat "$work/err" >&2; exit 1; }
[ -d "$work/folder.vdarc" ] || { echo "the folder was replaced" >&2; exit 1; }
echo "vdarc.exe under Wine: pack, verify, extract and failures as expected"
