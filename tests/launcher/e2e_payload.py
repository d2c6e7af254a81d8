#!/usr/bin/env python3
"""Writes the payload folder of one of the end-to-end tests' own setups.

    e2e_payload.py KIND OUT_DIR STAMP BASE_PAYLOAD [--add ARCHIVE NAME FILE]...

OUT_DIR becomes a copy of BASE_PAYLOAD (the demo payload, one sub-folder
per archive, plus the built files that --add puts into an archive, as the
payload build adds them, whatever payload the launcher carries) in which
the archives that KIND names are replaced; vdarc make-setup then makes a setup from it (see
tests/launcher/CMakeLists.txt). STAMP is written last, so the build reruns
this step only when an input changed.

The kinds, and what the tests expect of them (tests/launcher/e2e_*_test):
  demo            the demo payload as it is (the launchers that the tests run,
                  when the tree's launcher carries a payload of its own).
  zero-image      VDIMAGE: "Zeros\\zeros N.bin", 4 files of 1 MiB of zeros.
  many-image      VDIMAGE: 800 files in 160 folders (many_name, many_content;
                  the test compares the unpacked files with its own copy of
                  these two functions).
  many-with-zeros VDIMAGE: as many-image, but entry i with i % 100 == 50 is
                  "Zeros\\zeros i.bin", 1 MiB of zeros.
  own-version     VDVERSION: empty files whose names hold letters outside
                  ASCII (Windows-1252 in the archive, UTF-8 here).
  no-image        no VDIMAGE at all.
  no-front-end    SETUPFUNDA: holdpid.exe and an empty setup.inf, no front end
                  (made with --allow-missing-front-end).
"""

import os
import shutil
import sys

MANY_FILES = 800
ZERO_SIZE = 1 << 20


def many_name(i):
    name = "Many/Folder %d" % (i % 80)
    if i % 160 >= 80:
        name += "/Deeper"
    return name + "/file %d.txt" % i


def many_content(i):
    sizes = [0, 600, 1500, 4096, 65537, 3000, 100]
    text = ""
    line = 0
    while len(text) < sizes[i % 7]:
        text += "file %d line %d\r\n" % (i, line)
        line += 1
    return text[: sizes[i % 7]].encode("ascii")


# The letters of NamesOutsideAsciiAreCleanedUpInEveryStartMode: e acute,
# u umlaut, sharp s, AE, the euro sign, OE (Windows-1252 E9 FC DF C6 80 8C).
LETTERS = "\u00e9\u00fc\u00df\u00c6\u20ac\u0152"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def image(out, with_zeros):
    folder = os.path.join(out, "VDIMAGE")
    shutil.rmtree(folder, ignore_errors=True)
    for i in range(MANY_FILES):
        if with_zeros and i % 100 == 50:
            write(os.path.join(folder, "Zeros", "zeros %d.bin" % i), bytes(ZERO_SIZE))
        else:
            write(os.path.join(folder, many_name(i)), many_content(i))


def main(argv):
    if len(argv) < 5:
        sys.exit(__doc__)
    kind, out, stamp, base = argv[1:5]
    rest = argv[5:]
    added = []
    while rest:
        if rest[0] != "--add" or len(rest) < 4:
            sys.exit("e2e_payload.py: expected --add ARCHIVE NAME FILE, got %r" % rest)
        added.append((rest[1], rest[2], rest[3]))
        rest = rest[4:]

    shutil.rmtree(out, ignore_errors=True)
    # copy2 keeps the files' times, which the archives store.
    shutil.copytree(base, out, copy_function=shutil.copy2)
    for archive, name, path in added:
        target = os.path.join(out, archive, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(path, target)

    if kind == "demo":
        pass
    elif kind == "zero-image":
        folder = os.path.join(out, "VDIMAGE")
        shutil.rmtree(folder)
        for i in range(4):
            write(os.path.join(folder, "Zeros", "zeros %d.bin" % i), bytes(ZERO_SIZE))
    elif kind == "many-image":
        image(out, with_zeros=False)
    elif kind == "many-with-zeros":
        image(out, with_zeros=True)
    elif kind == "own-version":
        folder = os.path.join(out, "VDVERSION")
        shutil.rmtree(folder)
        for name in ["version.txt", "caf\u00e9 " + LETTERS + ".txt",
                     "Stra\u00dfe/\u00c6rger.txt", "\u0152uvre/\u20ac/" + LETTERS]:
            write(os.path.join(folder, name), b"")
    elif kind == "no-image":
        shutil.rmtree(os.path.join(out, "VDIMAGE"))
    elif kind == "no-front-end":
        folder = os.path.join(out, "SETUPFUNDA")
        holdpid = os.path.join(folder, "holdpid.exe")
        if not os.path.isfile(holdpid):
            sys.exit("e2e_payload.py: no-front-end needs holdpid.exe in SETUPFUNDA (--add)")
        kept = folder + ".holdpid"
        shutil.move(holdpid, kept)
        shutil.rmtree(folder)
        os.makedirs(folder)
        shutil.move(kept, holdpid)
        write(os.path.join(folder, "setup.inf"), b"")
    else:
        sys.exit("e2e_payload.py: unknown kind " + kind)

    with open(stamp, "w") as f:
        f.write(kind + "\n")


if __name__ == "__main__":
    main(sys.argv)
