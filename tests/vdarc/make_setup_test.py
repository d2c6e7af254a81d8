"""Tests of `vdarc make-setup`: a setup made from the prebuilt demo launcher
and a payload folder of the test, read back by independent tools (pefile,
wrestool, the archive parser of vdarc_test.py), signed with osslsigncode,
and run under Wine by the end-to-end test program.

usage: make_setup_test.py VDARC LAUNCHER ZELSTART HOLDPID E2E_TEST VDARC_EXE CC64 RESOURCES_TEST

VDARC is the host vdarc, VDARC_EXE its Windows build, E2E_TEST the
end-to-end test program (launcher_e2e_test.exe), CC64 a compiler for 64-bit
Windows programs, RESOURCES_TEST the program that checks a setup's archives
with the launcher's own lookup (payload_resources_test.exe). Needs VARDECK_WINE_DIR and VARDECK_SOURCE_DIR (CTest's
"wine" fixture).
"""
import os
import random
import shutil
import struct
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vdarc_test import parse  # noqa: E402  (the independent archive parser)

VDARC = LAUNCHER = ZELSTART = HOLDPID = E2E_TEST = VDARC_EXE = CC64 = RESOURCES_TEST = None
UNPACKED = ["FUNDA", "SETUPFUNDA", "SETUPQUILLET", "QUILLET", "VDIMAGE", "VDVERSION"]
# Resources of the launcher that a setup keeps: (wrestool type, name, raw).
# The icon group is extracted as an .ico file, which takes the group and
# every icon image it names.
KEPT = [("5", "103", True), ("2", "134", True), ("14", "101", False), ("24", "1", True)]


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, **kwargs)


def make_setup(launcher, payload, output):
    return run(VDARC, "make-setup", launcher, payload, "-o", output, text=True, errors="replace")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(*args, env=None):
    return run(os.path.join(os.environ["VARDECK_SOURCE_DIR"], "scripts", "wine-run.sh"),
               os.environ["VARDECK_WINE_DIR"], *args, env=env, stdin=subprocess.DEVNULL)


