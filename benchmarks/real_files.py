#!/usr/bin/env python3
"""Copies real files of this machine into a payload folder for the benchmark.

    real_files.py ROOT BYTES OUT

Walks ROOT in sorted order and copies regular files (no links) of at most
16 MiB until BYTES are reached, keeping their paths below ROOT. Only names
that the payload rules take are used: ASCII letters, digits and ". _ - +"
in every component, no component ending in a dot, no reserved device name,
paths of at most 120 characters, unique without regard to case. The same
machine gives the same payload on every run; OUT is replaced.
"""
import os
import re
import shutil
import sys

SAFE = re.compile(r"^[A-Za-z0-9._+-]+$")
RESERVED = re.compile(r"^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$", re.IGNORECASE)


def acceptable(relative):
    if len(relative) > 120:
        return False
    for part in relative.split("/"):
        if not SAFE.match(part) or part.endswith(".") or RESERVED.match(part):
            return False
    return True


def main():
    root, limit, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    total, seen = 0, set()
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path) or not os.path.isfile(path) or not acceptable(relative):
                continue
            size = os.path.getsize(path)
            if size > 16 << 20 or total + size > limit or relative.lower() in seen:
                continue
            seen.add(relative.lower())
            target = os.path.join(out, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            try:
                shutil.copyfile(path, target)
            except OSError:
                continue
            total += size
        if total >= limit - 4096:
            break
    print(f"{out}: {total / (1 << 20):.1f} MiB of real files")


if __name__ == "__main__":
    main()
