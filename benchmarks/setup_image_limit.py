#!/usr/bin/env python3
"""Finds, under Wine, the largest setup image with which the 32-bit launcher
still starts and hands off to its front end.

usage: setup_image_limit.py [--data MIB] [--laa] [--low MIB] [--high MIB] [WINE_DIR]

Makes a setup with vdarc make-setup from the win32 build's launcher, the
demo's stand-in Zelstart.exe and holdpid.exe, and MIB MiB of random
(incompressible) data in VDHELP, an archive the launcher leaves in the
executable (default 0). Then it bisects the size of one more section that
takes address space only (no file data; what matters to the loader is the
image size, the address range it must reserve in one piece), running the
setup each time and watching for the front end's report. --laa marks the
image large-address-aware first. Prints each try and the edge found.

Needs build/win32 and build/native/vdarc/vdarc; uses the Wine harness of
WINE_DIR (default: a new one in a temporary folder, stopped at the end).
Every process of that harness is ended after each try, so give it one that
nothing else uses.
"""
import argparse
import os
import shutil
import struct
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def grow(base, out, extra, laa):
    """Writes base with a section of extra bytes of address space added
    (and the large-address-aware flag set when laa); returns SizeOfImage."""
    with open(base, "rb") as f:
        data = bytearray(f.read())
    coff = struct.unpack_from("<I", data, 0x3C)[0] + 4
    count, = struct.unpack_from("<H", data, coff + 2)
    optional_size, = struct.unpack_from("<H", data, coff + 16)
    optional = coff + 20
    section_alignment, = struct.unpack_from("<I", data, optional + 32)
    headers_size, = struct.unpack_from("<I", data, optional + 60)
    table = optional + optional_size
    end = max(struct.unpack_from("<I", data, table + 40 * i + 12)[0] +
              max(struct.unpack_from("<I", data, table + 40 * i + 8)[0],
                  struct.unpack_from("<I", data, table + 40 * i + 16)[0]) for i in range(count))
    if extra:
        header = table + 40 * count
        assert header + 40 <= headers_size, "no room for one more section header"
        address = align(end, section_alignment)
        # Uninitialized, readable and writable data.
        struct.pack_into("<8sIIIIIIHHI", data, header, b".room", extra, address, 0, 0, 0, 0, 0, 0,
                         0xC0000080)
        struct.pack_into("<H", data, coff + 2, count + 1)
        struct.pack_into("<I", data, optional + 56, align(address + extra, section_alignment))
    if laa:
        flags, = struct.unpack_from("<H", data, coff + 18)
        struct.pack_into("<H", data, coff + 18, flags | 0x0020)
    with open(out, "wb") as f:
        f.write(data)
    return struct.unpack_from("<I", data, optional + 56)[0]


def hands_off(setup, wine_dir, work, timeout=120):
    """Runs setup; True when the front end wrote its report."""
    report = os.path.join(work, "report.txt")
    if os.path.exists(report):
        os.remove(report)
    env = dict(os.environ, VARDECK_DEMO_REPORT="Z:" + report.replace("/", "\\"))
    process = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run.sh"), wine_dir, setup], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    start = time.time()
    while time.time() - start < timeout:
        if os.path.exists(report) and os.path.getsize(report) > 0:
            break
        if process.poll() is not None and time.time() - start > 3:
            break
        time.sleep(0.5)
    done = os.path.exists(report) and os.path.getsize(report) > 0
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(wine_dir, "prefix")),
                   capture_output=True, timeout=60)
    try:
        output = process.communicate(timeout=30)[0].decode(errors="replace")
    except subprocess.TimeoutExpired:
        process.kill()
        output = process.communicate()[0].decode(errors="replace")
    return done, process.returncode, " ".join(output.split())[-160:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", type=int, default=0)
    parser.add_argument("--laa", action="store_true")
    parser.add_argument("--low", type=int, default=1024)
    parser.add_argument("--high", type=int, default=2560)
    parser.add_argument("wine_dir", nargs="?")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vardeck-image-limit.")
    wine_dir = args.wine_dir or os.path.join(work, "wine")
    harness = os.path.join(ROOT, "scripts", "wine-harness.sh")
    started = subprocess.run([harness, "running", wine_dir]).returncode != 0
    try:
        if started:
            subprocess.run([harness, "start", wine_dir], check=True, stdout=subprocess.DEVNULL)
        payload = os.path.join(work, "payload")
        os.makedirs(os.path.join(payload, "FUNDA"))
        os.makedirs(os.path.join(payload, "SETUPFUNDA"))
        os.makedirs(os.path.join(payload, "VDHELP"))
        with open(os.path.join(payload, "FUNDA", "readme.txt"), "w") as f:
            f.write("readme\n")
        for program in ("Zelstart.exe", "holdpid.exe"):
            shutil.copy(os.path.join(ROOT, "build", "win32", "demo", program), os.path.join(payload, "SETUPFUNDA"))
        for i in range(0, args.data, 256):
            with open(os.path.join(payload, "VDHELP", "data%02d.bin" % (i // 256)), "wb") as f:
                for _ in range(min(256, args.data - i)):
                    f.write(os.urandom(1 << 20))
        base = os.path.join(work, "base.exe")
        subprocess.run([os.path.join(ROOT, "build", "native", "vdarc", "vdarc"), "make-setup",
                        os.path.join(ROOT, "build", "win32", "launcher", "VardeckSetup.exe"), payload,
                        "-o", base], check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(payload)
        base_size = grow(base, os.path.join(work, "probe.exe"), 0, False)
        low = max(0, args.low - (base_size >> 20))
        high = max(low + 1, args.high - (base_size >> 20))
        while high - low > 4:
            middle = (low + high) // 2
            probe = os.path.join(work, "probe.exe")
            size = grow(base, probe, middle << 20, args.laa)
            done, code, output = hands_off(probe, wine_dir, work)
            print("image %d bytes (%.0f MiB): %s (exit code %s) %s" %
                  (size, size / 2 ** 20, "handed off" if done else "no hand-off", code, output), flush=True)
            low, high = (middle, high) if done else (low, middle)
        print("edge: hands off with an image of %d MiB, not with %d MiB" %
              ((base_size >> 20) + low, (base_size >> 20) + high))
    finally:
        if started:
            subprocess.run([harness, "stop", wine_dir], stdout=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
