"""The payload rules that refuse, before anything is packed, what would
build and then fail on the user's machine, and the rules said out loud:
the front end's programs, the size of one file, the output folder,
symbolic links and empty folders.

usage: payload_rules_test.py VDARC
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vdarc_test  # noqa: E402
from vdarc_test import as_nobody, parse, program, write  # noqa: E402


def run(*args, user=None):
    return vdarc_test.run(*args, user=user)


class PayloadRulesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vdarc_rules_")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.payload = os.path.join(self.tmp, "payload")
        self.out = os.path.join(self.tmp, "out")
        for name, content in {"SETUPFUNDA/Zelstart.exe": program(),
                              "SETUPFUNDA/holdpid.exe": program(characteristics=0x0103),
                              "FUNDA/readme.txt": b"read me",
                              "QUILLET/quill.txt": b"quill",
                              "VDVERSION/version.txt": b"1.0"}.items():
            write(os.path.join(self.payload, name), content)

    def path(self, *parts):
        return os.path.join(self.payload, *parts)

    def pack(self, *extra):
        return run("pack-payload", self.payload, "-o", self.out, *extra)

    def assert_refused(self, result, *gists):
        self.assertEqual(result.returncode, 1, result.stderr)
        for gist in gists:
            self.assertIn(gist, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.out, "FUNDA.vdarc")), "packed anyway")

    def test_front_end_programs_must_be_32_bit_x86_executables(self):
        # (what, bytes of the program, gist of the reason)
        cases = [
            ("a text file", b"@echo off\r\nstart setup\r\n", "not a Windows executable (no MZ header)"),
            ("an empty file", b"", "not a Windows executable"),
            ("an MZ header without PE", b"MZ" + bytes(200), "no PE signature"),
            ("cut short in the optional header", program(size=0x40 + 4 + 20 + 50),
             "truncated: the optional header"),
            ("x86-64", program(machine=0x8664, magic=0x20B),
             "a 64-bit executable (machine 0x8664); the launcher's front end must be 32-bit x86"),
            ("ARM64", program(machine=0xAA64, magic=0x20B), "a 64-bit executable"),
            ("i386 with a PE32+ header", program(magic=0x20B), "a 64-bit executable (PE32+)"),
            ("ARM", program(machine=0x1C4), "not an x86 executable (machine 0x1C4)"),
            ("a DLL", program(characteristics=0x2102), "a DLL, not an executable"),
            ("an object file", program(characteristics=0x0100), "not an executable image"),
        ]
        for what, data, gist in cases:
            for name in ("Zelstart.exe", "holdpid.exe"):
                with self.subTest(what, program=name):
                    shutil.rmtree(self.out, ignore_errors=True)
                    write(self.path("SETUPFUNDA", name), data)
                    try:
                        result = self.pack()
                    finally:
                        write(self.path("SETUPFUNDA", name), program())
                    gist_here = gist.replace("the launcher's front end", "holdpid") \
                        if name == "holdpid.exe" else gist
                    self.assert_refused(result, self.path("SETUPFUNDA", name),
                                        '"%s" is not a 32-bit x86 Windows program: ' % name, gist_here)
                    self.assertFalse(os.path.exists(self.out), "the output folder was made")
        # The rule holds also where the front end may be missing, and for a
        # name in another case.
        os.remove(self.path("SETUPFUNDA", "Zelstart.exe"))
        write(self.path("SETUPFUNDA", "ZELSTART.EXE"), b"text")
        self.assert_refused(self.pack("--allow-missing-front-end"), "ZELSTART.EXE", "no MZ header")

    def test_the_64_bit_test_build_asks_for_x86_64_programs(self):
        result = self.pack("--x64-front-end")
        self.assert_refused(result, '"Zelstart.exe" is not a x86-64 Windows program: a 32-bit executable '
                            "(machine 0x14C); the launcher's front end must be x86-64", '"holdpid.exe"')
        for name in ("Zelstart.exe", "holdpid.exe"):
            write(self.path("SETUPFUNDA", name), program(machine=0x8664, magic=0x20B, characteristics=0x0022))
        result = self.pack("--x64-front-end")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_file_of_4_gib_is_refused_from_its_size_alone(self):
        # Sparse: the size is in the listing, no data on disk; a read of
        # the data would take long and pack it.
        huge = self.path("VDHELP", "huge.bin")
        write(self.path("VDHELP", "small.bin"), b"s")
        for size, refused in ((4 << 30, True), ((4 << 30) + 1, True), ((4 << 30) - 1, False)):
            with self.subTest(size=size):
                with open(huge, "wb") as f:
                    f.truncate(size)
                if not refused:
                    # Only the check: the archive would pass 4 GiB with the
                    # rest, so the pack itself is not run here.
                    result = run("pack", os.path.dirname(huge), "-o", os.path.join(self.tmp, "no-dir", "x"))
                    self.assertNotIn("huge.bin", result.stderr)
                    self.assertIn("output folder", result.stderr)
                    continue
                for result in (self.pack(), run("pack", os.path.dirname(huge), "-o", os.path.join(self.tmp, "x"))):
                    self.assert_refused(result, huge, "%d bytes; an archive entry holds at most 4294967295 bytes" % size)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "x")))

    def test_output_folder_is_checked_before_packing(self):
        blocker = os.path.join(self.tmp, "a-file")
        write(blocker, b"x")
        cases = [
            (["pack-payload", self.payload, "-o", os.path.join(blocker, "out")], "a-file"),
            (["pack-payload", self.payload, "-o", self.out, "--rc", os.path.join(self.tmp, "nowhere", "p.rc")],
             "output folder '%s' does not exist" % os.path.join(self.tmp, "nowhere")),
            (["pack", self.path("FUNDA"), "-o", os.path.join(self.tmp, "nowhere", "x.vdarc")],
             "output folder '%s' does not exist" % os.path.join(self.tmp, "nowhere")),
            (["pack", self.path("FUNDA"), "-o", os.path.join(blocker, "x.vdarc")],
             "output folder '%s' is a file, not a folder" % blocker),
        ]
        for args, gist in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(gist, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, "FUNDA.vdarc")))
        locked = os.path.join(self.tmp, "locked")
        os.makedirs(locked)
        user = as_nobody(self, self.tmp)
        os.chmod(locked, 0o555)
        result = run("pack", self.path("FUNDA"), "-o", os.path.join(locked, "x.vdarc"), user=user)
        self.assertIn("cannot write into output folder '%s'" % locked, result.stderr)
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith(".vdarc")], [])

    def packed_names(self, archive):
        with open(os.path.join(self.out, archive + ".vdarc"), "rb") as f:
            return [e[0] for e in parse(f.read())[1]]

    def test_links_inside_the_payload_are_followed(self):
        write(self.path("QUILLET", "Data", "a.txt"), b"a")
        os.symlink(os.path.join("..", "QUILLET", "Data", "a.txt"), self.path("FUNDA", "linked.txt"))
        os.symlink(self.path("QUILLET", "Data"), self.path("FUNDA", "Linked"))
        result = self.pack()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.packed_names("FUNDA"), ["Linked\\a.txt", "linked.txt", "readme.txt"])

    def test_links_outside_the_payload_loops_and_dangling_links_are_refused(self):
        outside = os.path.join(self.tmp, "outside")
        write(os.path.join(outside, "secret.txt"), b"not for the payload")
        # (what, link below the payload, its target, gist)
        cases = [
            ("a file outside", "FUNDA/secret.txt", os.path.join(outside, "secret.txt"),
             "leads to '%s', outside the payload folder" % os.path.join(outside, "secret.txt")),
            ("a folder outside", "FUNDA/Outside", outside, "outside the payload folder"),
            ("outside through a relative path", "FUNDA/up", "../../outside", "outside the payload folder"),
            ("a loop to its own folder", "FUNDA/Sub/again", "..", "a loop"),
            ("a loop to the archive's folder", "FUNDA/Sub/Deeper/top", self.path("FUNDA"), "a loop"),
            # A link that leads nowhere shows what it holds.
            ("nowhere", "FUNDA/gone.txt", os.path.join(self.tmp, "gone.txt"),
             "leads nowhere (to '%s')" % os.path.join(self.tmp, "gone.txt")),
            ("a folder nowhere", "FUNDA/Gone", "../Gone", "leads nowhere (to '../Gone')"),
            ("itself", "FUNDA/self", "self", "leads nowhere (to 'self')"),
        ]
        for what, link, target, gist in cases:
            with self.subTest(what):
                where = self.path(*link.split("/"))
                os.makedirs(os.path.dirname(where), exist_ok=True)
                os.symlink(target, where)
                try:
                    result = self.pack()
                finally:
                    os.remove(where)
                self.assert_refused(result, "symbolic link '%s'" % where, gist)
                # A loop is named once, not as a path that repeats.
                self.assertLess(len(result.stderr), 600, result.stderr)

    def test_every_problem_is_reported_in_one_pass(self):
        # Dangling links, names that are one on Windows, 8.3 aliases and
        # '!' in one payload, across archives: every one of them at the
        # first run, each named, and nothing packed.
        for n in range(3):
            os.symlink(os.path.join(self.tmp, "gone%d" % n), self.path("FUNDA", "gone%d.txt" % n))
        write(self.path("FUNDA", "caf\u00e9.txt"), b"1")
        write(self.path("QUILLET", "CAF\u00c9.TXT"), b"2")
        write(self.path("FUNDA", "Data", "Notes.txt"), b"3")
        write(self.path("FUNDA", "Data", "notes.TXT"), b"4")
        write(self.path("FUNDA", "abcdefghij.txt"), b"5")
        write(self.path("QUILLET", "ABCD~AUF.TXT"), b"6")
        write(self.path("SETUPQUILLET", "Hello!.txt"), b"7")
        result = self.pack()
        expected = [
            *["symbolic link '%s' leads nowhere (to '%s')" % (self.path("FUNDA", "gone%d.txt" % n),
                                                           os.path.join(self.tmp, "gone%d" % n)) for n in range(3)],
            "'%s' and '%s' would both be" % (self.path("QUILLET", "CAF\u00c9.TXT"), self.path("FUNDA", "caf\u00e9.txt")),
            "and '%s' would both be" % self.path("FUNDA", "Data", "Notes.txt"),
            "'%s': name refused: 'ABCD~AUF.TXT' has the form of an 8.3 short name" % self.path("QUILLET", "ABCD~AUF.TXT"),
            "which Windows may give to 'abcdefghij.txt' ('%s')" % self.path("FUNDA", "abcdefghij.txt"),
            "'%s': name refused: it holds '!'" % self.path("SETUPQUILLET", "Hello!.txt"),
        ]
        self.assert_refused(result, *expected)
        self.assertEqual(len(result.stderr.splitlines()), 7, result.stderr)
        # pack, one archive on its own: its links and its twins at once.
        archive = os.path.join(self.tmp, "funda.vdarc")
        result = run("pack", self.path("FUNDA"), "-o", archive)
        self.assertEqual(result.returncode, 1, result.stderr)
        for line in expected[:3] + [expected[4]]:
            self.assertIn(line, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 4, result.stderr)
        self.assertFalse(os.path.exists(archive))

    def test_the_folder_above_the_payload_names_the_payload(self):
        above = os.path.join(self.tmp, "release")
        os.makedirs(above)
        shutil.move(self.payload, os.path.join(above, "payload"))
        moved = os.path.join(above, "payload")
        # (what, more in the folder above, the gist of the one error)
        cases = [
            ("alone", [], "its folder '%s' does: name '%s' as the payload folder" % (moved, moved)),
            ("beside folders that are no archives' names", ["my-docs/a.txt", "build/b.txt", "notes.txt"],
             "its folder '%s' does: name '%s' as the payload folder" % (moved, moved)),
            ("beside another payload", ["old/FUNDA/a.txt"],
             "its folders '%s' and '%s' do: name one of them" % (os.path.join(above, "old"), moved)),
        ]
        for what, extra, gist in cases:
            with self.subTest(what):
                for name in extra:
                    write(os.path.join(above, name), b"x")
                result = run("pack-payload", above, "-o", self.out)
                for name in extra:
                    shutil.rmtree(os.path.join(above, name.split("/")[0]), ignore_errors=True)
                    if os.path.isfile(os.path.join(above, name)):
                        os.remove(os.path.join(above, name))
                self.assert_refused(result, "payload folder '%s' holds no archive folder" % above, gist)
                self.assertEqual(len([l for l in result.stderr.splitlines() if "warning" not in l]), 1,
                                 result.stderr)

    def test_an_archive_folder_that_links_outside_is_refused(self):
        outside = os.path.join(self.tmp, "elsewhere")
        write(os.path.join(outside, "a.txt"), b"a")
        os.symlink(outside, self.path("VDHELP"))
        self.assert_refused(self.pack(), "symbolic link '%s' leads to '%s', outside" % (self.path("VDHELP"), outside))

    def test_an_empty_folder_warns_that_it_is_not_carried(self):
        os.makedirs(self.path("FUNDA", "Logs"))
        os.makedirs(self.path("VDIMAGE"))  # an empty archive: no warning
        result = self.pack()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("vdarc: warning: '%s' is an empty folder" % self.path("FUNDA", "Logs"), result.stderr)
        self.assertNotIn(self.path("VDIMAGE") + "'", result.stderr)
        self.assertEqual(self.packed_names("FUNDA"), ["readme.txt"])

    def test_identical_files_are_each_stored_in_full(self):
        data = os.urandom(5000)
        write(self.path("FUNDA", "one.bin"), data)
        write(self.path("FUNDA", "two.bin"), data)
        self.assertEqual(self.pack().returncode, 0)
        with open(os.path.join(self.out, "FUNDA.vdarc"), "rb") as f:
            entries = {e[0]: e for e in parse(f.read())[1]}
        one, two = entries["one.bin"], entries["two.bin"]
        self.assertNotEqual(one[1], two[1])
        self.assertEqual(one[2], two[2])
        self.assertGreater(one[2], 4000)


if __name__ == "__main__":
    vdarc_test.VDARC = os.path.abspath(sys.argv.pop(1))
    unittest.main()
