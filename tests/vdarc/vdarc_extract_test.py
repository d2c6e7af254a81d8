"""vdarc extract as the inverse of pack (names as long as pack stores, the
stored times, the same archive packed again), never writing through a link
below DIR; and against hostile archives: entries that share one stream are
refused before anything is written, and an entry that inflates far beyond
its archive's size is unpacked in fixed memory.

usage: vdarc_extract_test.py VDARC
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
MiB = 1 << 20


def archive(entries, streams):
    """An archive by hand: streams back to back from offset 4, then the
    directory; entries are (name, stream index, uncompressed size)."""
    data = bytearray(b"\0\0\0\0")
    offsets = []
    for stream in streams:
        offsets.append(len(data))
        data += stream
    directory = struct.pack("<I", len(entries))
    for name, index, size in entries:
        directory += bytes([len(name)]) + name + struct.pack(
            "<6I", offsets[index], len(streams[index]), size, 0, 0, 0)
    data[0:4] = struct.pack("<I", len(data))
    return bytes(data) + directory


def zeros_stream(size):
    packer = zlib.compressobj(9)
    chunk = bytes(MiB)
    out = b"".join(packer.compress(chunk) for _ in range(size // MiB))
    return out + packer.flush()


def run_measured(*args):
    """Runs vdarc; returns (exit code, stderr, peak resident KiB of the child)."""
    child = subprocess.Popen([VDARC, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    with child.stderr:
        stderr = child.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, stderr, usage.ru_maxrss


class HostileExtractTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc-extract-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_entries_sharing_one_stream_are_refused(self):
        # 64 entries over one stream of 16 MiB of zeros: 1 GiB from a few
        # KiB, if it were unpacked.
        stream = zeros_stream(16 * MiB)
        entries = [(b"copy %02d.bin" % i, 0, 16 * MiB) for i in range(64)]
        path = self.write("overlap.vdarc", archive(entries, [stream]))
        self.assertLess(os.path.getsize(path), 64 * 1024)
        out = os.path.join(self.tmp, "out")
        code, stderr, _ = run_measured("extract", path, out)
        self.assertEqual(code, 1, stderr)
        self.assertIn("entry 1 ('copy 01.bin')", stderr)
        self.assertFalse(os.path.exists(out), "a refused extract wrote something")
        self.assertNotEqual(subprocess.run([VDARC, "verify", path], capture_output=True).returncode, 0)

    def test_an_entry_far_larger_than_its_archive_unpacks_in_fixed_memory(self):
        size = 256 * MiB
        path = self.write("zeros.vdarc", archive([(b"Data\\zeros.bin", 0, size)], [zeros_stream(size)]))
        self.assertLess(os.path.getsize(path), MiB)
        out = os.path.join(self.tmp, "out")
        code, stderr, peak_kib = run_measured("extract", path, out)
        self.assertEqual(code, 0, stderr)
        target = os.path.join(out, "Data", "zeros.bin")
        self.assertEqual(os.path.getsize(target), size)
        with open(target, "rb") as f:
            self.assertEqual(f.read(MiB), bytes(MiB))
        # Holding the entry whole would take its 256 MiB at least.
        self.assertLess(peak_kib * 1024, 96 * MiB, "extract held the entry in memory")
        self.assertEqual(sorted(os.listdir(os.path.join(out, "Data"))), ["zeros.bin"],
                         "a temporary was left beside the file")

    def test_a_stream_longer_than_its_size_writes_nothing(self):
        # The entry claims 1 KiB and inflates to 64 MiB: refused as damaged
        # after at most 1 KiB + 1 byte, and nothing stays behind.
        path = self.write("long.vdarc", archive([(b"long.bin", 0, 1024)], [zeros_stream(64 * MiB)]))
        out = os.path.join(self.tmp, "out")
        code, stderr, _ = run_measured("extract", path, out)
        self.assertEqual(code, 1, stderr)
        self.assertIn("damaged data or wrong size", stderr)
        self.assertFalse(os.path.exists(out), "a failed extract left files or folders")


def tree(folder):
    """Relative path -> (bytes, or "->target" for a link), below folder."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                found[os.path.relpath(path, folder)] = "->" + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    found[os.path.relpath(path, folder)] = f.read()
    return found


