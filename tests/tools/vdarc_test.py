"""Tests of the archive tool vdarc, driven from outside.

usage: vdarc_test.py VDARC

Reads the archives that vdarc writes with an independent parser (struct and
zlib), so that a fault shared by the tool and the project's own reader still
shows.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

VDARC = None


def run(*args):
    return subprocess.run([VDARC, *args], capture_output=True, text=True)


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
            st = stats[name]
            self.assertEqual(written, int(st.st_mtime), name)
            self.assertEqual(accessed, int(st.st_atime), name)
            self.assertNotEqual(created, 0, name)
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
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("vdarc pack", result.stdout)
        self.assertEqual(subprocess.run([VDARC], capture_output=True).returncode, 2)
        self.assertEqual(run("frobnicate").returncode, 2)
        self.assertEqual(run("pack", self.src).returncode, 2)  # no -o
        missing = os.path.join(self.tmp, "missing.vdarc")
        for command in (("list", missing), ("verify", missing), ("extract", missing, self.tmp)):
            with self.subTest(command[0]):
                result = run(*command)
                self.assertEqual(result.returncode, 1)
                self.assertIn("missing.vdarc", result.stderr)
        result = run("pack", os.path.join(self.tmp, "nope"), "-o", os.path.join(self.tmp, "x.vdarc"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("nope", result.stderr)


if __name__ == "__main__":
    VDARC = os.path.abspath(sys.argv.pop(1))
    unittest.main()
