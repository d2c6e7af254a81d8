"""What a release engineer relies on from vdarc's packing: the same bytes
from the same files (a copy included, on any number of threads, with and
without SOURCE_DATE_EPOCH), outputs that are whole or untouched (a killed
run, a full disk, two runs at once, an output that is no regular file),
also on a file system without O_TMPFILE (FAT, mounted through fusefat, as
root), where temporaries have names, files read as the listing saw them
while a link is flipped, the largest file, and the threads the process may
use.

usage: vdarc_outputs_test.py VDARC
"""
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vdarc_test  # noqa: E402
from vdarc_test import parse, program  # noqa: E402

VDARC = None


def run(*args, env=None, **kwargs):
    return subprocess.run([VDARC, *args], capture_output=True, text=True, errors="replace",
                          env=env, **kwargs)


def write(path, content, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def entries(path):
    data = read(path)
    return data, {e[0]: e for e in parse(data)[1]}


def content_of(data, entry):
    _, offset, packed, _, _, _, _ = entry
    return zlib.decompress(data[offset:offset + packed])


def leftovers(folder, keep=()):
    return sorted(n for n in os.listdir(folder) if n not in keep)


def environment(epoch=None):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    return env


class ReproducibleTest(unittest.TestCase):
    """The same files give the same bytes."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc_repro_")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.payload = os.path.join(self.tmp, "payload")
        rng = random.Random(5)
        files = {
            "SETUPFUNDA/Zelstart.exe": program(),
            "SETUPFUNDA/holdpid.exe": program(characteristics=0x0103),
            "FUNDA/big.bin": rng.randbytes(3 << 20) + bytes(2 << 20),  # five pieces
            "FUNDA/Docs/readme.txt": b"read me\r\n" * 100,
            "QUILLET/quill.txt": b"quill",
            "VDVERSION/version.txt": b"1.0",
        }
        for i, (name, content) in enumerate(sorted(files.items())):
            write(os.path.join(self.payload, name), content, 1600000000 + 3600 * i)

    def pack(self, payload, out, *extra, epoch=None):
        result = run("pack-payload", payload, "-o", out, *extra, env=environment(epoch))
        self.assertEqual(result.returncode, 0, result.stderr)
        return {leaf: read(os.path.join(out, leaf)) for leaf in sorted(os.listdir(out))}

    def test_a_copy_threads_and_reads_change_nothing(self):
        reference = self.pack(self.payload, os.path.join(self.tmp, "a"))
        # A copy with cp -a: the same contents and last-write times, but new
        # creation (and status-change) times and inodes.
        copy = os.path.join(self.tmp, "copy")
        subprocess.run(["cp", "-a", self.payload, copy], check=True)
        for n, (payload, option) in enumerate([(self.payload, ["-j", "1"]), (copy, ["-j", "3"]),
                                               (copy, ["-j", "16"]), (self.payload, [])]):
            with self.subTest(payload=payload, option=option):
                # Each run reads every file: an access time stored would move.
                self.assertEqual(self.pack(payload, os.path.join(self.tmp, "out%d" % n), *option), reference)

    def test_source_date_epoch_clamps_every_time(self):
        epoch = 1600000000 + 3600 * 2 + 1  # after some files, before others
        clamped = self.pack(self.payload, os.path.join(self.tmp, "e1"), epoch=epoch)
        self.assertEqual(self.pack(self.payload, os.path.join(self.tmp, "e2"), "-j", "2", epoch=epoch), clamped)
        times = set()
        for leaf, data in clamped.items():
            for entry in parse(data)[1]:
                created, written, accessed = entry[4:]
                self.assertEqual(created, written)
                self.assertEqual(accessed, written)
                self.assertLessEqual(written, epoch)
                times.add(written)
        self.assertIn(epoch, times)
        self.assertGreater(len(times), 1, "files older than the epoch keep their own time")
        # Without the epoch, the files' own times; with one later than all,
        # the same bytes as without.
        unclamped = self.pack(self.payload, os.path.join(self.tmp, "n"))
        self.assertNotEqual(unclamped, clamped)
        self.assertEqual(self.pack(self.payload, os.path.join(self.tmp, "late"), epoch=4000000000), unclamped)

    def test_a_wrong_epoch_is_refused(self):
        for value in ("", "soon", "-1", "4294967296", "1e9"):
            with self.subTest(value=value):
                env = environment()
                env["SOURCE_DATE_EPOCH"] = value
                out = os.path.join(self.tmp, "bad")
                result = run("pack-payload", self.payload, "-o", out, env=env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("SOURCE_DATE_EPOCH is '%s', not a number of seconds" % value, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "FUNDA.vdarc")))


def temporaries(folder):
    """Every name ending in .part below folder."""
    return sorted(os.path.relpath(os.path.join(root, n), folder)
                  for root, _, names in os.walk(folder) for n in names if n.endswith(".part"))


class OutputsTest(unittest.TestCase):
    """An output is the whole new file or what was there before, and no
    temporary is left behind but those a test plants."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc_outputs_")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.src = os.path.join(self.tmp, "src")
        write(os.path.join(self.src, "a.txt"), b"a" * 1000)
        self.outdir = os.path.join(self.tmp, "out")
        os.makedirs(self.outdir)
        self.planted = []  # temporaries the test itself put in self.outdir

    def tearDown(self):
        for folder in (self.tmp, self.outdir):
            self.assertEqual([n for n in temporaries(folder) if os.path.basename(n) not in self.planted], [],
                             "a temporary was left behind in " + folder)

    def test_only_a_regular_file_is_replaced(self):
        fifo = os.path.join(self.outdir, "pipe")
        os.mkfifo(fifo)
        target = os.path.join(self.tmp, "target.txt")
        write(target, b"not to be replaced")
        link = os.path.join(self.outdir, "link")
        os.symlink(target, link)
        folder = os.path.join(self.outdir, "folder")
        os.makedirs(folder)
        payload = os.path.join(self.tmp, "payload")
        write(os.path.join(payload, "FUNDA", "a.txt"), b"a")
        cases = [(fifo, "is a pipe"), (link, "is a symbolic link"), (folder, "a folder")]
        if os.geteuid() == 0:
            # Root could replace a device node: one of its own, not /dev/null.
            device = os.path.join(self.outdir, "null")
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            cases.append((device, "is a device"))
        for path, gist in cases:
            for command in (["pack", self.src, "-o", path],
                            ["pack-payload", payload, "-o", os.path.join(self.tmp, "archives"), "--rc", path,
                             "--allow-missing-front-end"]):
                with self.subTest(path=path, command=command[0]):
                    before = os.lstat(path)
                    result = run(*command)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(gist, result.stderr)
                    after = os.lstat(path)
                    self.assertEqual((after.st_mode, after.st_ino), (before.st_mode, before.st_ino))
        self.assertEqual(read(target), b"not to be replaced")
        self.assertEqual([n for n in os.listdir(self.outdir) if ".part" in n], [])

    def test_a_killed_run_leaves_no_partial_file(self):
        big = os.path.join(self.tmp, "big")
        write(os.path.join(big, "random.bin"), random.Random(3).randbytes(48 << 20))
        out = os.path.join(self.outdir, "big.vdarc")
        write(out, b"from before")
        for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig):
                process = subprocess.Popen([VDARC, "pack", big, "-o", out, "-j", "1"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # Part-way: the output's temporary is open and being written.
                self.wait_for_temporary(process.pid)
                process.send_signal(sig)
                process.wait()
                self.assertEqual(read(out), b"from before")
                self.assertEqual(leftovers(self.outdir), ["big.vdarc"])

    def wait_for_temporary(self, pid):
        """Waits until the process has a file in the output folder open with
        data in it (not the empty probe of the folder's check)."""
        fds = "/proc/%d/fd" % pid
        while True:
            try:
                for fd in os.listdir(fds):
                    try:
                        target = os.readlink(os.path.join(fds, fd))
                        if target.startswith(self.outdir + "/") and os.stat(os.path.join(fds, fd)).st_size > 0:
                            return
                    except OSError:
                        continue
            except FileNotFoundError:
                self.fail("vdarc ended before its output was begun")

    def test_stale_temporaries_of_ended_runs_are_swept(self):
        out = os.path.join(self.outdir, "x.vdarc")
        # A run that ended (its process id is free: a child that exited) and
        # one that still runs (this test); and other files alike in part.
        ended = subprocess.Popen(["true"])
        ended.wait()
        stale = "x.vdarc.%d-0.part" % ended.pid
        alive = "x.vdarc.%d-3.part" % os.getpid()
        other = ["y.vdarc.%d-0.part" % ended.pid, "x.vdarc.part", "x.vdarc.12a-0.part"]
        for name in (stale, alive, *other):
            write(os.path.join(self.outdir, name), b"left behind")
        self.planted = [alive, *other]
        result = run("pack", self.src, "-o", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(leftovers(self.outdir), sorted([alive, "x.vdarc", *other]))

    def test_two_runs_on_one_output_each_leave_it_whole(self):
        rng = random.Random(9)
        sources = []
        for n in range(2):
            src = os.path.join(self.tmp, "src%d" % n)
            write(os.path.join(src, "data.bin"), rng.randbytes(6 << 20))
            sources.append(src)
        out = os.path.join(self.outdir, "both.vdarc")
        processes = [subprocess.Popen([VDARC, "pack", src, "-o", out], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE) for src in sources]
        for process in processes:
            _, stderr = process.communicate()
            self.assertEqual(process.returncode, 0, stderr)
        data, found = entries(out)
        self.assertIn(content_of(data, found["data.bin"]),
                      [read(os.path.join(src, "data.bin")) for src in sources])
        self.assertEqual(leftovers(self.outdir), ["both.vdarc"])

    def test_pack_payload_is_all_or_nothing_on_a_full_disk(self):
        # A file size limit stands in for a full disk: the write that passes
        # it fails (EFBIG) as one past the free space would (ENOSPC).
        payload = os.path.join(self.tmp, "payload")
        write(os.path.join(payload, "FUNDA", "small.txt"), b"small")
        write(os.path.join(payload, "QUILLET", "big.bin"), random.Random(4).randbytes(3 << 20))
        write(os.path.join(payload, "VDVERSION", "v.txt"), b"1")
        out = os.path.join(self.outdir, "archives")
        os.makedirs(out)
        write(os.path.join(out, "QUILLET.vdarc"), b"from before")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

        result = subprocess.run([VDARC, "pack-payload", payload, "-o", out, "--rc", os.path.join(out, "p.rc"),
                                 "--allow-missing-front-end", "-j", "2"],
                                capture_output=True, text=True, preexec_fn=limit)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("cannot write", result.stderr)
        self.assertEqual(leftovers(out), ["QUILLET.vdarc"])
        self.assertEqual(read(os.path.join(out, "QUILLET.vdarc")), b"from before")


def fat_unavailable():
    """Why no FAT file system can be mounted here, or None."""
    if os.geteuid() != 0:
        return "not root: FAT through fusefat needs /dev/fuse, which root opens"
    for tool in ("mkfs.vfat", "fusefat", "fusermount"):
        if shutil.which(tool) is None:
            return tool + " is missing (packages dosfstools, fusefat, fuse)"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    return None


class WithoutTmpfileOutputsTest(OutputsTest):
    """The same on FAT, which has no O_TMPFILE: each output's temporary is
    a named .vdarc.PID-N.part beside it, removed on every way out but a
    killed run, whose temporary the next run in that folder removes."""

    @classmethod
    def setUpClass(cls):
        reason = fat_unavailable()
        if reason:
            cls.skip("no file system without O_TMPFILE to test on: " + reason)
        cls.fat = tempfile.mkdtemp(prefix="vdarc_fat_")
        cls.addClassCleanup(shutil.rmtree, cls.fat)
        image = os.path.join(cls.fat, "fat.img")
        with open(image, "wb") as f:
            f.truncate(256 << 20)
        subprocess.run(["mkfs.vfat", "-F", "32", image], check=True, capture_output=True)
        cls.mount = os.path.join(cls.fat, "mount")
        os.makedirs(cls.mount)
        mounted = subprocess.run(["fusefat", "-o", "rw+", image, cls.mount], capture_output=True, text=True)
        if mounted.returncode != 0:
            cls.skip("no file system without O_TMPFILE to test on: fusefat cannot mount here: " +
                     mounted.stderr.strip())
        cls.addClassCleanup(subprocess.run, ["fusermount", "-u", cls.mount], check=True)
        try:
            os.close(os.open(cls.mount, os.O_TMPFILE | os.O_RDWR, 0o600))
        except OSError:
            pass
        else:
            raise AssertionError("the FAT mount takes O_TMPFILE: the named temporaries go untested")

    @staticmethod
    def skip(reason):
        # Said on stderr too, where CTest's log keeps it: the named
        # temporaries then go untested.
        print("WithoutTmpfileOutputsTest skipped: " + reason, file=sys.stderr)
        raise unittest.SkipTest(reason)

    def setUp(self):
        super().setUp()
        self.outdir = tempfile.mkdtemp(dir=self.mount)
        self.addCleanup(shutil.rmtree, self.outdir)

    def test_only_a_regular_file_is_replaced(self):
        self.skipTest("FAT holds no pipes, links or devices")

    def test_a_killed_run_leaves_no_partial_file(self):
        big = os.path.join(self.tmp, "big")
        write(os.path.join(big, "random.bin"), random.Random(3).randbytes(16 << 20))
        out = os.path.join(self.outdir, "big.vdarc")
        write(out, b"from before")
        process = subprocess.Popen([VDARC, "pack", big, "-o", out, "-j", "1"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Part-way: its temporary has data in it (not the empty one of the
        # output folder's check, which comes and goes first).
        temporary = os.path.join(self.outdir, ".vdarc.%d-0.part" % process.pid)
        while True:
            self.assertIsNone(process.poll(), "vdarc ended before its output was begun")
            try:
                if os.path.getsize(temporary) > 0:
                    break
            except FileNotFoundError:
                continue
        process.kill()
        process.wait()
        self.assertEqual(read(out), b"from before")
        self.assertEqual(leftovers(self.outdir), sorted(["big.vdarc", os.path.basename(temporary)]))
        # The next run in that folder removes it.
        result = run("pack", self.src, "-o", os.path.join(self.outdir, "small.vdarc"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(leftovers(self.outdir), ["big.vdarc", "small.vdarc"])

    def test_a_name_as_long_as_the_file_system_allows(self):
        # 255 characters: NAME.PID-N.part would not fit.
        out = os.path.join(self.outdir, "n" * 249 + ".vdarc")
        for _ in range(2):  # made, then replaced
            result = run("pack", self.src, "-o", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(leftovers(self.outdir), [os.path.basename(out)])


class ListedFilesTest(unittest.TestCase):
    """Each file is read as the listing saw it."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc_listed_")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.src = os.path.join(self.tmp, "payload")

    def test_a_link_flipped_while_packing_never_stores_an_outside_file(self):
        inside = os.path.join(self.src, "inside.txt")
        write(inside, b"inside " * 20000)
        secret = os.path.join(self.tmp, "outside", "secret.txt")
        write(secret, b"SECRET " * 20000)
        for n in range(40):
            write(os.path.join(self.src, "filler", "%02d.bin" % n), random.Random(n).randbytes(100000))
        link = os.path.join(self.src, "flipped.txt")
        os.symlink(inside, link)
        stop = threading.Event()

        def flip():
            staged = os.path.join(self.tmp, "staged-link")  # made outside the payload, moved in
            targets = [inside, secret]
            n = 0
            while not stop.is_set():
                n += 1
                try:
                    os.remove(staged)
                except FileNotFoundError:
                    pass
                os.symlink(targets[n % 2], staged)
                os.replace(staged, link)  # one step: the link is always there

        flipper = threading.Thread(target=flip)
        flipper.start()
        stored = refused = 0
        try:
            for n in range(40):
                out = os.path.join(self.tmp, "out%d.vdarc" % n)
                result = run("pack", self.src, "-o", out, "-j", "4")
                if result.returncode != 0:
                    self.assertRegex(result.stderr, "outside the payload folder|changed while it was packed")
                    self.assertFalse(os.path.exists(out))
                    refused += 1
                    continue
                data, found = entries(out)
                self.assertEqual(content_of(data, found["flipped.txt"]), read(inside))
                stored += 1
                os.remove(out)
        finally:
            stop.set()
            flipper.join()
        self.assertEqual(stored + refused, 40)

    def test_a_link_to_a_sibling_with_a_longer_name_leads_outside(self):
        # "payload-other" starts with "payload" but is not inside it.
        other = self.src + "-other"
        write(os.path.join(other, "x"), b"not for the payload")
        write(os.path.join(self.src, "kept.txt"), b"kept")
        os.symlink(os.path.join(other, "x"), os.path.join(self.src, "x"))
        os.symlink(other, os.path.join(self.src, "Other"))
        result = run("pack", self.src, "-o", os.path.join(self.tmp, "x.vdarc"))
        self.assertEqual(result.returncode, 1, result.stderr)
        # Both links at once, each named.
        for name in ("x", "Other"):
            self.assertIn("symbolic link '%s' leads to '%s" % (os.path.join(self.src, name), other), result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 2, result.stderr)

    def test_a_file_of_4_gib_minus_1_packs(self):
        # Sparse: zeros that take no disk.
        huge = os.path.join(self.src, "huge.bin")
        os.makedirs(self.src)
        with open(huge, "wb") as f:
            f.truncate((4 << 30) - 1)
        out = os.path.join(self.tmp, "huge.vdarc")
        result = run("pack", self.src, "-o", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        (name, _, packed, size, _, _, _), = parse(read(out))[1]
        self.assertEqual((name, size), ("huge.bin", 4294967295))
        listing = run("list", out)
        self.assertIn("4294967295", listing.stdout)
        self.assertEqual(run("verify", out).returncode, 0)

    def test_the_default_threads_are_the_processors_the_process_may_use(self):
        write(os.path.join(self.src, "random.bin"), random.Random(8).randbytes(64 << 20))
        out = os.path.join(self.tmp, "affinity.vdarc")
        cpu = sorted(os.sched_getaffinity(0))[0]
        process = subprocess.Popen([VDARC, "pack", self.src, "-o", out], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
        # While its output is open, every compressing thread has started
        # (and a sanitizer's thread at the exit is not counted).
        most = 0
        fds = "/proc/%d/fd" % process.pid

        def writing():
            try:
                return any(os.readlink(os.path.join(fds, fd)).startswith(self.tmp + "/")
                           for fd in os.listdir(fds))
            except OSError:
                return False

        while process.poll() is None:
            if not writing():
                continue
            try:
                threads = len(os.listdir("/proc/%d/task" % process.pid))
            except FileNotFoundError:
                break
            if writing():
                most = max(most, threads)
        _, stderr = process.communicate()
        self.assertEqual(process.returncode, 0, stderr)
        self.assertEqual(most, 1, "threads seen on one processor")


class CommandLineTest(unittest.TestCase):
    def test_one_version_the_projects(self):
        cmake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
        with open(cmake) as f:
            version = re.search(r"project\(VardeckSetup VERSION ([0-9.]+)", f.read()).group(1)
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith("vdarc %s (" % version), result.stdout)

    def test_make_setup_help_lists_its_options(self):
        result = run("make-setup", "--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        for option in ("-o SETUP", "--allow-missing-front-end", "--threads N", "SOURCE_DATE_EPOCH", "--help"):
            self.assertIn(option, result.stdout)


if __name__ == "__main__":
    VDARC = os.path.abspath(sys.argv.pop(1))
    vdarc_test.VDARC = VDARC
    unittest.main()