class InverseOfPackTest(unittest.TestCase):
    """What pack stores, extract gives back: a payload folder that packs to
    the same bytes again."""

    LONG = "L" * 251 + ".txt"  # 255 bytes, the most a name on Linux and in an entry may have

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc-inverse-")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.src = os.path.join(self.tmp, "src")
        self.files = {
            self.LONG: b"the longest name",
            "Data/" + "d" * 250: b"the longest name in a folder",
            "Data/readme.txt": b"read me\r\n" * 50,
            "caf\u00e9.txt": b"",
        }
        for i, (name, content) in enumerate(sorted(self.files.items())):
            path = os.path.join(self.src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
            # Access times other than the write times: pack stores the
            # write time as all three, and extract gives that back.
            os.utime(path, (1700000000 + 86400 * i + 7, 1600000000 + 86400 * i))

    def pack(self, folder, name):
        out = os.path.join(self.tmp, name)
        result = subprocess.run([VDARC, "pack", folder, "-o", out], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            return out, f.read()

    def extract(self, *args):
        return subprocess.run([VDARC, "extract", *args], capture_output=True, text=True)

    def test_extract_then_pack_gives_the_same_bytes(self):
        archive_path, packed = self.pack(self.src, "first.vdarc")
        out = os.path.join(self.tmp, "out")
        result = self.extract(archive_path, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, content in self.files.items():
            path = os.path.join(out, name)
            info = os.stat(path)  # before the file is read, which may move its access time
            original = os.stat(os.path.join(self.src, name))
            self.assertEqual(info.st_mtime, original.st_mtime, name + ": the stored write time")
            self.assertEqual(info.st_atime, original.st_mtime, name + ": the stored access time")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), content, name)
        self.assertEqual(sorted(os.listdir(out)), sorted(["Data", self.LONG, "caf\u00e9.txt"]),
                         "a temporary was left beside the files")
        _, again = self.pack(out, "again.vdarc")
        self.assertEqual(again, packed)

    def test_overwrite_replaces_files_of_the_longest_names(self):
        archive_path, _ = self.pack(self.src, "first.vdarc")
        out = os.path.join(self.tmp, "out")
        os.makedirs(os.path.join(out, "Data"))
        for name in (self.LONG, "Data/" + "d" * 250):
            with open(os.path.join(out, name), "wb") as f:
                f.write(b"from before")
        result = self.extract("--overwrite", archive_path, out)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, content in self.files.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), content, name)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "Data"))), sorted(["d" * 250, "readme.txt"]))


class LinksBelowTheFolderTest(unittest.TestCase):
    """extract writes into DIR itself: a link below DIR on the way to an
    entry is refused before anything is written, with or without
    --overwrite, and nothing outside DIR changes."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc-links-")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.archive = os.path.join(self.tmp, "a.vdarc")
        with open(self.archive, "wb") as f:
            f.write(archive([(b"first.txt", 0, 5), (b"sub\\planted.txt", 1, 7), (b"sub\\deeper\\x.txt", 2, 1)],
                            [zlib.compress(b"first"), zlib.compress(b"planted"), zlib.compress(b"x")]))
        self.outside = os.path.join(self.tmp, "outside")
        os.makedirs(os.path.join(self.outside, "deeper"))
        with open(os.path.join(self.outside, "planted.txt"), "wb") as f:
            f.write(b"outside, not to be replaced")
        self.dir = os.path.join(self.tmp, "dir")

    def test_links_on_the_way_are_refused(self):
        # (what, link below DIR -> its target)
        cases = [
            ("a folder link to outside", "sub", self.outside),
            ("a folder link deeper down", "sub/deeper", os.path.join(self.outside, "deeper")),
            ("a link that leads nowhere", "sub", os.path.join(self.tmp, "gone")),
            ("a link in place of the file", "sub/planted.txt", os.path.join(self.outside, "planted.txt")),
            ("a folder link that stays inside DIR", "sub", "elsewhere"),
        ]
        for what, link, target in cases:
            for options in ([], ["--overwrite"]):
                with self.subTest(what, options=options):
                    shutil.rmtree(self.dir, ignore_errors=True)
                    os.makedirs(os.path.join(self.dir, "elsewhere", "deeper"))
                    os.makedirs(os.path.dirname(os.path.join(self.dir, link)), exist_ok=True)
                    os.symlink(target, os.path.join(self.dir, link))
                    before_outside, before_dir = tree(self.outside), tree(self.dir)
                    result = subprocess.run([VDARC, "extract", *options, self.archive, self.dir],
                                            capture_output=True, text=True)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("'%s' is a symbolic link inside '%s'" % (os.path.join(self.dir, link), self.dir),
                                  result.stderr)
                    self.assertEqual(tree(self.outside), before_outside, "extract wrote outside DIR")
                    self.assertEqual(tree(self.dir), before_dir, "a refused extract wrote below DIR")

    def test_overwrite_replaces_a_hard_link_not_the_file_outside(self):
        # The entry's file takes the name's place; the outside file that
        # the name shared stays as it was.
        os.makedirs(self.dir)
        outside = os.path.join(self.outside, "planted.txt")
        os.link(outside, os.path.join(self.dir, "first.txt"))
        result = subprocess.run([VDARC, "extract", "--overwrite", self.archive, self.dir],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.dir, "first.txt"), "rb") as f:
            self.assertEqual(f.read(), b"first")
        with open(outside, "rb") as f:
            self.assertEqual(f.read(), b"outside, not to be replaced")

    def test_dir_itself_may_be_a_link(self):
        real = os.path.join(self.tmp, "real")
        os.makedirs(real)
        os.symlink(real, self.dir)
        result = subprocess.run([VDARC, "extract", self.archive, self.dir], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(real, "sub", "planted.txt"), "rb") as f:
            self.assertEqual(f.read(), b"planted")


if __name__ == "__main__":
    VDARC = sys.argv.pop(1)
    unittest.main()
