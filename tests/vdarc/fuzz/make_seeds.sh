#!/usr/bin/env bash
# Makes the seeds of the PE fuzz target (seeds/ beside this script): two
# small 32-bit executables laid out as mingw lays out the launcher, with the
# launcher's resources (manifest, splash dialog 103, bitmap 134, icon group
# 101, an empty VDARC archive FUNDA), much smaller pictures, and no C runtime.
#   launcher.exe       .text .data .rdata .idata .rsrc .reloc
#   resources-last.exe the same without base relocations: .rsrc comes last
# The seeds are kept in the tree; run this again only to change them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import struct
def info(width, height, bits, image):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image, 0, 0, 2, 0)
palette = b"\0\0\0\0\xff\xff\xff\0"
# A 2 x 2 bitmap at 8 bits per pixel.
rows = b"\0\1\0\0" * 2
dib = info(2, 2, 8, len(rows)) + palette + rows
with open("seed.bmp", "wb") as f:
    f.write(struct.pack("<2sIHHI", b"BM", 14 + len(dib), 0, 0, 14 + 40 + len(palette)) + dib)
# One 16 x 16 icon at 1 bit per pixel (the image and its mask).
image = b"\xff\xff\0\0" * 16 + b"\0" * 64
icon = info(16, 32, 1, len(image)) + palette + image
with open("seed.ico", "wb") as f:
    f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 2, 0, 1, 1, len(icon), 22) + icon)
with open("empty.vdarc", "wb") as f:
    f.write(b"\x04\0\0\0\0\0\0\0")
with open("seed.manifest", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>\n')
PY
cat > seed.rc <<'RC'
1 24 "seed.manifest"
103 DIALOG 0, 0, 100, 60
STYLE 0x80800040
FONT 8, "MS Sans Serif"
BEGIN
END
134 BITMAP "seed.bmp"
101 ICON "seed.ico"
LANGUAGE 7, 1
FUNDA VDARC "empty.vdarc"
RC
# An absolute address in .data, so that the image has a relocation.
cat > seed.c <<'C'
int counter = 1;
int *where = &counter;
int Start(void) { return *where; }
C
i686-w64-mingw32-windres seed.rc -O coff -o seed.res
link() {
  i686-w64-mingw32-gcc -Os -nostdlib -s -fno-asynchronous-unwind-tables -Wl,--entry=_Start \
    -Wl,--subsystem,windows -Wl,--no-insert-timestamp "$@" seed.c seed.res
}
link -Wl,--dynamicbase -Wl,--enable-reloc-section -o "$here/seeds/launcher.exe"
link -Wl,--disable-reloc-section -o "$here/seeds/resources-last.exe"
ls -l "$here/seeds"
