#!/usr/bin/env python3
"""Writes the binary sample files of the demo payload.

The files hold reproducible pseudo-random bytes (SHA-256 in counter mode), so
they do not compress: the two archives that stay in the launcher's executable
(VDHELP and VDSAMPLES) are the largest both before and after packing. Run it
from anywhere; it rewrites the files below demo/payload/ byte for byte the
same every time.
"""
import hashlib
import os

PAYLOAD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "payload")

# (path below the payload folder, size in bytes)
FILES = [
    ("FUNDA/System/vdcore.dat", 3000),
    ("VDIMAGE/Images/Icons/toolbar.bin", 2048),
    ("VDIMAGE/Images/splash preview.bin", 6000),
    ("VDHELP/Help/Vardeck Help.bin", 150000),
    ("VDHELP/Help/Topics/index.bin", 30000),
    ("VDSAMPLES/Samples/Projects/Sample One.vdk", 120000),
    ("VDSAMPLES/Samples/Projects/Sample Two.vdk", 50000),
]


def pseudo_random(seed, size):
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


def main():
    for path, size in FILES:
        target = os.path.join(PAYLOAD, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(pseudo_random(path, size))


if __name__ == "__main__":
    main()
