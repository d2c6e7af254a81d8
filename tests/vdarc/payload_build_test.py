"""The CMake payload build (cmake/VardeckPayload.cmake) on payloads of its own.

usage: payload_build_test.py SOURCE_DIR TOOLCHAIN_FILE WORK_DIR

Configures the project once with VARDECK_PAYLOAD_DIR pointing at a payload of
the test and builds only the payload step (target VardeckSetup_payload, which
needs nothing but the host vdarc). Each case rewrites the payload and builds
again: names must arrive converted to Windows-1252, and refused payloads must
fail the build with vdarc's message naming the file, not with a CMake or
Ninja error.
"""
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vdarc_test import program  # noqa: E402  (a program's headers as vdarc checks them)

SOURCE = TOOLCHAIN = WORK = None


def names_in(path):
    with open(path, "rb") as f:
        data = f.read()
    (directory_offset,) = struct.unpack_from("<I", data, 0)
    (count,) = struct.unpack_from("<I", data, directory_offset)
    pos, names = directory_offset + 4, []
    for _ in range(count):
        n = data[pos]
        names.append(data[pos + 1:pos + 1 + n])
        pos += 25 + n
    return names


class PayloadBuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.payload = os.path.join(WORK, "payload")
        cls.build = os.path.join(WORK, "build")
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(cls.payload)
        cls.configure(False)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)

    @classmethod
    def configure(cls, allow_missing):
        subprocess.run(["cmake", "-S", SOURCE, "-B", cls.build, "-G", "Ninja",
                        "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN, "-DCMAKE_BUILD_TYPE=MinSizeRel",
                        "-DBUILD_TESTING=OFF", "-DVARDECK_PAYLOAD_DIR=" + cls.payload,
                        "-DVARDECK_PAYLOAD_ALLOW_MISSING_FRONT_END=" + ("ON" if allow_missing else "OFF")],
                       check=True, capture_output=True)

    def make(self, files):
        shutil.rmtree(self.payload)
        os.makedirs(self.payload)
        for name, content in files.items():
            if content is None:
                continue
            path = os.path.join(self.payload, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)

    def build_payload(self):
        return subprocess.run(["cmake", "--build", self.build, "--target", "VardeckSetup_payload"],
                              capture_output=True, text=True, errors="replace")

    def test_cases(self):
        # Programs of the launcher's own kind: x86-64 in the 64-bit build.
        wide = "x86_64" in os.path.basename(TOOLCHAIN)
        made = program(machine=0x8664, magic=0x20B, characteristics=0x0022) if wide else program()
        front_end = {"SETUPFUNDA/Zelstart.exe": made, "SETUPFUNDA/holdpid.exe": made,
                     "FUNDA/base.txt": b"b", "QUILLET/quill.txt": b"q", "VDVERSION/version.txt": b"1"}
        # (what, files besides the front end, build succeeds, gist in the output)
        cases = [
            ("plain payload", {"FUNDA/readme.txt": b"r"}, True, "Packing the payload"),
            ("UTF-8 name", {"QUILLET/Übersicht.txt": b"u"}, True, None),
            ("a quotation mark in a name", {"QUILLET/say \"hi\".txt": b"q"}, False, "say \"hi\".txt"),
            ("a character Windows-1252 lacks", {"QUILLET/Ж.txt": b"z"}, False, "U+0416"),
            ("a name Windows refuses", {"FUNDA/aux.txt": b"a"}, False, "aux.txt': name refused"),
            ("the same name in two unpacked archives",
             {"FUNDA/readme.txt": b"r", "QUILLET/README.TXT": b"R"}, False, "in the one work folder"),
            ("an archive a setup needs missing", {"FUNDA/readme.txt": b"r", "VDVERSION/version.txt": None},
             False, "the payload lacks archive VDVERSION"),
            ("a name the work folder has room for", {"FUNDA/" + "l" * 197: b"l"}, True, None),
            ("a name too long for the work folder", {"FUNDA/" + "l" * 198: b"l"}, False,
             "its 198 bytes pass the 197"),
        ]
        for what, files, ok, gist in cases:
            with self.subTest(what):
                self.make({**front_end, **files})
                result = self.build_payload()
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode == 0, ok, output)
                if gist:
                    self.assertIn(gist, output)
                if not ok:
                    self.assertIn("vdarc: ", output)
                    self.assertNotIn("CMake Error", output)
                    self.assertNotIn("ninja: error", output)
        out = os.path.join(self.build, "launcher", "VardeckSetup_payload")
        # The last good build's names arrived as Windows-1252.
        self.make({**front_end, "QUILLET/Übersicht.txt": b"u"})
        self.assertEqual(self.build_payload().returncode, 0)
        self.assertEqual(names_in(os.path.join(out, "QUILLET.vdarc")), [b"quill.txt", b"\xdcbersicht.txt"])

    def test_front_end_required_unless_allowed(self):
        self.make({"FUNDA/readme.txt": b"r", "SETUPFUNDA/setup.inf": b"s"})
        result = self.build_payload()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('lacks "Zelstart.exe"', result.stdout + result.stderr)
        self.assertIn('lacks "holdpid.exe"', result.stdout + result.stderr)
        try:
            self.configure(True)
            result = self.build_payload()
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        finally:
            self.configure(False)


if __name__ == "__main__":
    SOURCE, TOOLCHAIN, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main()
