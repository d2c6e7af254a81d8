"""Tests of the setup's face: make-setup's version options, --icon, --splash
and --level, read back by pefile (an independent PE reader) and by vdarc
list (the project's own), refused inputs, the same bytes from the Windows
build, a signature over it all, and, under Wine, the launcher's own splash
code showing the setup's picture and icon.

usage: setup_face_test.py VDARC LAUNCHER ZELSTART HOLDPID VDARC_EXE PROBE

VDARC is the host vdarc, VDARC_EXE its Windows build, PROBE
setup_face_probe.exe. Needs VARDECK_WINE_DIR and VARDECK_SOURCE_DIR (CTest's
"wine" fixture).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
from make_setup_test import Signer, resource_places, resources, run, windows_path  # noqa: E402
from screenshot_support import read_ppm  # noqa: E402
from vdarc_test import parse  # noqa: E402  (the independent archive parser)

VDARC = LAUNCHER = ZELSTART = HOLDPID = VDARC_EXE = PROBE = None


def wine_env():
    env = dict(os.environ)
    with open(os.path.join(os.environ["VARDECK_WINE_DIR"], "env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value
    return env


def wine_command(*args):
    return [os.path.join(os.environ["VARDECK_SOURCE_DIR"], "scripts", "wine-run.sh"),
            os.environ["VARDECK_WINE_DIR"], *args]


# --- pictures of the test ------------------------------------------------------

def bmp(width, height, pixel, bits=24, header_extra=b"", offset=None, top_down=False):
    """A bottom-up (or top-down) .bmp file; pixel(x, y) -> (r, g, b), y from
    the top."""
    stride = (width * bits + 31) // 32 * 4
    rows = bytearray()
    for y in (range(height) if top_down else reversed(range(height))):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r)) if bits == 24 else bytes((b, g, r, 0))
        rows += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0,
                       len(rows), 2835, 2835, 0, 0)
    if offset is None:
        offset = 14 + 40 + len(header_extra)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(header_extra) + len(rows), 0, 0, offset)
    return head + info + header_extra + bytes(rows)


def bmp_v5(width, height, pixel, top_down=False, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), alpha=255):
    """A 32-bit .bmp file with a BITMAPV5HEADER and bit-field masks (the
    form of ImageMagick's 32-bit output): red, green, blue and alpha masks
    in the header, colour space sRGB, the pixels right after the header."""
    rows = bytearray()
    for y in (range(height) if top_down else reversed(range(height))):
        for x in range(width):
            r, g, b = pixel(x, y)
            rows += bytes((b, g, r, alpha))
    info = struct.pack("<IiiHHIIiiII", 124, width, -height if top_down else height, 1, 32, 3,
                       len(rows), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", *masks) + b"BGRs" + b"\0" * 36 + b"\0" * 12
    info += struct.pack("<IIII", 4, 0, 0, 0)  # intent: LCS_GM_IMAGES; no profile
    assert len(info) == 124
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return head + info + bytes(rows)


def imagemagick_bmp(path, width, height, pixel):
    """ImageMagick's own 32-bit .bmp of the picture (an opaque alpha channel
    makes it write 32 bits), written to path; None without ImageMagick."""
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height))
        f.write(bytes(c for y in range(height) for x in range(width) for c in pixel(x, y)))
    try:
        subprocess.run(["convert", ppm, "-alpha", "opaque", "BMP:" + path], check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return path


def picture(x, y):
    # Bands and a diagonal, so that a shifted or mirrored picture differs.
    return ((x * 7) % 256, (y * 5) % 256, 255 if x == y else (x + y) % 200)


def icon_image(size, colour):
    """A 32-bit icon bitmap (colours, then an all-zero mask): colour, with a
    white diagonal; top row first in colour_rows."""
    rows = []
    for y in range(size):
        rows.append(bytes(b for x in range(size)
                          for b in ((255, 255, 255, 255) if x == y else colour + (255,))))
    info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_stride = (size + 31) // 32 * 4
    return info + b"".join(reversed(rows)) + b"\0" * (mask_stride * size), rows


def ico(sizes_colours):
    images = [icon_image(size, colour)[0] for size, colour in sizes_colours]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, _), data in zip(sizes_colours, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


ICON = [(48, (200, 40, 40)), (32, (30, 160, 60)), (16, (20, 40, 220))]  # (blue, green, red)


def version_info(path):
    """(fixed file version, fixed product version, string table key, strings)."""
    pe = pefile.PE(path)
    fixed = pe.VS_FIXEDFILEINFO[0]
    strings, key = {}, None
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            key = table.LangID.decode()
            strings = {k.decode(): v.decode() for k, v in table.entries.items()}
    versions = tuple((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) for ms, ls in (
        (fixed.FileVersionMS, fixed.FileVersionLS), (fixed.ProductVersionMS, fixed.ProductVersionLS)))
    pe.close()
    return versions[0], versions[1], key, strings


class SetupFaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="setup_face_test_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        cls.payload = os.path.join(cls.tmp, "payload")
        files = {"FUNDA/readme.txt": b"Vardeck\r\n" * 400, "VDIMAGE/data.bin": bytes(range(256)) * 300,
                 "QUILLET/quill.txt": b"quill", "VDVERSION/version.txt": b"1.0"}
        for name, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(cls.payload, name)), exist_ok=True)
            with open(os.path.join(cls.payload, name), "wb") as f:
                f.write(content)
            # An access time ahead of the change time: reading the file does
            # not move it (relatime), so the archive's times stay these.
            os.utime(os.path.join(cls.payload, name), (time.time() + 6 * 3600, 1750000000))
        os.makedirs(os.path.join(cls.payload, "SETUPFUNDA"))
        for program in (ZELSTART, HOLDPID):
            target = os.path.join(cls.payload, "SETUPFUNDA", os.path.basename(program))
            shutil.copyfile(program, target)
            os.utime(target, (time.time() + 6 * 3600, 1750000000))
        cls.icon = cls.write("product.ico", ico(ICON))
        cls.splash = cls.write("splash.bmp", bmp(240, 160, picture))
        cls.face = ["--file-version", "2.3.4.5", "--product-version", "2.3.0.0",
                    "--product-name", "Vardeck Pro", "--company", "Müller & Söhne GmbH",
                    "--description", "Vardeck Pro Setup", "--copyright", "© 2026 Müller € Co",
                    "--icon", cls.icon, "--splash", cls.splash]
        cls.setup = cls.path("face.exe")
        result = cls.make(cls.setup, *cls.face)
        assert result.returncode == 0, result.stderr

    @classmethod
    def path(cls, name):
        return os.path.join(cls.tmp, name)

    @classmethod
    def write(cls, name, content):
        with open(cls.path(name), "wb") as f:
            f.write(content)
        return cls.path(name)

    @classmethod
    def make(cls, output, *options, vdarc=None):
        return run(vdarc or VDARC, "make-setup", LAUNCHER, cls.payload, "-o", output, *options,
                   text=True, errors="replace")

    # --- read back -----------------------------------------------------------------

    def test_version_information_reads_back_with_pefile_and_vdarc_list(self):
        file_version, product_version, key, strings = version_info(self.setup)
        self.assertEqual(file_version, (2, 3, 4, 5))
        self.assertEqual(product_version, (2, 3, 0, 0))
        self.assertEqual(key, "040904E4")
        self.assertEqual(strings, {
            "CompanyName": "Müller & Söhne GmbH", "FileDescription": "Vardeck Pro Setup",
            "FileVersion": "2.3.4.5", "LegalCopyright": "© 2026 Müller € Co",
            "ProductName": "Vardeck Pro", "ProductVersion": "2.3.0.0"})
        versions = [k for k in resources(self.setup) if k[0] == pefile.RESOURCE_TYPE["RT_VERSION"]]
        self.assertEqual(versions, [(16, 1, 0x0409)])

        listing = run(VDARC, "list", self.setup, text=True)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        for line in ("version information (language 0409, code page 1252)",
                     "FileVersion (fixed)     2.3.4.5", "ProductVersion (fixed)  2.3.0.0",
                     "CompanyName             Müller & Söhne GmbH",
                     "LegalCopyright          © 2026 Müller € Co"):
            self.assertIn(line, listing.stdout)

    def test_one_version_stands_for_both_and_the_launcher_keeps_its_own(self):
        only = self.path("only-product.exe")
        result = self.make(only, "--product-version", "7.0.0.1", "--product-name", "P")
        self.assertEqual(result.returncode, 0, result.stderr)
        file_version, product_version, _, strings = version_info(only)
        self.assertEqual((file_version, product_version), ((7, 0, 0, 1), (7, 0, 0, 1)))
        self.assertEqual(strings, {"FileVersion": "7.0.0.1", "ProductName": "P", "ProductVersion": "7.0.0.1"})

        plain = self.path("plain.exe")
        self.assertEqual(self.make(plain).returncode, 0)
        self.assertEqual(version_info(plain), version_info(LAUNCHER))
        _, _, _, strings = version_info(LAUNCHER)
        self.assertEqual(strings["ProductName"], "Vardeck Setup")
        old, new = resources(LAUNCHER), resources(plain)
        for key in old:
            if key[0] != "VDARC":
                self.assertEqual(new.get(key), old[key], key)

    def test_icon_group_101_holds_the_files_images_under_new_numbers(self):
        got = resources(self.setup)
        groups = [k for k in got if k[0] == 14]
        self.assertEqual([k[1] for k in groups], [101])
        group = got[groups[0]]
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, len(ICON)))
        with open(self.icon, "rb") as f:
            file = f.read()
        icons = {k[1]: v for k, v in got.items() if k[0] == 3}
        ids = []
        for i in range(count):
            w, h, colours, _, planes, bits, size, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            fw, fh, fc, _, fp, fb, fsize, offset = struct.unpack_from("<BBBBHHII", file, 6 + 16 * i)
            self.assertEqual((w, h, colours, planes, bits, size), (fw, fh, fc, fp, fb, fsize))
            self.assertEqual(icons[number], file[offset:offset + fsize], "image %d" % i)
            ids.append(number)
        # The launcher's nine images are gone: only the new ones are left.
        self.assertEqual(sorted(icons), sorted(ids))
        self.assertEqual(sorted(ids), [1, 2, 3])

    def test_bitmap_134_is_the_picture_without_its_file_header(self):
        with open(self.splash, "rb") as f:
            self.assertEqual(resources(self.setup)[(2, 134, 1033)], f.read()[14:])

    def test_other_resources_and_archives_are_as_without_the_options(self):
        plain = self.path("plain-again.exe")
        self.assertEqual(self.make(plain).returncode, 0)
        old, new = resources(plain), resources(self.setup)
        for key, data in old.items():
            if key[0] in (2, 3, 14, 16):
                continue
            self.assertEqual(new.get(key), data, key)
        self.assertEqual(run(VDARC, "verify", self.setup).returncode, 0)

    # --- the same, checked -------------------------------------------------------------

    def test_same_inputs_give_the_same_bytes_also_from_the_windows_build(self):
        again = self.path("face-again.exe")
        self.assertEqual(self.make(again, *self.face).returncode, 0)
        a, b = resources(self.setup), resources(again)
        self.assertEqual([k for k in a if a[k] != b.get(k)], [])
        with open(self.setup, "rb") as f, open(again, "rb") as g:
            first = f.read()
            self.assertEqual(first, g.read())
        # vdarc.exe under Wine, given the same files by Windows paths.
        windows = self.path("face-windows.exe")
        face = [windows_path(a) if os.path.exists(a) else a for a in self.face]
        result = subprocess.run(wine_command(VDARC_EXE, "make-setup", windows_path(LAUNCHER),
                                             windows_path(self.payload), "-o", windows_path(windows),
                                             "--threads", "2", *face),
                                capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(windows, "rb") as f:
            on_windows = f.read()
        self.assertEqual(on_windows, first, "the Windows build of vdarc made other bytes")

    def test_the_signature_covers_version_icon_picture_and_archives(self):
        signer = Signer(self.path("signing"))
        signed = self.path("face-signed.exe")
        result = signer.sign(self.setup, signed)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(signer.verify(signed).returncode, 0)
        places = {key[:2]: place for key, place in resource_places(signed).items()}
        with open(signed, "rb") as f:
            original = f.read()
        for key in (("VDARC", "FUNDA"), (16, 1), (2, 134), (14, 101)):
            with self.subTest(resource=key):
                offset, size = places[key]
                data = bytearray(original)
                data[offset + size // 2] ^= 0x01
                tampered = self.path("tampered.exe")
                with open(tampered, "wb") as f:
                    f.write(data)
                self.assertNotEqual(signer.verify(tampered).returncode, 0)

    def test_every_level_keeps_the_format_and_6_is_the_default(self):
        sizes = {}
        self.assertEqual(self.make(self.path("plain-level.exe")).returncode, 0)
        default = resources(self.path("plain-level.exe"))
        for level in range(1, 10):
            with self.subTest(level=level):
                out = self.path("level-%d.exe" % level)
                result = self.make(out, "--level", str(level))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(run(VDARC, "verify", out).returncode, 0)
                archives = {k[1]: v for k, v in resources(out).items() if k[0] == "VDARC"}
                sizes[level] = sum(len(v) for v in archives.values())
                for name, archive in archives.items():
                    _, entries = parse(archive)
                    for entry_name, offset, packed, size, _, _, _ in entries:
                        stream = archive[offset:offset + packed]
                        self.assertEqual(len(zlib.decompress(stream)), size, entry_name)
                        self.assertEqual((stream[0] * 256 + stream[1]) % 31, 0)
                if level == 6:
                    self.assertEqual({k: v for k, v in resources(out).items()}, default)
        self.assertGreater(sizes[1], sizes[9])
        for tool in ("pack", "pack-payload"):
            with self.subTest(tool=tool):
                target = self.path("%s-level" % tool)
                args = ([os.path.join(self.payload, "FUNDA"), "-o", target + ".vdarc"] if tool == "pack"
                        else [self.payload, "-o", target])
                self.assertEqual(run(VDARC, tool, *args, "--level", "1").returncode, 0)
                self.assertEqual(run(VDARC, tool, *args, "--level", "0").returncode, 2)

    # --- refused --------------------------------------------------------------------

    def test_refused_inputs_name_the_reason_and_write_nothing(self):
        bad = {
            "cursor.cur": ico(ICON)[:2] + b"\x02\x00" + ico(ICON)[4:],
            "picture.png": b"\x89PNG\r\n\x1a\n" + b"\0" * 40,
            "cut.ico": ico(ICON)[:-10],
            "rle4.bmp": bmp(8, 8, picture)[:30] + struct.pack("<I", 2) + bmp(8, 8, picture)[34:],
            "zero-width.bmp": bmp(8, 8, picture)[:18] + struct.pack("<i", 0) + bmp(8, 8, picture)[22:],
            "gap.bmp": bmp(8, 8, picture, header_extra=b"\0" * 16),
            "cut.bmp": bmp(240, 160, picture)[:-100],
            "icon.ico.bmp": ico(ICON),
            "see-through.bmp": bmp_v5(8, 8, picture, alpha=128),
            "swapped-masks.bmp": bmp_v5(8, 8, picture, masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
        }
        for name, content in bad.items():
            self.write(name, content)
        cases = [
            (["--file-version", "1.65536.0.0"], 2, "part 2 of '1.65536.0.0' is above 65535"),
            (["--product-version", "1.2.3"], 2, "has 3 parts, not 4"),
            (["--file-version", "1.2.3.4", "--company", "Сompany"], 2, "has no Windows-1252 form"),
            (["--file-version", "1.2.3.4", "--copyright", "a\tb"], 2, "control character"),
            (["--product-name", "No version"], 2, "need --file-version or --product-version"),
            (["--file-version", "1.2.3.4", "--file-version", "1.2.3.5"], 2, "given twice"),
            (["--level", "10"], 2, "a level from 1 to 9"),
            (["--icon", self.path("cursor.cur")], 1, "a cursor file, not an icon file"),
            (["--icon", self.path("picture.png")], 1, "not an icon file"),
            (["--icon", self.splash], 1, "not an icon file"),
            (["--icon", self.path("cut.ico")], 1, "lies beyond its end"),
            (["--icon", self.path("missing.ico")], 1, "missing.ico"),
            (["--splash", self.path("icon.ico.bmp")], 1, "not a .bmp file"),
            (["--splash", self.path("rle4.bmp")], 1, "4-bit run-length"),
            (["--splash", self.path("zero-width.bmp")], 1, "width is not positive"),
            (["--splash", self.path("gap.bmp")], 1, "pixel data begin at byte 70, the launcher reads them from byte 54"),
            (["--splash", self.path("cut.bmp")], 1, "pixel data are shorter than its rows"),
            (["--splash", self.path("see-through.bmp")], 1, "not fully opaque"),
            (["--splash", self.path("swapped-masks.bmp")], 1, "not 8-8-8 red, green, blue"),
        ]
        output = self.path("refused.exe")
        for options, code, fragment in cases:
            with self.subTest(options=options):
                result = self.make(output, *options)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                self.assertIn(fragment, result.stderr)
                self.assertFalse(os.path.exists(output), "a refused setup was written")
                self.assertEqual([n for n in os.listdir(self.tmp) if n.endswith(".part")], [])

    # --- under Wine: the splash shows them ------------------------------------------------

    def show_splash(self, setup, work, width, height, pixel):
        """Shows setup's splash through the probe, as the launcher shows it,
        and compares the screen with pixel(x, y) over width x height where
        the window's client area stands. Returns the probe's files (ready,
        icon, version) once it has ended."""
        os.makedirs(work)
        ready, icon_out, stop, version_out = (os.path.join(work, n) for n in ("ready", "icon", "stop", "version"))
        log = open(os.path.join(work, "probe.log"), "w")
        env = wine_env()
        child = subprocess.Popen(wine_command(PROBE, windows_path(setup), windows_path(ready),
                                              windows_path(icon_out), windows_path(stop),
                                              windows_path(version_out)),
                                 stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env)
        wrong = None
        try:
            deadline = time.time() + 60
            while not os.path.exists(ready) and child.poll() is None and time.time() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(ready), "the probe did not report the splash (exit %s)" % child.poll())
            with open(ready) as f:
                left, top, right, bottom = (int(v) for v in f.read().split())
            # The client area is the picture at its real size, with the
            # window's thin border around it.
            border_x, border_y = (right - left - width) // 2, (bottom - top - height) // 2
            self.assertGreaterEqual(border_x, 0)
            self.assertEqual((right - left - 2 * border_x, bottom - top - 2 * border_y), (width, height),
                             "the window is not the picture's size")
            # The screen shows what Wine drew once the X server has it: look
            # again until it does (or the time is up).
            while True:
                shot = os.path.join(work, "screen.xwd")
                with open(shot, "wb") as out:
                    subprocess.run(["xwd", "-root", "-silent", "-display", env["DISPLAY"]], stdout=out, check=True)
                ppm = os.path.join(work, "screen.ppm")
                subprocess.run(["convert", shot, ppm], check=True)
                _, _, screen = read_ppm(ppm)
                wrong = [(x, y) for y in range(height) for x in range(width)
                         if screen(left + border_x + x, top + border_y + y) != pixel(x, y)]
                if not wrong or time.time() > deadline:
                    break
                time.sleep(0.2)
        finally:
            open(stop, "w").close()
            try:
                child.wait(timeout=30)
            except subprocess.TimeoutExpired:
                child.kill()
            log.close()
        self.assertEqual(wrong, [], "%d pixels of the picture differ on the screen, first %s"
                         % (len(wrong or []), (wrong or [])[:3]))
        with open(os.path.join(work, "probe.log")) as f:
            self.assertEqual(child.returncode, 0, f.read())
        return ready, icon_out, version_out

    def test_the_platform_shows_the_setups_version_and_the_splash_its_picture_and_icon(self):
        _, icon_out, version_out = self.show_splash(self.setup, self.path("probe"), 240, 160, picture)

        # The version information as the platform's version API gives it
        # (the ANSI texts in Windows-1252).
        with open(version_out, "rb") as f:
            lines = f.read().decode("cp1252").splitlines()
        self.assertEqual(lines, ["FileVersion 2.3.4.5", "ProductVersion 2.3.0.0",
                                 "CompanyName=Müller & Söhne GmbH", "FileDescription=Vardeck Pro Setup",
                                 "LegalCopyright=© 2026 Müller € Co", "ProductName=Vardeck Pro"])

        # The class icon: the 32-pixel image of the file, pixel for pixel.
        with open(icon_out, "rb") as f:
            head = f.readline().split()
            pixels = f.read()
        size = int(head[0])
        self.assertEqual((size, int(head[1])), (32, 32))
        _, rows = icon_image(32, dict(ICON)[32])
        for y in range(size):
            got = bytes(b for x in range(size) for b in pixels[4 * (size * y + x):4 * (size * y + x) + 3])
            want = bytes(b for x in range(size) for b in rows[y][4 * x:4 * x + 3])
            self.assertEqual(got, want, "row %d of the class icon" % y)

    def test_top_down_and_v5_pictures_with_masks_show_the_right_way_up_at_their_size(self):
        # Other sizes than the main picture's, so that a window sized from
        # another header field would show.
        width, height = 200, 120
        pictures = {
            "top-down 24 bits": bmp(width, height, picture, top_down=True),
            "V5, 32 bits, masks": bmp_v5(width, height, picture),
            "V5, 32 bits, masks, top-down": bmp_v5(width, height, picture, top_down=True),
        }
        magick = imagemagick_bmp(self.path("imagemagick.bmp"), width, height, picture)
        if magick:
            with open(magick, "rb") as f:
                pictures["ImageMagick's 32-bit output"] = f.read()
        for number, (what, content) in enumerate(pictures.items()):
            with self.subTest(picture=what):
                splash = self.write("shown-%d.bmp" % number, content)
                setup = self.path("shown-%d.exe" % number)
                result = self.make(setup, "--splash", splash)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.show_splash(setup, self.path("shown-%d" % number), width, height, picture)
        self.assertIsNotNone(magick, "ImageMagick's convert is not there")


if __name__ == "__main__":
    VDARC, LAUNCHER, ZELSTART, HOLDPID, VDARC_EXE, PROBE = (
        os.path.abspath(a) if os.path.exists(a) else a for a in sys.argv[1:7])
    del sys.argv[1:7]
    unittest.main()
