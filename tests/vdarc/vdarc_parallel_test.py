"""Tests of vdarc's packing on several threads: the same bytes for every
number of threads, each entry the zlib stream that zlib's own one-shot
compression gives, failures reported as one thread would meet them, no
half-written outputs, and the progress line on a terminal only.

usage: vdarc_parallel_test.py VDARC [LAUNCHER]

With LAUNCHER (a prebuilt setup launcher), make-setup is checked as well.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vdarc_test import parse  # noqa: E402  (the independent archive parser)

VDARC = LAUNCHER = None
# Thread counts: one, a few, more than there are cores, and the default.
THREAD_OPTIONS = [["--threads", "1"], ["-j", "2"], ["--threads", "7"], ["-j", "64"], []]


def run(*args, **kwargs):
    return subprocess.run([VDARC, *args], capture_output=True, text=True, errors="replace", **kwargs)


def write(path, content, mtime=1700000000):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    # An access time ahead of now: reading the file does not move it
    # (relatime), so every run stores the same times.
    os.utime(path, (time.time() + 6 * 3600, mtime))


def read(path):
    with open(path, "rb") as f:
        return f.read()


PIECE = 1 << 20


def pieced(content):
    """The zlib stream vdarc stores for content: as pigz makes one, 1 MiB
    pieces of input deflated independently, each but the last ended by a
    sync flush on a byte boundary, between the zlib header and the Adler-32
    value of the whole. A file of one piece is zlib's one-shot compression."""
    out = [b"\x78\x9c"]
    for at in range(0, max(len(content), 1), PIECE):
        piece = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
        last = at + PIECE >= len(content)
        out.append(piece.compress(content[at:at + PIECE]) + piece.flush(zlib.Z_FINISH if last else zlib.Z_SYNC_FLUSH))
    out.append(zlib.adler32(content).to_bytes(4, "big"))
    return b"".join(out)


def part_files(folder):
    return sorted(n for _, _, names in os.walk(folder) for n in names if n.endswith(".part"))


class ParallelPackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vdarc_parallel_test_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        rng = random.Random(21)
        cls.payload = os.path.join(cls.tmp, "payload")
        # Incompressible files of several MiB one after the other: while the
        # first is compressed, those behind it fill what they may keep and
        # wait for their turn. Small and empty files between them finish
        # early and are written when their turn comes.
        files = {}
        for i in range(3):
            files["FUNDA/Big/%d.bin" % i] = rng.randbytes((9 + 3 * i) << 20)
        for i in range(150):
            text = " ".join(rng.choice(["Vardeck", "setup", "Quill", "data", "\r\n"]) for _ in range(rng.randrange(2000)))
            files["FUNDA/Docs/%03d.txt" % i] = text.encode()
        files["FUNDA/Docs/empty.txt"] = b""
        files["FUNDA/Zeros/z.dat"] = bytes(3 << 20)
        files["SETUPFUNDA/setup.inf"] = b"[Setup]\r\n"
        files["VDIMAGE/Images/pic.bin"] = rng.randbytes(700000)
        files["VDIMAGE/Images/same.bin"] = bytes(range(256)) * 5000
        for i, (name, content) in enumerate(sorted(files.items())):
            write(os.path.join(cls.payload, name), content, 1700000000 + 60 * i)
        cls.files = files

    def path(self, name):
        return os.path.join(self.tmp, name)

    @staticmethod
    def ancestors(path):
        path = os.path.dirname(os.path.abspath(path))
        while path != "/":
            yield path
            path = os.path.dirname(path)

    def test_pack_gives_the_same_bytes_on_any_number_of_threads(self):
        outputs = []
        for option in THREAD_OPTIONS:
            with self.subTest(option=option):
                out = self.path("pack%d.vdarc" % len(outputs))
                result = run("pack", os.path.join(self.payload, "FUNDA"), *option, "-o", out)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                outputs.append(read(out))
                self.assertEqual(outputs[-1], outputs[0])
        # Each entry is the stream of 1 MiB pieces that pieced() makes (for a
        # file of one piece, zlib's one-shot compression at its default
        # level), the whole decompresses to the file, and the entries lie in
        # name order.
        data = outputs[0]
        _, entries = parse(data)
        names = sorted(n for n in self.files if n.startswith("FUNDA/"))
        self.assertEqual([e[0] for e in entries], [n[len("FUNDA/"):].replace("/", "\\") for n in names])
        for (name, offset, packed, size, _, _, _), source in zip(entries, names):
            content = self.files[source]
            self.assertEqual(size, len(content), name)
            stored = data[offset:offset + packed]
            self.assertEqual(stored, pieced(content), name)
            self.assertEqual(zlib.decompress(stored), content, name)
            if len(content) <= PIECE:
                self.assertEqual(stored, zlib.compress(content, zlib.Z_DEFAULT_COMPRESSION), name)

    def test_pack_payload_and_make_setup_give_the_same_bytes_on_any_number_of_threads(self):
        commands = [("pack-payload", lambda out: ["pack-payload", self.payload, "-o", out, "--allow-missing-front-end"])]
        if LAUNCHER:
            commands.append(("make-setup", lambda out: ["make-setup", LAUNCHER, self.payload, "-o", out,
                                                        "--allow-missing-front-end"]))
        for command, arguments in commands:
            reference = None
            for n, option in enumerate(THREAD_OPTIONS):
                with self.subTest(command=command, option=option):
                    out = self.path("%s%d" % (command, n))
                    result = run(*arguments(out), *option)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    if os.path.isdir(out):
                        got = {leaf: read(os.path.join(out, leaf)) for leaf in sorted(os.listdir(out))}
                    else:
                        got = read(out)
                    reference = reference or (got, result.stdout.replace(out, "OUT"))
                    self.assertEqual(got, reference[0])
                    self.assertEqual(result.stdout.replace(out, "OUT"), reference[1])
            self.assertEqual(part_files(self.tmp), [])

    def test_the_first_failing_file_in_order_is_reported_and_nothing_is_left(self):
        # Root reads every file: then vdarc runs as nobody, in folders that
        # nobody may use.
        as_nobody = {"user": "nobody"} if os.geteuid() == 0 else {}
        if as_nobody:
            for root, folders, _ in os.walk(self.tmp):
                os.chmod(root, 0o777)
            for folder in (*self.ancestors(self.tmp), *self.ancestors(VDARC)):
                if not os.stat(folder).st_mode & 0o001:
                    self.skipTest("nobody cannot reach " + folder)
        source = self.path("unreadable")
        shutil.copytree(os.path.join(self.payload, "FUNDA"), source)
        # Two unreadable files: the first by name is the one a single thread
        # meets first, behind a big file that is still being compressed.
        for name in ("Docs/100.txt", "Docs/140.txt"):
            os.chmod(os.path.join(source, name), 0)
        out = self.path("kept.vdarc")
        write(out, b"an archive from before")
        try:
            for option in THREAD_OPTIONS:
                with self.subTest(option=option):
                    result = run("pack", source, *option, "-o", out, **as_nobody)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr.strip(), "vdarc: cannot open '%s': Permission denied"
                                     % os.path.join(source, "Docs", "100.txt"))
                    self.assertEqual(read(out), b"an archive from before")
                    self.assertEqual(part_files(self.tmp), [])
        finally:
            for name in ("Docs/100.txt", "Docs/140.txt"):
                os.chmod(os.path.join(source, name), 0o644)

    def test_wrong_thread_counts_are_usage_errors(self):
        src = os.path.join(self.payload, "SETUPFUNDA")
        out = self.path("x.vdarc")
        cases = [
            (["pack", src, "-o", out, "--threads", "0"], "pack: --threads needs a number of threads from 1 to 256, not '0'"),
            (["pack", src, "-o", out, "-j", "257"], "not '257'"),
            (["pack", src, "-o", out, "-j", "four"], "not 'four'"),
            (["pack", src, "-o", out, "-j"], "-j needs a number of threads"),
            (["pack-payload", self.payload, "-o", out, "--threads", "-3"], "pack-payload: --threads needs"),
            (["make-setup", "l.exe", self.payload, "-o", out, "-j", "x"], "vdarc make-setup: -j needs"),
        ]
        for args, gist in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(gist, result.stderr)
                self.assertIn("usage: vdarc", result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_piped_stderr_shows_no_progress(self):
        result = run("pack-payload", self.payload, "-o", self.path("piped"), "--allow-missing-front-end")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.stdout, "FUNDA: 155 files\nSETUPFUNDA: 1 file\nVDIMAGE: 2 files\n")

    def test_terminal_shows_one_progress_line_redrawn_and_ended(self):
        import pty
        master, slave = pty.openpty()
        out = self.path("tty.vdarc")
        started = time.monotonic()
        process = subprocess.Popen([VDARC, "pack", os.path.join(self.payload, "FUNDA"), "-j", "2", "-o", out],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        stdout = process.stdout.read()
        process.stdout.close()
        self.assertEqual(process.wait(), 0, shown)
        seconds = time.monotonic() - started
        self.assertEqual(stdout, b"")
        text = shown.decode()
        # Redrawn in place with carriage returns, ended by one line break
        # (the terminal shows it as CR LF), with the whole work at the end.
        self.assertTrue(text.startswith("\rpacking: "), text)
        self.assertTrue(text.endswith("\r\n"), text)
        self.assertEqual(text.count("\n"), 1, text)
        last = text[:-2].split("\r")[-1].rstrip()
        total = sum(len(c) for n, c in self.files.items() if n.startswith("FUNDA/")) / (1 << 20)
        self.assertTrue(last.startswith("packing: 155 of 155 files, %.1f of %.1f MiB" % (total, total)), last)
        if seconds > 3:  # long enough, also after the start, to have shown a rate
            self.assertRegex(text, r"MiB/s, ([0-9]+:[0-9]{2} left|done in [0-9:]+)")
        # A few times a second at most.
        self.assertLessEqual(text.count("\r") - 1, 4 * seconds + 2, text)


if __name__ == "__main__":
    VDARC = sys.argv.pop(1)
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        LAUNCHER = sys.argv.pop(1)
    unittest.main()
