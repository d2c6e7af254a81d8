#!/usr/bin/env bash
# splash_resources_test.sh EXE SOURCE_DIR: reads the splash resources of a
# built program with independent tools (icoutils' wrestool and icotool,
# ImageMagick's identify) and checks them: bitmap 134 is a 504042-byte
# 480 x 350 picture at 24 bits; icon group 101 holds nine images, 48, 32 and
# 16 pixels at 4, 8 and 32 bits each; dialog 103 is the caption-less popup
# template. Exits 1 on the first difference.
set -euo pipefail
exe=${1:?usage: splash_resources_test.sh EXE SOURCE_DIR}
src=${2:?usage: splash_resources_test.sh EXE SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

list=$(wrestool -l "$exe")
# A here-string, not a pipe: grep -q may end before a writer in a pipe has
# written all, which pipefail would take for a failure.
grep -q -- '--type=2 --name=134 .*size=504042\]' <<<"$list" ||
  fail "bitmap 134 is not a 504042-byte resource: $(echo "$list" | grep -- '--type=2' || true)"

# The bitmap resource is a packed bitmap; with a file header in front of it
# it must read as the picture.
wrestool --raw -x -t2 -n134 "$exe" >"$work/bitmap.raw"
[ "$(stat -c %s "$work/bitmap.raw")" = 504042 ] || fail "extracted bitmap has the wrong size"
/usr/bin/python3 - "$work/bitmap.raw" "$work/bitmap.bmp" <<'PY'
import struct, sys
raw = open(sys.argv[1], "rb").read()
head = struct.pack("<2sIHHI", b"BM", 14 + len(raw), 0, 0, 14 + 40)
open(sys.argv[2], "wb").write(head + raw)
PY
got=$(identify -format '%m %w %h %z %[type] %[compression]' "$work/bitmap.bmp")
[ "$got" = "BMP3 480 350 8 TrueColor None" ] || fail "bitmap 134 reads as: $got"
got=$(identify -format '%w %h %z %[type]' "$src/resources/splash.bmp")
[ "$got" = "480 350 8 TrueColor" ] || fail "splash.bmp reads as: $got"
cmp -s "$work/bitmap.raw" <(tail -c +15 "$src/resources/splash.bmp") ||
  fail "bitmap 134 is not splash.bmp without its file header"

# Icon group 101.
wrestool -x -t14 -n101 "$exe" >"$work/group.ico" || fail "no icon group 101"
images=$(icotool -l "$work/group.ico" | sed -E 's/.*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+).*/\1x\2@\3/' | sort)
want=$(printf '%s\n' 16x16@32 16x16@4 16x16@8 32x32@32 32x32@4 32x32@8 48x48@32 48x48@4 48x48@8 | sort)
[ "$images" = "$want" ] || fail "icon group 101 holds: $(echo $images)"
mkdir "$work/icons"
icotool -x -o "$work/icons" "$work/group.ico"
for png in "$work"/icons/*.png; do
  size=$(identify -format '%wx%h' "$png")
  case "$(basename "$png")" in
    *_${size}x*) ;;
    *) fail "$(basename "$png") is $size" ;;
  esac
done
[ "$(ls "$work/icons" | wc -l)" = 9 ] || fail "icotool extracted $(ls "$work/icons" | wc -l) images"

# Dialog 103: style 0x80800040, extended style 0, no controls, at (0, 0),
# 323 x 213 dialog units, no menu, default class, no title, "MS Sans Serif" 8.
got=$(wrestool --raw -x -t5 -n103 "$exe" | od -An -v -tx1 | tr -d ' \n')
want=40008080000000000000000000004301d50000000000000008004d0053002000530061006e0073002000530065007200690066000000
[ "$got" = "$want" ] || fail "dialog 103 is $got"

echo "splash resources as required"
