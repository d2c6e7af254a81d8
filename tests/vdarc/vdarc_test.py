"""Tests of the archive tool vdarc, driven from outside.

usage: vdarc_test.py VDARC

Reads the archives that vdarc writes with an independent parser (struct and
zlib), so that a fault shared by the tool and the project's own reader still
shows.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

VDARC = None


def run(*args, user=None):
    return subprocess.run([VDARC, *args], capture_output=True, text=True, errors="surrogateescape", user=user)


def as_nobody(test, folder):
    """Root reads and writes everywhere: a case about permissions then runs
    vdarc as nobody, with folder (the test's scratch) open to it. Returns the
    user to run as (None when not root); skips when nobody cannot reach
    folder or vdarc."""
    if os.geteuid() != 0:
        return None
    for root, _, _ in os.walk(folder):
        os.chmod(root, 0o777)
    for path in (folder, VDARC):
        parent = os.path.dirname(os.path.abspath(path))
        while parent != "/":
            if not os.stat(parent).st_mode & 0o001:
                test.skipTest("nobody cannot reach " + parent)
            parent = os.path.dirname(parent)
    return "nobody"


def parse(data):
    """Returns the entries of an archive: (name, dataOffset, compressedSize,
    uncompressedSize, created, written, accessed), checking the layout."""
    (directory_offset,) = struct.unpack_from("<I", data, 0)
    (count,) = struct.unpack_from("<I", data, directory_offset)
    pos = directory_offset + 4
    entries = []
    for _ in range(count):
        n = data[pos]
        name = data[pos + 1:pos + 1 + n].decode("latin-1")
        fields = struct.unpack_from("<6I", data, pos + 1 + n)
        entries.append((name, *fields))
        pos += 25 + n
    assert pos == len(data), "directory does not end at the end of the archive"
    return directory_offset, entries


def program(machine=0x14C, magic=0x10B, characteristics=0x0102, size=None):
    """The headers of a Windows program as far as vdarc looks at them: the
    MZ header, the PE signature, the COFF header (machine,
    characteristics: executable, 32-bit) and an optional header of 224
    bytes starting with magic (0x10B PE32, 0x20B PE32+)."""
    head = bytearray(0x40)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x40)
    coff = struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, 224, characteristics)
    optional = bytearray(224)
    struct.pack_into("<H", optional, 0, magic)
    struct.pack_into("<I", optional, 92, 16)  # data directories
    data = bytes(head) + b"PE\0\0" + coff + bytes(optional)
    return data if size is None else data[:size]


def forge(path, names):
    """Writes an archive by hand, each name (bytes) with its own content:
    one that pack refuses to write."""
    data = bytearray(b"\0\0\0\0")
    directory = struct.pack("<I", len(names))
    for i, name in enumerate(names):
        content = b"content %d" % i
        stream = zlib.compress(content)
        directory += bytes([len(name)]) + name + struct.pack("<6I", len(data), len(stream), len(content), 0, 0, 0)
        data += stream
    data[0:4] = struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(bytes(data) + directory)


def below(folder):
    """Every folder (with a trailing /) and file below folder, relative to it."""
    found = []
    for root, folders, files in os.walk(folder):
        relative = os.path.relpath(root, folder)
        found += [os.path.normpath(os.path.join(relative, f)) + "/" for f in folders]
        found += [os.path.normpath(os.path.join(relative, f)) for f in files]
    return sorted(found)


def write(path, content, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    if mtime is not None:
        os.utime(path, (mtime + 60, mtime))


class VdarcTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc_test_")
        self.src = os.path.join(self.tmp, "src")
        self.files = {
            "setup.ini": b"[Setup]\r\nName=Vardeck\r\n",
            "Data/readme.txt": b"read me " * 100,
            "Data/Sub/deep file.bin": bytes(range(256)) * 40,
            "Data/empty.dat": b"",
            "Zeta.txt": b"last by name",
            "a b.txt": b"blank in the name",
        }
        for i, (name, content) in enumerate(sorted(self.files.items())):
            write(os.path.join(self.src, name), content, 1700000000 + i * 1000)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def pack(self, *extra, out="out.vdarc"):
        path = os.path.join(self.tmp, out)
        result = run("pack", self.src, *extra, "-o", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, "rb") as f:
            return path, f.read()

    def test_pack_writes_every_invariant(self):
        # Before packing: reading the files may move their access times.
        stats = {n.replace("/", "\\"): os.stat(os.path.join(self.src, n)) for n in self.files}
        _, data = self.pack()
        directory_offset, entries = parse(data)
        names = [e[0] for e in entries]
        expected = sorted(n.replace("/", "\\") for n in self.files)
        self.assertEqual(names, sorted(expected, key=lambda s: s.encode("latin-1")))
        offset = 4
        for name, data_offset, compressed, uncompressed, created, written, accessed in entries:
            self.assertEqual(data_offset, offset, name)
            stream = data[data_offset:data_offset + compressed]
            self.assertEqual(stream[:2], b"\x78\x9c", name)
            content = self.files[name.replace("\\", "/")]
            d = zlib.decompressobj()
            self.assertEqual(d.decompress(stream), content, name)
            self.assertTrue(d.eof and not d.unused_data, name + ": stream does not end at its last byte")
            self.assertEqual(uncompressed, len(content), name)
            # The last-write time in all three fields: a copy changes the
            # creation time, packing's own read the access time.
            st = stats[name]
            self.assertEqual((created, written, accessed), (int(st.st_mtime),) * 3, name)
            offset += compressed
        self.assertEqual(offset, directory_offset)

    def test_same_folder_gives_same_bytes(self):
        # The first pack reads the files, which may move their access times
        # (relatime); apart from those fields every pack gives the same bytes.
        _, first = self.pack(out="first.vdarc")
        _, second = self.pack(out="second.vdarc")
        _, third = self.pack(out="third.vdarc")
        self.assertEqual(second, third)

        def without_access_times(data):
            directory_offset, entries = parse(data)
            masked = bytearray(data)
            pos = directory_offset + 4
            for name, *_ in entries:
                end = pos + 1 + len(name) + 24
                masked[end - 4:end] = b"\0\0\0\0"
                pos = end
            return bytes(masked)
        self.assertEqual(without_access_times(first), without_access_times(second))

    def test_added_files(self):
        extra = os.path.join(self.tmp, "built", "Zelstart.exe")
        write(extra, b"MZ stand-in")
        other = os.path.join(self.tmp, "built", "tool.bin")
        write(other, b"renamed")
        _, data = self.pack("--add", extra, "--add-as", "Bin\\holdpid.exe", other)
        _, entries = parse(data)
        names = [e[0] for e in entries]
        self.assertIn("Zelstart.exe", names)
        self.assertIn("Bin\\holdpid.exe", names)
        # Added files only, without a folder.
        path = os.path.join(self.tmp, "only.vdarc")
        result = run("pack", "--add", extra, "-o", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, "rb") as f:
            self.assertEqual([e[0] for e in parse(f.read())[1]], ["Zelstart.exe"])

    def test_empty_folder_gives_eight_bytes(self):
        empty = os.path.join(self.tmp, "empty")
        os.mkdir(empty)
        path = os.path.join(self.tmp, "empty.vdarc")
        self.assertEqual(run("pack", empty, "-o", path).returncode, 0)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"\x04\0\0\0\0\0\0\0")
        self.assertEqual(run("verify", path).returncode, 0)

    def test_list_shows_names_sizes_and_times(self):
        path, data = self.pack()
        result = run("list", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        _, entries = parse(data)
        for name, _, compressed, uncompressed, *_ in entries:
            line = next(l for l in lines if l.endswith("  " + name))
            self.assertEqual(line.split()[:2], [str(uncompressed), str(compressed)], line)
        # 1700000000 is 2023-11-14 22:13:20 UTC: the first file's write time.
        self.assertIn("2023-11-14 22:13:20", result.stdout)

    def test_extract_round_trip(self):
        path, _ = self.pack()
        out = os.path.join(self.tmp, "out")
        result = run("extract", path, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, content in self.files.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), content, name)

    def test_an_archive_that_starts_with_mz_is_still_an_archive(self):
        # Its directory offset is 0x00005A4D: the bytes "MZ\0\0", as a
        # Windows executable starts; it is no setup, and reads as the
        # archive it is.
        content = bytes(range(256)) * 91
        n = len(content)
        while len(zlib.compress(content[:n], 0)) > 0x5A4D - 4:
            n -= 1
        stream = zlib.compress(content[:n], 0)
        self.assertEqual(len(stream), 0x5A4D - 4)
        data = struct.pack("<I", 0x5A4D) + stream + struct.pack("<I", 1) + bytes([5]) + b"a.bin" + \
            struct.pack("<6I", 4, len(stream), n, 0, 0, 0)
        self.assertEqual(data[:2], b"MZ")
        path = os.path.join(self.tmp, "mz.vdarc")
        with open(path, "wb") as f:
            f.write(data)
        result = run("verify", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("1 entry, all intact", result.stdout)

    def test_verify_finds_damage(self):
        path, data = self.pack()
        self.assertEqual(run("verify", path).returncode, 0)
        directory_offset, entries = parse(data)
        big = max(entries, key=lambda e: e[2])
        damages = {
            "flipped data byte": lambda d: d[:big[1] + 5] + bytes([d[big[1] + 5] ^ 0x55]) + d[big[1] + 6:],
            "wrong Adler-32": lambda d: d[:big[1] + big[2] - 1] + bytes([d[big[1] + big[2] - 1] ^ 1]) + d[big[1] + big[2]:],
            "truncated": lambda d: d[:-1],
            "trailing byte": lambda d: d + b"\0",
            "directory offset outside": lambda d: struct.pack("<I", len(d)) + d[4:],
        }
        for what, damage in damages.items():
            with self.subTest(what):
                bad = os.path.join(self.tmp, "bad.vdarc")
                with open(bad, "wb") as f:
                    f.write(damage(data))
                result = run("verify", bad)
                self.assertNotEqual(result.returncode, 0)
                self.assertTrue(result.stderr.startswith("vdarc: "), result.stderr)
                out = os.path.join(self.tmp, "x_" + what.replace(" ", "_"))
                if what in ("flipped data byte", "wrong Adler-32"):
                    self.assertNotEqual(run("extract", bad, out).returncode, 0)
        # Too short to be one, the size in the right number.
        for size, gist in ((1, "not a VDArc archive: 1 byte, too short"), (3, "3 bytes, too short")):
            with self.subTest(size=size):
                short = os.path.join(self.tmp, "short.vdarc")
                with open(short, "wb") as f:
                    f.write(b"\x04" * size)
                result = run("verify", short)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(gist, result.stderr)

    def test_pack_refuses_unsafe_or_clashing_names(self):
        cases = {
            "colon": "a:b.txt",
            "trailing dot": "name.",
            "trailing blank": "name ",
            "device name": "Data/nul.txt",
            "clash without regard to case": "SETUP.INI",
            "backslash in a file name": "a\\b",
        }
        for what, name in cases.items():
            with self.subTest(what):
                path = os.path.join(self.src, name)
                write(path, b"x")
                out = os.path.join(self.tmp, "refused.vdarc")
                result = run("pack", self.src, "-o", out)
                os.remove(path)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("vdarc: ", result.stderr)
                self.assertFalse(os.path.exists(out), "a refused pack left its archive")

    def test_name_of_255_bytes_and_not_256(self):
        for length, ok in ((255, True), (256, False)):
            with self.subTest(length):
                src = os.path.join(self.tmp, "long%d" % length)
                # A path of folders, since one file name is limited to 255 bytes.
                name = "d" * 100 + "/" + "f" * (length - 101)
                write(os.path.join(src, name), b"x")
                out = os.path.join(self.tmp, "long.vdarc")
                result = run("pack", src, "-o", out)
                self.assertEqual(result.returncode == 0, ok, result.stderr)

    def test_command_line(self):
        """Exit code, stream and gist of the message for each kind of call."""
        path, _ = self.pack()
        text_file = os.path.join(self.tmp, "notes.txt")
        write(text_file, b"just some text, not an archive\n")
        empty_file = os.path.join(self.tmp, "empty.bin")
        write(empty_file, b"")
        short_file = os.path.join(self.tmp, "short.bin")
        write(short_file, b"\x04\0")
        missing = os.path.join(self.tmp, "missing.vdarc")
        locked_dir = os.path.join(self.tmp, "no-such-dir", "x.vdarc")
        out = os.path.join(self.tmp, "listed")
        # (arguments, exit code, stream that carries the message, gist)
        cases = [
            (["--help"], 0, "stdout", "vdarc pack-payload"),
            (["--version"], 0, "stdout", "vdarc 1."),
            ([], 2, "stderr", "no command given"),
            (["frobnicate"], 2, "stderr", "unknown command 'frobnicate'"),
            (["pack", self.src], 2, "stderr", "needs -o ARCHIVE"),
            (["list"], 2, "stderr", "needs exactly one ARCHIVE"),
            (["extract", path], 2, "stderr", "needs ARCHIVE and DIR"),
            (["extract", "--force", path, out], 2, "stderr", "unknown option '--force'"),
            (["pack-payload", self.src], 2, "stderr", "needs PAYLOAD_DIR and -o OUT_DIR"),
            (["pack-payload", self.src, "-o", out, "--add", "FUNDA"], 2, "stderr", "--add needs ARCHIVE NAME FILE"),
            (["list", text_file], 1, "stderr", "not a VDArc archive: its first 4 bytes give the directory offset"),
            (["verify", empty_file], 1, "stderr", "not a VDArc archive: the file is empty"),
            (["list", short_file], 1, "stderr", "not a VDArc archive: 2 bytes, too short"),
            (["list", missing], 1, "stderr", "cannot open '%s': No such file or directory" % missing),
            (["verify", self.src], 1, "stderr", "it is a folder"),
            (["extract", missing, out], 1, "stderr", "No such file or directory"),
            (["pack", self.src, "-o", locked_dir], 1, "stderr",
             "output folder '%s' does not exist" % os.path.dirname(locked_dir)),
            (["pack", os.path.join(self.tmp, "nope"), "-o", os.path.join(self.tmp, "x.vdarc")], 1, "stderr", "nope"),
        ]
        for args, code, stream, gist in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, code, result.stderr)
                shown = result.stdout if stream == "stdout" else result.stderr
                other = result.stderr if stream == "stdout" else result.stdout
                self.assertIn(gist, shown)
                if code != 0:
                    self.assertTrue(result.stderr.startswith("vdarc: "), result.stderr)
                    self.assertEqual(other, "", "a failure wrote to stdout")
                else:
                    self.assertEqual(other, "")
                if code == 2:
                    self.assertIn("usage: vdarc", result.stderr)
        self.assertFalse(os.path.exists(locked_dir))

    def test_unreadable_file_gives_the_systems_reason(self):
        secret = os.path.join(self.src, "secret.txt")
        write(secret, b"x")
        user = as_nobody(self, self.tmp)
        os.chmod(secret, 0)
        out = os.path.join(self.tmp, "x.vdarc")
        result = run("pack", self.src, "-o", out, user=user)
        os.chmod(secret, 0o644)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot open '%s': Permission denied" % secret, result.stderr)
        self.assertFalse(os.path.exists(out))

    def test_list_escapes_control_characters(self):
        # An archive written by hand: pack refuses such names.
        names = [b"forged\n         9          9  1970-01-01 00:00:00  x", b"tab\there", b"\xdcber<it>.txt"]
        path = os.path.join(self.tmp, "forged.vdarc")
        forge(path, names)
        result = run("list", path)
        # The names are refused by the name check (control characters, '<').
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("\n         9", result.stderr)
        self.assertIn("forged<0A>", result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)

    def test_list_shows_windows_1252_names_in_utf8(self):
        write(os.path.join(self.src, "Übersicht ­€.txt"), b"x")
        path, data = self.pack()
        _, entries = parse(data)
        self.assertIn("\xdcbersicht \xad\x80.txt", [e[0] for e in entries])  # latin-1 view of the bytes
        result = run("list", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Übersicht ­€.txt", result.stdout)

    def test_extract_refuses_existing_files_unless_overwrite(self):
        path, _ = self.pack()
        out = os.path.join(self.tmp, "out")
        write(os.path.join(out, "Data", "readme.txt"), b"mine")
        result = run("extract", path, out)
        self.assertEqual(result.returncode, 1)
        self.assertIn("exists already (--overwrite replaces existing files)", result.stderr)
        self.assertIn(os.path.join(out, "Data", "readme.txt"), result.stderr)
        with open(os.path.join(out, "Data", "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"mine", "the refused extract changed an existing file")
        self.assertFalse(os.path.exists(os.path.join(out, "setup.ini")), "the refused extract wrote files")
        result = run("extract", "--overwrite", path, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, content in self.files.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), content, name)

    def test_extract_writes_utf8_names(self):
        write(os.path.join(self.src, "Data", "Übersicht.txt"), b"ue")
        path, _ = self.pack()
        out = os.path.join(self.tmp, "out")
        self.assertEqual(run("extract", path, out).returncode, 0)
        with open(os.path.join(out, "Data", "Übersicht.txt"), "rb") as f:
            self.assertEqual(f.read(), b"ue")

    def test_failed_extract_removes_what_it_made(self):
        path, data = self.pack()
        directory_offset, entries = parse(data)
        last = entries[-1]  # damage the last entry's data: the others are written first
        # ... among them those in Data and Data\Sub, whose folders extract makes.
        self.assertIn("Data\\Sub\\deep file.bin", [e[0] for e in entries[:-1]])
        bad = bytearray(data)
        bad[last[1] + 3] ^= 0x55
        bad_path = os.path.join(self.tmp, "bad.vdarc")
        with open(bad_path, "wb") as f:
            f.write(bytes(bad))
        # (what, the target below self.tmp, what exists before: folders and files)
        cases = [
            ("target folder made by extract", "out", [], []),
            ("target folder and its parents made by extract", "new/deeper/out", [], []),
            ("target folder that existed, empty", "out", ["out"], []),
            ("target folder that existed, with a file and a folder of its own",
             "out", ["out/Data/Mine"], ["out/mine.txt", "out/Data/mine.txt"]),
        ]
        for what, target, folders, files in cases:
            with self.subTest(what):
                for name in ("out", "new"):
                    shutil.rmtree(os.path.join(self.tmp, name), ignore_errors=True)
                for folder in folders:
                    os.makedirs(os.path.join(self.tmp, folder))
                for file in files:
                    write(os.path.join(self.tmp, file), b"mine")
                before = below(self.tmp)
                result = run("extract", bad_path, os.path.join(self.tmp, target))
                self.assertEqual(result.returncode, 1)
                self.assertIn("damaged data", result.stderr)
                self.assertEqual(below(self.tmp), before,
                                 "a failed extract left files or folders, or took some away")

    def test_extract_refuses_names_that_differ_only_in_case(self):
        # (what, names in the archive, the two names in the refusal)
        cases = [
            ("file names", [b"A.txt", b"b.txt", b"a.txt"], ("A.txt", "a.txt")),
            ("folder and file names", [b"Data\\Read.me", b"DATA\\read.ME"], ("Data\\Read.me", "DATA\\read.ME")),
            ("the same name twice", [b"x.txt", b"x.txt"], ("x.txt", "x.txt")),
            # As Windows compares them, letters outside ASCII too (make-setup's rule).
            ("accented letters", [b"caf\xe9.txt", b"CAF\xc9.TXT"], ("caf\u00e9.txt", "CAF\u00c9.TXT")),
            ("letters of 0x8A-0x9F", [b"\x9a\x9c\x9e\xff", b"\x8a\x8c\x8e\x9f"], ("\u0161\u0153\u017e\u00ff",
                                                                            "\u0160\u0152\u017d\u0178")),
        ]
        for what, names, shown in cases:
            for extra in ([], ["--overwrite"]):
                with self.subTest(what, options=extra):
                    path = os.path.join(self.tmp, "case.vdarc")
                    forge(path, names)
                    verified = run("verify", path)
                    self.assertEqual(verified.returncode, 1, verified.stdout)
                    self.assertIn("entry name occurs twice (without regard to case)", verified.stderr)
                    out = os.path.join(self.tmp, "out")
                    result = run("extract", *extra, path, out)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("'%s') and " % shown[0], result.stderr)
                    self.assertIn("('%s'): entry name occurs twice (without regard to case)" % shown[1],
                                  result.stderr)
                    self.assertFalse(os.path.exists(out), "a refused extract made its folder")
        # Names that differ in more than case unpack side by side.
        forge(path, [b"a.txt", b"a.txt.bak", b"b\\a.txt", b"\xdf.txt", b"SS.txt"])  # ß has no capital
        self.assertEqual(run("verify", path).returncode, 0)
        self.assertEqual(run("extract", path, out).returncode, 0)
        self.assertEqual(sorted(os.listdir(out)), ["SS.txt", "a.txt", "a.txt.bak", "b", "\u00df.txt"])


class PackNamesTest(unittest.TestCase):
    """Name conversion and refusals through vdarc pack."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc_names_")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_names(self):
        # (file name on the UTF-8 file system, stored name or None, gist of the refusal)
        cases = [
            ("Übersicht.txt", b"\xdcbersicht.txt", None),
            ("Data/Café €5.txt", b"Data\\Caf\xe9 \x805.txt", None),
            ("Ж.txt", None, "U+0416"),
            ("emoji😀.txt", None, "U+1F600"),
            ("a*b", None, "not allow"),
            ("a?b", None, "not allow"),
            ("a<b", None, "not allow"),
            ("a>b", None, "not allow"),
            ("a|b", None, "not allow"),
            ('a"b', None, "not allow"),
            ("a:b", None, "colon"),
            ("tab\tname", None, "control character"),
            ("line\nfeed", None, "control character"),
            ("name.", None, "dot or a blank"),
            ("name ", None, "dot or a blank"),
            ("CON", None, "device"),
            ("Data/lpt1.txt", None, "device"),
            ("bad\xff.txt".encode("latin-1").decode("utf-8", "surrogateescape"), None, "not valid UTF-8"),
        ]
        for name, stored, gist in cases:
            with self.subTest(name=name):
                src = os.path.join(self.tmp, "src")
                shutil.rmtree(src, ignore_errors=True)
                write(os.path.join(src, "plain.txt"), b"plain")
                full = os.fsencode(os.path.join(src, name))
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as f:
                    f.write(b"x")
                out = os.path.join(self.tmp, "out.vdarc")
                if os.path.exists(out):
                    os.remove(out)
                result = run("pack", src, "-o", out)
                if stored is not None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(out, "rb") as f:
                        names = [e[0].encode("latin-1") for e in parse(f.read())[1]]
                    self.assertIn(stored, names)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(gist, result.stderr)
                    # The name, with every control character shown as <XX>:
                    # a message is one line that cannot forge others.
                    leaf = os.fsdecode(full).split("/")[-1]
                    self.assertIn(re.sub(r"[\x00-\x1f\x7f]", lambda m: "<%02X>" % ord(m.group()), leaf),
                                  result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertFalse(os.path.exists(out), "a refused pack wrote its archive")

    def test_same_name_in_other_case(self):
        src = os.path.join(self.tmp, "src")
        write(os.path.join(src, "readme.txt"), b"a")
        write(os.path.join(src, "README.TXT"), b"b")
        result = run("pack", src, "-o", os.path.join(self.tmp, "x.vdarc"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("without regard to case", result.stderr)


class PackPayloadTest(unittest.TestCase):
    """The whole payload: collisions across the unpacked archives, the front
    end, warnings, and what pack-payload writes."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc_payload_")
        self.payload = os.path.join(self.tmp, "payload")
        self.out = os.path.join(self.tmp, "out")
        self.base = {
            "SETUPFUNDA/Zelstart.exe": program(),
            "SETUPFUNDA/holdpid.exe": program(characteristics=0x0103),
            "FUNDA/readme.txt": b"read me",
            "QUILLET/quill.txt": b"quill",
            "VDVERSION/version.txt": b"1.0",
            "VDHELP/Help/index.bin": b"help",
        }

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def make(self, files):
        shutil.rmtree(self.payload, ignore_errors=True)
        for name, content in files.items():
            if name.endswith("/"):
                os.makedirs(os.path.join(self.payload, name), exist_ok=True)
            else:
                write(os.path.join(self.payload, name), content)

    def pack(self, *extra):
        return run("pack-payload", self.payload, "-o", self.out,
                   "--rc", os.path.join(self.out, "p.rc"), "--depfile", os.path.join(self.out, "p.d"), *extra)

    def test_cases(self):
        # (what, files added to or removed from the base (None removes), extra arguments,
        #  exit code, gist on stderr)
        cases = [
            ("the base payload", {}, [], 0, None),
            ("same name in FUNDA and QUILLET, other case",
             {"QUILLET/README.TXT": b"x"}, [], 1, "in the one work folder"),
            ("same name in VDIMAGE and VDVERSION",
             {"VDIMAGE/v.txt": b"x", "VDVERSION/V.TXT": b"y"}, [], 1, "would both be"),
            ("accented names that differ in case",
             {"FUNDA/über.txt": b"x", "SETUPQUILLET/ÜBER.TXT": b"y"}, [], 1, "work folder"),
            ("a file where another archive has a folder",
             {"FUNDA/Data": b"x", "QUILLET/data/a.txt": b"y"}, [], 1, "folder"),
            ("same name in an archive that stays in the executable",
             {"VDSAMPLES/readme.txt": b"x"}, [], 0, None),
            ("front end missing", {"SETUPFUNDA/Zelstart.exe": None}, [], 1, 'lacks "Zelstart.exe"'),
            ("waiter missing", {"SETUPFUNDA/holdpid.exe": None}, [], 1, 'lacks "holdpid.exe"'),
            ("front end missing on purpose", {"SETUPFUNDA/Zelstart.exe": None},
             ["--allow-missing-front-end"], 0, None),
            ("front end added from elsewhere", {"SETUPFUNDA/Zelstart.exe": None},
             ["--add", "setupfunda", "Zelstart.exe", "ADDED"], 0, None),
            ("added file colliding", {}, ["--add", "QUILLET", "ReadMe.txt", "ADDED"], 1, "work folder"),
            ("a name Windows refuses", {"QUILLET/what?.txt": b"x"}, [], 1, "not allow"),
            ("a name Windows-1252 lacks", {"QUILLET/Ж.txt": b"x"}, [], 1, "U+0416"),
            ("an archive folder with a blank", {"MY FOLDER/x.txt": b"x"}, [], 1, "letters, digits and underscores"),
            # The longest work folder is 62 characters of a 259-character path.
            ("a name of 197 bytes", {"QUILLET/" + "n" * 197: b"x"}, [], 0, None),
            ("a name of 198 bytes", {"QUILLET/" + "n" * 198: b"x"}, [], 1,
             "its 198 bytes pass the 197 that fit the launcher's longest work folder (62 characters"),
            ("a folder part of 185 bytes", {"QUILLET/" + "d" * 185 + "/x.txt": b"x"}, [], 0, None),
            ("a folder part of 186 bytes", {"QUILLET/" + "d" * 186 + "/x.txt": b"x"}, [], 1,
             "its folder's 186 bytes pass the 185"),
            ("a long name in an archive that stays in the executable",
             {"VDHELP/" + "n" * 250: b"x"}, [], 0, None),
            ("VDVERSION missing", {"VDVERSION/version.txt": None}, [], 1, "the payload lacks archive VDVERSION"),
            ("FUNDA missing", {"FUNDA/readme.txt": None}, [], 1, "the payload lacks archive FUNDA"),
            ("QUILLET missing", {"QUILLET/quill.txt": None}, [], 1, "the payload lacks archive QUILLET"),
            ("archives missing on purpose", {"QUILLET/quill.txt": None, "VDVERSION/version.txt": None},
             ["--allow-missing-front-end"], 0, None),
            ("a file directly in the payload folder warns", {"loose.txt": b"x"}, [], 0, "belongs to no archive"),
            ("a payload folder that does not exist", {"MISSING": None}, [], 1, "does not exist"),
        ]
        added = os.path.join(self.tmp, "added.bin")
        write(added, program())
        for what, change, extra, code, gist in cases:
            with self.subTest(what):
                files = dict(self.base)
                for name, content in change.items():
                    if content is None:
                        files.pop(name, None)
                    else:
                        files[name] = content
                self.make(files)
                if "MISSING" in change:
                    shutil.rmtree(self.payload)
                shutil.rmtree(self.out, ignore_errors=True)
                args = [added if a == "ADDED" else a for a in extra]
                result = self.pack(*args)
                self.assertEqual(result.returncode, code, result.stderr)
                if gist:
                    self.assertIn(gist, result.stderr)
                if code != 0:
                    self.assertFalse(os.path.exists(self.out), "a refused payload wrote something")
                else:
                    self.assertTrue(os.path.exists(os.path.join(self.out, "p.rc")))

    def test_writes_archives_resource_script_and_dependencies(self):
        files = dict(self.base)
        files["QUILLET/Data/Übersicht #1 $.txt"] = b"ue"
        files["VDIMAGE/"] = b""  # an empty folder: an empty archive
        self.make(files)
        result = self.pack()
        self.assertEqual(result.returncode, 0, result.stderr)
        archives = sorted(f for f in os.listdir(self.out) if f.endswith(".vdarc"))
        self.assertEqual(archives, ["FUNDA.vdarc", "QUILLET.vdarc", "SETUPFUNDA.vdarc",
                                    "VDHELP.vdarc", "VDIMAGE.vdarc", "VDVERSION.vdarc"])
        with open(os.path.join(self.out, "QUILLET.vdarc"), "rb") as f:
            self.assertEqual([e[0] for e in parse(f.read())[1]], ["Data\\\xdcbersicht #1 $.txt", "quill.txt"])
        with open(os.path.join(self.out, "VDIMAGE.vdarc"), "rb") as f:
            self.assertEqual(f.read(), b"\x04\0\0\0\0\0\0\0")
        with open(os.path.join(self.out, "p.rc")) as f:
            rc = f.read()
        self.assertIn("LANGUAGE 7, 1", rc)
        for name in ("FUNDA", "QUILLET", "SETUPFUNDA", "VDHELP", "VDIMAGE"):
            self.assertIn('%s VDARC "%s"' % (name, os.path.join(self.out, name + ".vdarc")), rc)
        with open(os.path.join(self.out, "p.d")) as f:
            depfile = f.read()
        self.assertTrue(depfile.startswith(os.path.join(self.out, "p.rc") + ":"))
        self.assertIn("Übersicht\\ \\#1\\ $$.txt", depfile)
        self.assertIn(os.path.join(self.payload, "QUILLET", "Data") + " \\", depfile)
        # A folder that is gone takes its archive with it.
        shutil.rmtree(os.path.join(self.payload, "VDHELP"))
        self.assertEqual(self.pack().returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.out, "VDHELP.vdarc")))


if __name__ == "__main__":
    VDARC = os.path.abspath(sys.argv.pop(1))
    unittest.main()