def write(path, content, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    # An access time ahead of the change time: reading the file does not
    # move it (relatime), so the archive's times stay those of the test.
    os.utime(path, (time.time() + 6 * 3600, mtime))


def tree(folder):
    """Relative path (with /) -> bytes of every file below folder."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def resource_entries(pe):
    """((type, name, language), data entry) for each resource of the open
    pefile image pe, names and types as pefile gives them (numbers, or
    strings for named entries)."""
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                key = (str(t.name) if t.name else t.id, str(n.name) if n.name else n.id, lang.id)
                yield key, lang.data.struct


def resources(path):
    """(type, name, language) -> bytes (see resource_entries)."""
    pe = pefile.PE(path)
    found = {key: pe.get_data(entry.OffsetToData, entry.Size) for key, entry in resource_entries(pe)}
    pe.close()
    return found


def resource_places(path):
    """(type, name, language) -> (file offset, size) (see resource_entries)."""
    pe = pefile.PE(path)
    places = {key: (pe.get_offset_from_rva(entry.OffsetToData), entry.Size)
              for key, entry in resource_entries(pe)}
    pe.close()
    return places


def archives(path):
    return {k[1]: v for k, v in resources(path).items() if k[0] == "VDARC"}


def unpack(archive):
    """Relative path (with /) -> bytes, decompressed by zlib, plus the
    written times."""
    _, entries = parse(archive)
    files, times = {}, {}
    for name, offset, packed, size, _, written, _ in entries:
        data = zlib.decompress(archive[offset:offset + packed])
        assert len(data) == size, name
        files[name.replace("\\", "/")] = data
        times[name.replace("\\", "/")] = written
    return files, times


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class Signer:
    """A test CA and a code-signing certificate it issued, made by openssl."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        p = self.path
        with open(p("leaf.ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                    "extendedKeyUsage=codeSigning\n")
        for command in (
            ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"),
             "-out", p("ca.pem"), "-days", "30", "-subj", "/CN=Vardeck Test CA"],
            ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("leaf.key"),
             "-out", p("leaf.csr"), "-subj", "/CN=Vardeck Test Publisher"],
            ["x509", "-req", "-in", p("leaf.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
             "-CAcreateserial", "-out", p("leaf.pem"), "-days", "30", "-extfile", p("leaf.ext")],
            ["pkcs12", "-export", "-inkey", p("leaf.key"), "-in", p("leaf.pem"),
             "-certfile", p("ca.pem"), "-out", p("leaf.pfx"), "-passout", "pass:test"],
        ):
            result = run("openssl", *command)
            assert result.returncode == 0, result.stderr

    def path(self, name):
        return os.path.join(self.folder, name)

    def sign(self, source, target):
        # As docs/shipping.md signs: a PKCS#12 file, SHA-256.
        return run("osslsigncode", "sign", "-pkcs12", self.path("leaf.pfx"), "-pass", "test",
                   "-h", "sha256", "-n", "Vardeck Setup", "-i", "https://vardeck.example/",
                   "-in", source, "-out", target, text=True)

    def verify(self, path):
        return run("osslsigncode", "verify", "-CAfile", self.path("ca.pem"), "-in", path, text=True)


class MakeSetupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="make_setup_test_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)  # also when the set-up fails
        rng = random.Random(15)
        # The payload without the two programs: what the end-to-end test
        # compares the unpacked files with (it expects the programs besides).
        cls.base = os.path.join(cls.tmp, "base")
        files = {
            "FUNDA/readme.txt": b"Vardeck\r\n" * 50,
            "FUNDA/System/core.dat": rng.randbytes(70000),
            "SETUPFUNDA/setup.inf": b"[Setup]\r\nProgram=VDQuill\r\n",
            "SETUPFUNDA/Setup Info/languages.txt": b"de en fr it",
            "SETUPQUILLET/empty.cfg": b"",
            "QUILLET/Data/Templates/Letter.rtf": b"{\\rtf1 Dear reader}",
            "VDIMAGE/Images/a b.bin": rng.randbytes(300000),
            "VDVERSION/version.txt": b"2.0.15",
            "vdhelp/Help/index.txt": b"help, not unpacked by the launcher",
        }
        for i, (name, content) in enumerate(sorted(files.items())):
            write(os.path.join(cls.base, name), content, 1750000000 + 3600 * i)
        cls.payload = os.path.join(cls.tmp, "payload")
        shutil.copytree(cls.base, cls.payload)
        for program in (ZELSTART, HOLDPID):
            target = os.path.join(cls.payload, "SETUPFUNDA", os.path.basename(program))
            shutil.copyfile(program, target)
            os.utime(target, (time.time() + 6 * 3600, 1750000000))
        cls.setup = os.path.join(cls.tmp, "setup.exe")
        result = make_setup(LAUNCHER, cls.payload, cls.setup)
        assert result.returncode == 0, result.stderr
        cls.signer = Signer(os.path.join(cls.tmp, "signing"))

    def path(self, name):
        return os.path.join(self.tmp, name)

    def assert_refused(self, launcher, payload, fragment):
        output = self.path("refused.exe")
        result = make_setup(launcher, payload, output)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(fragment, result.stderr)
        self.assertFalse(os.path.exists(output), "a refused setup was written")
        self.assertEqual([n for n in os.listdir(self.tmp) if n.endswith(".part")], [])

    # --- the setup, read back --------------------------------------------------

    def test_archives_hold_the_payload_and_other_resources_are_kept(self):
        old, new = resources(LAUNCHER), resources(self.setup)
        # Beside them, the mark that tells a later make-setup that this is a
        # setup, not a launcher.
        self.assertEqual({k: v for k, v in new.items() if k[0] != "VDARC"},
                         {**{k: v for k, v in old.items() if k[0] != "VDARC"},
                          (10, "VDARCSETUP", 0): b"made by vdarc make-setup"})
        self.assertEqual(sorted(k for k in new if k[0] == "VDARC"),
                         [("VDARC", n, 1031) for n in sorted(UNPACKED + ["VDHELP"])])
        payload = tree(self.payload)
        for name, archive in archives(self.setup).items():
            with self.subTest(name):
                files, times = unpack(archive)
                folder = "vdhelp" if name == "VDHELP" else name
                expected = {k.split("/", 1)[1]: v for k, v in payload.items()
                            if k.split("/", 1)[0] == folder}
                self.assertEqual(files, expected)
                for file in files:
                    self.assertEqual(times[file], int(os.stat(
                        os.path.join(self.payload, folder, file)).st_mtime), file)

    def test_headers_are_consistent(self):
        old, pe = pefile.PE(LAUNCHER), pefile.PE(self.setup)
        oh = pe.OPTIONAL_HEADER
        self.assertEqual(oh.CheckSum, pe.generate_checksum())
        self.assertEqual(pe.get_warnings(), old.get_warnings())
        sections = pe.sections
        rsrc = next(i for i, s in enumerate(sections) if s.Name.rstrip(b"\0") == b".rsrc")
        old_rsrc = old.sections[rsrc]
        directory = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
        self.assertEqual((directory.VirtualAddress, directory.Size),
                         (sections[rsrc].VirtualAddress, sections[rsrc].Misc_VirtualSize))
        self.assertEqual(sections[rsrc].SizeOfRawData % oh.FileAlignment, 0)
        # Sections adjacent in memory, and in the file where they have bytes.
        for a, b in zip(sections, sections[1:]):
            self.assertEqual(b.VirtualAddress,
                             align(a.VirtualAddress + a.Misc_VirtualSize, oh.SectionAlignment),
                             b.Name)
        with_bytes = [s for s in sections if s.SizeOfRawData]
        for a, b in zip(with_bytes, with_bytes[1:]):
            self.assertEqual(b.PointerToRawData, align(a.PointerToRawData + a.SizeOfRawData,
                                                       oh.FileAlignment), b.Name)
        # This payload is smaller than the demo's: what follows the resources moved.
        self.assertNotEqual(sections[rsrc + 1].VirtualAddress, old.sections[rsrc + 1].VirtualAddress)
        for a, b in zip(old.sections[rsrc + 1:], sections[rsrc + 1:]):
            self.assertEqual(a.get_data(), b.get_data(), b.Name)
        last = sections[-1]
        self.assertEqual(oh.SizeOfImage,
                         align(last.VirtualAddress + last.Misc_VirtualSize, oh.SectionAlignment))
        self.assertEqual(oh.SizeOfInitializedData, old.OPTIONAL_HEADER.SizeOfInitializedData
                         - old_rsrc.SizeOfRawData + sections[rsrc].SizeOfRawData)
        # The base relocations moved with their section and still name the same places.
        relocations = lambda p: [(b.struct.VirtualAddress, [e.rva for e in b.entries])
                                 for b in p.DIRECTORY_ENTRY_BASERELOC]
        self.assertEqual(relocations(pe), relocations(old))
        # Every resource's data on an 8-byte boundary, as the linker lays them.
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for n in t.directory.entries:
                for lang in n.directory.entries:
                    self.assertEqual(lang.data.struct.OffsetToData % 8, 0, (t.name or t.id, n.name or n.id))
        # The symbol table and the section names that live in its strings.
        self.assertEqual([s.Name for s in sections], [s.Name for s in old.sections])
        with open(self.setup, "rb") as f:
            data = f.read()
        symbols = pe.FILE_HEADER.PointerToSymbolTable
        if symbols:
            with open(LAUNCHER, "rb") as f:
                old_data = f.read()
            self.assertEqual(data[symbols:], old_data[old.FILE_HEADER.PointerToSymbolTable:])

    def test_wrestool_reads_the_same_kept_resources_and_the_archives(self):
        for type_, name, raw in KEPT:
            with self.subTest(type=type_, name=name):
                args = ["wrestool", "-x"] + (["--raw"] if raw else []) + [
                    "--type=" + type_, "--name=" + name]
                old = run(*args, LAUNCHER).stdout
                self.assertGreater(len(old), 0)
                self.assertEqual(run(*args, self.setup).stdout, old)
        for name, archive in archives(self.setup).items():
            with self.subTest(archive=name):
                out = run("wrestool", "-x", "--raw", "--type=VDARC", "--name=" + name,
                          "--language=1031", self.setup).stdout
                self.assertEqual(out, archive)

    # --- same input, same bytes ------------------------------------------------------

    def test_same_input_gives_the_same_bytes_twice_and_on_windows(self):
        again = self.path("again.exe")
        self.assertEqual(make_setup(LAUNCHER, self.payload, again).returncode, 0)
        on_windows = self.path("windows.exe")
        result = wine(VDARC_EXE, "make-setup", windows_path(LAUNCHER), windows_path(self.payload),
                      "-o", windows_path(on_windows))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.setup, "rb") as a, open(again, "rb") as b, open(on_windows, "rb") as c:
            first, second, windows = a.read(), b.read(), c.read()
        self.assertEqual(first, second, "a second run differs")
        self.assertEqual(windows, first, "the Windows build of vdarc made other bytes")

    def test_extract_then_make_setup_gives_the_same_setup(self):
        # extract is make-setup's inverse: every archive back as a payload
        # folder, each file with its stored time, so that the same setup
        # comes out again; by the host vdarc and by the Windows one.
        with open(self.setup, "rb") as f:
            first = f.read()
        for who in ("host", "windows"):
            with self.subTest(who):
                folder = self.path("extracted-by-" + who)
                if who == "host":
                    result = run(VDARC, "extract", self.setup, folder, text=True)
                else:
                    result = wine(VDARC_EXE, "extract", windows_path(self.setup), windows_path(folder))
                self.assertEqual(result.returncode, 0, result.stderr)
                again = self.path("again-from-%s.exe" % who)
                result = make_setup(LAUNCHER, folder, again)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(again, "rb") as f:
                    self.assertTrue(f.read() == first, "extract and make-setup gave other bytes")

    def test_cmake_build_and_make_setup_unpack_to_the_same_files(self):
        # The demo launcher was built with the demo payload, plus the two
        # programs added to SETUPFUNDA by the build.
        demo = self.path("demo-payload")
        shutil.copytree(os.path.join(os.environ["VARDECK_SOURCE_DIR"], "demo", "payload"), demo)
        for program in (ZELSTART, HOLDPID):
            shutil.copyfile(program, os.path.join(demo, "SETUPFUNDA", os.path.basename(program)))
        remade = self.path("demo-setup.exe")
        result = make_setup(LAUNCHER, demo, remade)
        self.assertEqual(result.returncode, 0, result.stderr)
        built, made = archives(LAUNCHER), archives(remade)
        self.assertEqual(sorted(built), sorted(made))
        for name in built:
            with self.subTest(name):
                self.assertEqual(unpack(made[name])[0], unpack(built[name])[0])

    # --- refused input -------------------------------------------------------------

    def test_refused_launchers(self):
        with open(LAUNCHER, "rb") as f:
            launcher = f.read()
        text = self.path("notes.txt")
        with open(text, "wb") as f:
            f.write(b"MZ is not enough: this is a text file\n" * 10)
        wide = self.path("wide.exe")
        result = run(CC64, "-x", "c", "-", "-o", wide, input=b"int main(void) { return 0; }\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        half, short = self.path("half.exe"), self.path("short.exe")
        with open(half, "wb") as f:
            f.write(launcher[:len(launcher) // 2])
        with open(short, "wb") as f:
            f.write(launcher[:-1])
        signed = self.path("signed-launcher.exe")
        self.assertEqual(self.signer.sign(LAUNCHER, signed).returncode, 0)

        def patched(name, change):
            """The launcher with change(optional header, sections by name) made
            to its headers."""
            pe = pefile.PE(LAUNCHER)
            change(pe.OPTIONAL_HEADER, {s.Name.rstrip(b"\0"): s for s in pe.sections})
            path = self.path(name)
            pe.write(path)
            pe.close()
            return path

        def not_discardable(header, sections):
            # The relocations made a section that must not move: a payload whose
            # size changes the resources' extent can no longer be placed.
            sections[b".reloc"].Characteristics &= ~0x02000000

        def huge_file_alignment(header, sections):
            header.FileAlignment = 0x40000000

        def small_section_alignment(header, sections):
            header.SectionAlignment = header.FileAlignment // 2

        def resources_into_relocations(header, sections):
            sections[b".rsrc"].Misc_VirtualSize += 2 * header.SectionAlignment

        def section_into_resources(header, sections):
            before = max((s for s in sections.values() if s.SizeOfRawData and
                          s.PointerToRawData < sections[b".rsrc"].PointerToRawData),
                         key=lambda s: s.PointerToRawData)
            before.SizeOfRawData += header.FileAlignment

        # The headers copied behind the end of the file, where the MZ header
        # now points: the resources lie inside them.
        behind = self.path("headers-behind.exe")
        pe = pefile.PE(LAUNCHER)
        headers = launcher[pe.DOS_HEADER.e_lfanew:pe.sections[-1].get_file_offset() + 40]
        pe.close()
        with open(behind, "wb") as f:
            f.write(launcher[:0x3C] + struct.pack("<I", len(launcher)) + launcher[0x40:] + headers)
        cases = [
            ("text file", text, "not a PE executable"),
            ("64-bit program that is no launcher", wide,
             "not a Vardeck setup launcher: it has no splash dialog 103"),
            ("truncated to half", half, "truncated"),
            ("one byte short", short, "truncated"),
            ("signed launcher", signed, "signature"),
            ("executable of another program", ZELSTART,
             "not a Vardeck setup launcher: it has no splash dialog 103"),
            ("relocations not discardable", patched("fixed-reloc.exe", not_discardable), "cannot be moved"),
            ("file alignment of 1 GiB", patched("huge-alignment.exe", huge_file_alignment),
             "a file alignment of 0x40000000, not between 512 bytes and 64 KiB"),
            ("section alignment below the file alignment", patched("small-alignment.exe", small_section_alignment),
             "a section alignment of 0x800, below the file alignment of 0x1000"),
            ("resources overlapping the relocations in memory",
             patched("overlap-memory.exe", resources_into_relocations), "('.reloc') overlap in memory"),
            ("a section overlapping the resources in the file",
             patched("overlap-file.exe", section_into_resources), "('.rsrc') overlap in the file"),
            ("resources inside the headers", behind, "inside the headers"),
        ]
        for label, path, fragment in cases:
            with self.subTest(label):
                self.assert_refused(path, self.payload, fragment)

    def test_damaged_headers_and_resource_directories_never_crash(self):
        # Bytes of the headers or of the resource tables overwritten: every
        # run ends with a result (made, or refused with a message), none
        # with a crash.
        with open(LAUNCHER, "rb") as f:
            launcher = f.read()
        pe = pefile.PE(LAUNCHER)
        tables = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc").PointerToRawData
        headers = pe.OPTIONAL_HEADER.SizeOfHeaders
        pe.close()
        rng = random.Random(1015)
        damaged, output = self.path("damaged.exe"), self.path("damaged-setup.exe")
        for i in range(80):
            data = bytearray(launcher)
            at = rng.randrange(headers) if i % 2 else tables + rng.randrange(0x540)
            for k in range(rng.randrange(1, 5)):
                data[at + k] = rng.choice([0x00, 0xFF, 0x80, rng.randrange(256)])
            with open(damaged, "wb") as f:
                f.write(data)
            result = make_setup(damaged, self.payload, output)
            with self.subTest(offset=hex(at)):
                self.assertIn(result.returncode, (0, 1), result.stderr)
                if result.returncode == 1:
                    self.assertTrue(result.stderr.startswith("vdarc: "), result.stderr)

    def test_refused_payloads(self):
        def payload(name, change):
            folder = self.path("payload-" + name)
            shutil.copytree(self.payload, folder)
            change(folder)
            return folder

        def add(relative, content=b"x"):
            return lambda folder: write(os.path.join(folder, relative), content, 1750000000)

        def remove(relative):
            return lambda folder: os.remove(os.path.join(folder, relative))

        cases = [
            ("no archive folders", lambda folder: [shutil.rmtree(os.path.join(folder, n))
                                                   for n in os.listdir(folder)],
             "no archive folders"),
            ("name not an archive name", add("1ST/a.txt"), "letters, digits and underscores"),
            ("two folders, one archive", add("Funda/b.txt"), "both give archive FUNDA"),
            ("no front end", remove("SETUPFUNDA/Zelstart.exe"), "lacks \"Zelstart.exe\""),
            ("one file in two unpacked archives", add("QUILLET/README.TXT"),
             "would both be 'README.TXT'"),
            ("name that is not a safe path", add("FUNDA/a:b.txt"), "a:b.txt"),
        ]
        for label, change, fragment in cases:
            with self.subTest(label):
                self.assert_refused(LAUNCHER, payload(label.replace(" ", "-"), change), fragment)
        # The count in the right number.
        self.assert_refused(LAUNCHER, self.path("payload-name-that-is-not-a-safe-path"),
                            "refused: 1 problem, listed above")
        self.assert_refused(LAUNCHER, self.path("missing"), "missing")
        # Without the front end on purpose, as the CMake payload build allows.
        bare = self.path("payload-no-front-end")
        result = run(VDARC, "make-setup", LAUNCHER, bare, "-o", self.path("bare.exe"),
                     "--allow-missing-front-end", text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("SETUPFUNDA", archives(self.path("bare.exe")))

    def test_setup_is_a_program_the_owner_can_run(self):
        mode = os.stat(self.setup).st_mode
        self.assertTrue(mode & stat.S_IXUSR, oct(mode))
        # Execute beside read, as chmod +x would under the usual umask.
        self.assertEqual(bool(mode & stat.S_IXOTH), bool(mode & stat.S_IROTH), oct(mode))

    def test_help_goes_to_stdout_and_succeeds(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                result = run(VDARC, "make-setup", flag, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith("usage: vdarc make-setup"), result.stdout)
                self.assertEqual(result.stderr, "")

    def test_wrong_command_lines(self):
        for args in ([LAUNCHER, self.payload], [LAUNCHER, "-o", self.path("x.exe")],
                     [LAUNCHER, self.payload, "extra", "-o", self.path("x.exe")]):
            with self.subTest(args=args):
                result = run(VDARC, "make-setup", *args, text=True)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage: vdarc make-setup", result.stderr)
                self.assertFalse(os.path.exists(self.path("x.exe")))

    # --- a finished setup, inspected ----------------------------------------------

    def test_list_verify_and_extract_read_a_setup(self):
        result = run(VDARC, "list", self.setup, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        names = sorted(UNPACKED + ["VDHELP"])
        for name in names:
            self.assertIn("archive %s (type VDARC, language 1031, " % name, result.stdout)
        self.assertIn("Images\\a b.bin", result.stdout)
        self.assertIn("Zelstart.exe", result.stdout)
        self.assertTrue(result.stdout.endswith("%s: %d archives\n" % (self.setup, len(names))))

        signed = self.path("inspected-signed.exe")
        self.assertEqual(self.signer.sign(self.setup, signed).returncode, 0)
        for setup in (self.setup, signed):
            with self.subTest(verify=setup):
                result = run(VDARC, "verify", setup, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("%s: %d archives, 11 entries, all intact" % (setup, len(names)), result.stdout)

        # Every archive below DIR/NAME: a payload folder again.
        folder = self.path("extracted")
        result = run(VDARC, "extract", signed, folder, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = {}
        for relative, content in tree(self.payload).items():
            top, rest = relative.split(os.sep, 1)
            expected[os.path.join(top.upper(), rest)] = content
        self.assertEqual(tree(folder), expected)
        # One chosen archive (any case) below DIR itself.
        one = self.path("extracted-one")
        result = run(VDARC, "extract", "--archive", "vdhelp", self.setup, one, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree(one), {os.path.join("Help", "index.txt"): b"help, not unpacked by the launcher"})
        result = run(VDARC, "extract", "--archive", "NOPE", self.setup, self.path("x"), text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("has no archive NOPE (it has FUNDA, QUILLET,", result.stderr)
        self.assertFalse(os.path.exists(self.path("x")))

    def test_damaged_setups_are_refused_by_name(self):
        with open(self.setup, "rb") as f:
            data = bytearray(f.read())
        pe = pefile.PE(data=bytes(data))
        entry = next(lang.data.struct for t in pe.DIRECTORY_ENTRY_RESOURCE.entries
                     if str(t.name) == "VDARC" for n in t.directory.entries
                     if str(n.name) == "VDIMAGE" for lang in n.directory.entries)
        damaged = bytearray(data)
        damaged[pe.get_offset_from_rva(entry.OffsetToData) + entry.Size // 2] ^= 0x10
        cut = pe.get_offset_from_rva(pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress) + 64
        pe.close()
        # (what, bytes, gist of the refusal)
        cases = [
            ("a flipped byte in an archive", damaged,
             "archive VDIMAGE: entry 0 ('Images\\a b.bin'): damaged data or wrong size"),
            ("cut short in its resources", data[:cut], "not a setup, or a damaged one: "),
            ("a 64-bit program", None, 'a Windows executable without "VDArc" archives'),
        ]
        wide = self.path("wide-inspected.exe")
        result = run(CC64, "-x", "c", "-", "-o", wide, input=b"int main(void) { return 0; }\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        for what, content, gist in cases:
            with self.subTest(what):
                target = wide
                if content is not None:
                    target = self.path("damaged.exe")
                    with open(target, "wb") as f:
                        f.write(content)
                result = run(VDARC, "verify", target, text=True)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(gist, result.stderr)
                if what.startswith("a flipped"):
                    # The other archives are checked all the same.
                    self.assertIn("archive VDVERSION: 1 entry, all intact", result.stdout)
                    self.assertIn("1 of 7 archives damaged", result.stderr)
        result = run(VDARC, "list", ZELSTART, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn('a Windows executable without "VDArc" archives', result.stderr)

    # --- refused before packing ----------------------------------------------------

    def test_front_end_programs_that_32_bit_windows_cannot_start_are_refused(self):
        wide = self.path("wide-front-end.exe")
        result = run(CC64, "-x", "c", "-", "-o", wide, input=b"int main(void) { return 0; }\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        cases = [
            ("Zelstart.exe", b"this is not a program\r\n", "not a Windows executable (no MZ header)"),
            ("Zelstart.exe", wide, "a 64-bit executable (machine 0x8664); the launcher's front end must be 32-bit x86"),
            ("holdpid.exe", wide, "a 64-bit executable (machine 0x8664); holdpid must be 32-bit x86"),
        ]
        for name, content, gist in cases:
            with self.subTest(name=name, gist=gist):
                folder = self.path("payload-wrong-" + name)
                shutil.rmtree(folder, ignore_errors=True)
                shutil.copytree(self.payload, folder)
                target = os.path.join(folder, "SETUPFUNDA", name)
                if isinstance(content, bytes):
                    with open(target, "wb") as f:
                        f.write(content)
                else:
                    shutil.copyfile(content, target)
                output = self.path("refused.exe")
                result = make_setup(LAUNCHER, folder, output)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("'%s': \"%s\" is not a 32-bit x86 Windows program: %s" % (target, name, gist),
                              result.stderr)
                self.assertEqual(result.stdout, "", "packed before refusing")
                self.assertFalse(os.path.exists(output))

    def test_output_folder_is_checked_before_packing(self):
        missing = self.path("no-such-folder")
        result = make_setup(LAUNCHER, self.payload, os.path.join(missing, "setup.exe"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("output folder '%s' does not exist" % missing, result.stderr)
        self.assertEqual(result.stdout, "", "packed before refusing")
        result = make_setup(LAUNCHER, self.payload, self.tmp)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is a folder; -o names the setup file", result.stderr)

    def test_a_setup_too_large_for_the_launcher_is_refused(self):
        """The image-size check on make-setup's computed image, with the
        limit lowered around this setup's size (a setup of the real limit
        would take gigabytes)."""
        pe = pefile.PE(self.setup, fast_load=True)
        size = pe.OPTIONAL_HEADER.SizeOfImage
        pe.close()
        output = self.path("limited.exe")
        for limit, ok in ((size, True), (size - 1, False), (64, False)):
            with self.subTest(limit=limit):
                if os.path.exists(output):
                    os.remove(output)
                env = dict(os.environ, VDARC_TEST_SETUP_IMAGE_LIMIT=str(limit))
                result = run(VDARC, "make-setup", LAUNCHER, self.payload, "-o", output, env=env, text=True)
                self.assertEqual(result.returncode, 0 if ok else 1, result.stderr)
                self.assertEqual(os.path.exists(output), ok)
                if limit == 64:
                    # The archives alone pass it: packing stops part of the
                    # way, before the archives' summary.
                    self.assertIn("'%s' not written: the archives pass 64 bytes before they are all packed"
                                  % output, result.stderr)
                    self.assertEqual(result.stdout, "")
                elif not ok:
                    self.assertIn("'%s' not written: the setup's image would be" % output, result.stderr)
                    self.assertIn("(%d bytes); the 32-bit launcher can load at most" % size, result.stderr)

    # --- signing and running ---------------------------------------------------------

    def run_under_wine(self, setup):
        """The end-to-end test's normal run against setup: the front end
        starts with the setup command line, every payload file is unpacked
        byte for byte, the cleanup leaves the temporary folder empty."""
        env = dict(os.environ, VARDECK_SETUP_EXE=setup, VARDECK_PAYLOAD_DIR=self.base)
        result = wine(E2E_TEST, "--gtest_filter=LauncherTest.NormalRunUnpacksWritesTheScriptAndHandsOff",
                      env=env)
        output = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 0, output)
        self.assertIn("[  PASSED  ] 1 test", output)

    def test_launcher_lookup_finds_every_unpacked_archive(self):
        """The launcher's own lookup, run under Wine on the made setup: every
        archive it unpacks is found, in language 1031 only, whole, and the
        front end's archive holds the front end and the waiter."""
        env = dict(os.environ, VARDECK_SETUP_FILE=windows_path(self.setup))
        result = wine(RESOURCES_TEST, env=env)
        output = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 0, output)
        self.assertIn("[  PASSED  ] 1 test", output)

    def test_made_setup_runs_under_wine(self):
        self.run_under_wine(self.setup)

    def test_signed_setup_verifies_runs_and_shows_a_changed_archive_byte(self):
        signed = self.path("signed.exe")
        result = self.signer.sign(self.setup, signed)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        result = self.signer.verify(signed)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.run_under_wine(signed)

        pe = pefile.PE(signed)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        self.assertGreater(security.Size, 0)
        entry = next(lang.data.struct for t in pe.DIRECTORY_ENTRY_RESOURCE.entries
                     if str(t.name) == "VDARC" for n in t.directory.entries
                     if str(n.name) == "VDIMAGE" for lang in n.directory.entries)
        offset = pe.get_offset_from_rva(entry.OffsetToData) + entry.Size // 2
        pe.close()
        with open(signed, "rb") as f:
            data = bytearray(f.read())
        data[offset] ^= 0x01
        tampered = self.path("tampered.exe")
        with open(tampered, "wb") as f:
            f.write(data)
        result = self.signer.verify(tampered)
        self.assertNotEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    VDARC, LAUNCHER, ZELSTART, HOLDPID, E2E_TEST, VDARC_EXE, CC64, RESOURCES_TEST = (
        os.path.abspath(a) if os.path.exists(a) else a for a in sys.argv[1:9])
    del sys.argv[1:9]
    unittest.main()
