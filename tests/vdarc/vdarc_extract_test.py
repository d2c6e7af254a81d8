"""vdarc extract against hostile archives: entries that share one stream
are refused before anything is written, and an entry that inflates far
beyond its archive's size is unpacked in fixed memory.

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


if __name__ == "__main__":
    VDARC = sys.argv.pop(1)
    unittest.main()
