"""vdarc packs in fixed memory: pack, pack-payload and make-setup of a 3 GiB
file (sparse: zeros that take no disk) peak at the same resident memory as
of a 16 MiB one on as many threads, well under 200 MiB; output held for its
turn is bounded too, and so is memory on many threads (-j 64).

usage: vdarc_memory_test.py VDARC LAUNCHER

VDARC is an unsanitized host build (sanitizers keep memory of their own),
LAUNCHER a prebuilt setup launcher. The peak is the child's ru_maxrss.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

VDARC = LAUNCHER = None
LIMIT_KIB = 200 * 1024
# Packing on any number of threads: at most 16 compress at once, with 32 MiB
# taken ahead (README, Limits: about 70 MiB).
THREADS_LIMIT_KIB = 96 * 1024
# What the big file may cost beyond the small one: buffers are fixed, so
# only noise (allocator, page cache accounting) should show.
SLACK_KIB = 16 * 1024


def peak_kib(*args):
    """Runs vdarc with args; returns (exit code, stderr, peak RSS in KiB)."""
    process = subprocess.Popen([VDARC, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stderr = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, stderr, usage.ru_maxrss


class MemoryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vdarc_memory_test_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        cls.payloads = {}
        # The small file has a piece of 1 MiB for every thread and more, so
        # that both keep all threads and their pieces busy.
        for label, size in (("16 MiB", 16 << 20), ("3 GiB", 3 << 30)):
            payload = os.path.join(cls.tmp, label.replace(" ", ""))
            os.makedirs(os.path.join(payload, "FUNDA"))
            with open(os.path.join(payload, "FUNDA", "zeros.bin"), "wb") as f:
                f.truncate(size)
            with open(os.path.join(payload, "FUNDA", "small.txt"), "wb") as f:
                f.write(b"beside the big one\r\n")
            cls.payloads[label] = payload

    def test_peak_memory_does_not_grow_with_the_file(self):
        commands = {
            "pack": lambda p, out: ["pack", os.path.join(p, "FUNDA"), "-o", out + ".vdarc", "-j", "4"],
            "pack-payload": lambda p, out: ["pack-payload", p, "-o", out, "--allow-missing-front-end", "-j", "4"],
            "make-setup": lambda p, out: ["make-setup", LAUNCHER, p, "-o", out + ".exe", "--allow-missing-front-end",
                                          "-j", "4"],
        }
        for command, arguments in commands.items():
            peaks = {}
            for label, payload in self.payloads.items():
                out = os.path.join(self.tmp, "%s-%s" % (command, label.replace(" ", "")))
                code, stderr, peaks[label] = peak_kib(*arguments(payload, out))
                self.assertEqual(code, 0, stderr)
            with self.subTest(command=command, peaks_kib=peaks):
                self.assertLess(peaks["3 GiB"], LIMIT_KIB)
                self.assertLess(peaks["3 GiB"], peaks["16 MiB"] + SLACK_KIB)
        # The big archive is whole: every byte back, in one stream.
        code, stderr, _ = peak_kib("verify", os.path.join(self.tmp, "pack-3GiB.vdarc"))
        self.assertEqual(code, 0, stderr)
        listing = subprocess.run([VDARC, "list", os.path.join(self.tmp, "pack-3GiB.vdarc")],
                                 capture_output=True, text=True).stdout
        self.assertIn("%10d" % (3 << 30), listing)

    def test_peak_memory_does_not_grow_with_the_threads(self):
        # 256 pieces of 1 MiB, enough for every thread. Without a bound each
        # thread held its piece, its output and 4 MiB ahead: 13 MB at -j 1,
        # hundreds at -j 64.
        payload = os.path.join(self.tmp, "many-pieces")
        os.makedirs(os.path.join(payload, "FUNDA"))
        with open(os.path.join(payload, "FUNDA", "zeros.bin"), "wb") as f:
            f.truncate(256 << 20)
        peaks = {}
        for threads in ("16", "64", "256"):
            for command in ("pack", "make-setup"):
                out = os.path.join(self.tmp, "threads-%s-%s" % (command, threads))
                arguments = (["pack", os.path.join(payload, "FUNDA"), "-o", out] if command == "pack" else
                             ["make-setup", LAUNCHER, payload, "-o", out, "--allow-missing-front-end"])
                code, stderr, peaks[command, threads] = peak_kib(*arguments, "-j", threads)
                self.assertEqual(code, 0, stderr)
                os.remove(out)
        shutil.rmtree(payload)
        for (command, threads), peak in peaks.items():
            with self.subTest(command=command, threads=threads, peak_kib=peak):
                self.assertLess(peak, THREADS_LIMIT_KIB)
                # No more than at 16 threads: more threads than that wait.
                self.assertLess(peak, peaks[command, "16"] + SLACK_KIB)

    def test_output_held_for_its_turn_is_bounded(self):
        # Two incompressible files on two threads: the second is compressed
        # while the first is still handed on, and what it makes waits for
        # its turn. Held without a bound, that is most of 256 MiB.
        payload = os.path.join(self.tmp, "incompressible")
        os.makedirs(payload)
        for name in ("a.bin", "b.bin"):
            with open(os.path.join(payload, name), "wb") as f:
                for _ in range(256):
                    f.write(os.urandom(1 << 20))
        out = os.path.join(self.tmp, "incompressible.vdarc")
        code, stderr, peak = peak_kib("pack", payload, "-j", "2", "-o", out)
        os.remove(out)
        shutil.rmtree(payload)
        self.assertEqual(code, 0, stderr)
        self.assertLess(peak, LIMIT_KIB)


if __name__ == "__main__":
    VDARC, LAUNCHER = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
