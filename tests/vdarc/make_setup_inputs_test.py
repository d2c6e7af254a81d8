"""make-setup never writes its output onto one of its inputs, and takes a
setup it made as LAUNCHER only when told so; pack and pack-payload never
write into the folder they pack.

usage: make_setup_inputs_test.py HOST_VDARC LAUNCHER [VDARC_EXE]

HOST_VDARC is the host build, LAUNCHER a prebuilt 32-bit launcher. With
VDARC_EXE (the Windows build) the refusals are made under Wine too, where
files are told apart by volume serial number and file index and names are
found without regard to case (VARDECK_WINE_DIR and VARDECK_SOURCE_DIR from
the Wine test's environment).
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

VDARC = LAUNCHER = VDARC_EXE = None


def icon_file():
    """A 16 x 16 32-bit icon of one image."""
    info = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0)
    image = info + b"\x80" * (16 * 16 * 4) + b"\0" * (4 * 16)
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22) + image


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def snapshot(folder):
    """Every file below folder and its digest."""
    return {os.path.relpath(os.path.join(d, n), folder): digest(os.path.join(d, n))
            for d, _, names in os.walk(folder) for n in names}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class MakeSetupInputsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="make_setup_inputs_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        cls.launcher = cls.path("VardeckSetup.exe")
        shutil.copyfile(LAUNCHER, cls.launcher)
        cls.payload = cls.path("payload")
        for archive in ("FUNDA", "SETUPFUNDA", "QUILLET", "VDVERSION"):
            os.makedirs(os.path.join(cls.payload, archive))
            with open(os.path.join(cls.payload, archive, archive.lower() + ".txt"), "wb") as f:
                f.write(archive.encode() * 50)
        with open(cls.path("product.ico"), "wb") as f:
            f.write(icon_file())
        os.link(cls.launcher, cls.path("hard-link.exe"))
        os.symlink("payload/FUNDA", cls.path("funda-link"))

    @classmethod
    def path(cls, *parts):
        return os.path.join(cls.tmp, *parts)

    def make(self, launcher, output, *options, windows=False):
        args = [launcher, self.payload, "-o", output, "--allow-missing-front-end",
                "--icon", self.path("product.ico"), *options]
        if windows:
            args = [windows_path(a) if a.startswith(self.tmp) else a for a in args]
            command = [os.path.join(os.environ["VARDECK_SOURCE_DIR"], "scripts", "wine-run.sh"),
                       os.environ["VARDECK_WINE_DIR"], VDARC_EXE, "make-setup", *args]
        else:
            command = [VDARC, "make-setup", *args]
        return subprocess.run(command, capture_output=True, text=True, errors="replace",
                              stdin=subprocess.DEVNULL)

    def refusals(self):
        """(case, output as given, host spelling only, fragment of the refusal)."""
        inside = "(the next make-setup would pack it into the setup)"
        return [
            ("the launcher", self.launcher, False, "is the launcher '"),
            ("a hard link of the launcher", self.path("hard-link.exe"), False, "is the launcher '"),
            ("the icon", self.path("product.ico"), False, "is the icon file '"),
            ("a file of the payload", self.path("payload", "FUNDA", "funda.txt"), False, "is the payload's file '"),
            ("a new file in an archive folder", self.path("payload", "FUNDA", "MySetup.exe"), False, inside),
            ("a new file in the payload folder", self.path("payload", "MySetup.exe"), False, inside),
            ("another spelling", self.path("payload", ".", "QUILLET", "..", "FUNDA", "MySetup.exe"), False, inside),
            ("through a folder link", self.path("funda-link", "MySetup.exe"), True, inside),
        ]

    def check_refusals(self, windows):
        for case, output, host_only, fragment in self.refusals():
            if windows and host_only:
                continue
            with self.subTest(case=case, windows=windows):
                before = snapshot(self.tmp)
                result = self.make(self.launcher, output, windows=windows)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(fragment, result.stderr)
                self.assertIn("-o must name a file that is none of make-setup's inputs", result.stderr)
                # Refused before anything was packed: every file as it was.
                self.assertEqual(snapshot(self.tmp), before)

    def test_an_output_onto_an_input_is_refused(self):
        self.check_refusals(windows=False)

    def test_an_output_onto_an_input_is_refused_under_wine(self):
        if not VDARC_EXE:
            self.skipTest("no Windows build given")
        self.check_refusals(windows=True)
        # Names on Windows are found without regard to case: another case is
        # the same folder, and identity says so.
        result = self.make(self.launcher, self.path("PAYLOAD", "funda", "MySetup.exe"), windows=True)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("inside the payload folder", result.stderr)

    def test_an_output_beside_the_inputs_is_written(self):
        for windows in (False, True) if VDARC_EXE else (False,):
            with self.subTest(windows=windows):
                output = self.path("MySetup-%s.exe" % windows)
                result = self.make(self.launcher, output, windows=windows)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(os.path.getsize(output) > 0)

    def vdarc(self, *args, windows=False):
        if windows:
            args = [windows_path(a) if a.startswith(self.tmp) else a for a in args]
            command = [os.path.join(os.environ["VARDECK_SOURCE_DIR"], "scripts", "wine-run.sh"),
                       os.environ["VARDECK_WINE_DIR"], VDARC_EXE, *args]
        else:
            command = [VDARC, *args]
        return subprocess.run(command, capture_output=True, text=True, errors="replace",
                              stdin=subprocess.DEVNULL)

    def test_pack_and_pack_payload_write_nothing_into_what_they_pack(self):
        funda = self.path("payload", "FUNDA")
        cases = [
            ("pack: an archive in the folder it packs",
             ["pack", funda, "-o", self.path("payload", "FUNDA", "funda.vdarc")],
             "that is packed (the next pack would pack it too)"),
            ("pack: an archive in a new folder below it",
             ["pack", funda, "-o", self.path("payload", "FUNDA", "new", "funda.vdarc")],
             "that is packed (the next pack would pack it too)"),
            ("pack: through a folder link",
             ["pack", self.path("funda-link"), "-o", self.path("payload", "FUNDA", "funda.vdarc")],
             "that is packed (the next pack would pack it too)"),
            ("pack: the archive is a file it adds",
             ["pack", "--add", self.path("product.ico"), "-o", self.path("product.ico")],
             "is the file added as 'product.ico'"),
            ("pack-payload: archives in the payload folder",
             ["pack-payload", self.payload, "--allow-missing-front-end", "-o", self.path("payload", "out")],
             "(the next pack-payload would pack its archives too)"),
            ("pack-payload: archives in an archive folder",
             ["pack-payload", self.payload, "--allow-missing-front-end", "-o", self.path("payload", "QUILLET")],
             "(the next pack-payload would pack its archives too)"),
        ]
        for windows in (False, True) if VDARC_EXE else (False,):
            for case, args, fragment in cases:
                if windows and "link" in case:
                    continue
                with self.subTest(case=case, windows=windows):
                    before = snapshot(self.tmp)
                    result = self.vdarc(*args, windows=windows)
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(fragment, result.stderr)
                    self.assertEqual(snapshot(self.tmp), before)
                    self.assertFalse(os.path.exists(self.path("payload", "out")))
                    self.assertFalse(os.path.exists(self.path("payload", "FUNDA", "new")))
            with self.subTest(case="beside the folder", windows=windows):
                output = self.path("funda-%s.vdarc" % windows)
                result = self.vdarc("pack", funda, "-o", output, windows=windows)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(os.path.getsize(output) > 0)

    def test_a_setup_as_the_launcher_needs_from_setup(self):
        first = self.path("first.exe")
        result = self.make(self.launcher, first, "--file-version", "7.6.5.4")
        self.assertEqual(result.returncode, 0, result.stderr)
        for windows in (False, True) if VDARC_EXE else (False,):
            with self.subTest(windows=windows):
                again = self.path("again-%s.exe" % windows)
                result = self.make(first, again, windows=windows)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("is a setup that make-setup made, not a launcher", result.stderr)
                self.assertIn("--from-setup", result.stderr)
                self.assertFalse(os.path.exists(again))
                # Told so, it is taken, and the first setup's version stays.
                result = self.make(first, again, "--from-setup", windows=windows)
                self.assertEqual(result.returncode, 0, result.stderr)
                listing = subprocess.run([VDARC, "list", again], capture_output=True, text=True).stdout
                self.assertIn("7.6.5.4", listing)
        # The launcher itself is no setup: --from-setup is not needed, and a
        # setup made from a setup is marked once, as one from the launcher.
        self.assertEqual(os.path.getsize(self.path("again-False.exe")), os.path.getsize(first))


if __name__ == "__main__":
    VDARC, LAUNCHER = sys.argv.pop(1), sys.argv.pop(1)
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        VDARC_EXE = sys.argv.pop(1)
    unittest.main()
