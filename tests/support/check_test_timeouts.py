#!/usr/bin/python3
"""Names the CTest entries of a build tree that have no TIMEOUT of their own.

usage: check_test_timeouts.py CTEST BUILD_DIR
Exits 0 when every entry has one, 1 otherwise.

The listing comes from a copy of the tree's CTestTestfile.cmake files in a
scratch folder: `ctest --show-only` run in the build tree itself would start
a new Testing/Temporary/LastTest.log there, emptying the log of the suite
that runs this entry.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ctest, build_dir = sys.argv[1:3]
SUBDIRS = re.compile(r'^subdirs\("([^"]*)"\)', re.MULTILINE)


def copy_test_files(source, target):
    """Copies source's CTestTestfile.cmake and those of its subdirs() to target."""
    testfile = os.path.join(source, "CTestTestfile.cmake")
    if not os.path.isfile(testfile):
        return
    os.makedirs(target, exist_ok=True)
    shutil.copy(testfile, target)
    with open(testfile, encoding="utf-8") as f:
        text = f.read()
    for sub in SUBDIRS.findall(text):
        copy_test_files(os.path.join(source, sub), os.path.join(target, sub))


with tempfile.TemporaryDirectory(prefix="test-timeouts.") as scratch:
    copy_test_files(build_dir, scratch)
    listing = subprocess.run([ctest, "--show-only=json-v1", "--test-dir", scratch],
                             check=True, capture_output=True, text=True).stdout
missing = []
tests = json.loads(listing)["tests"]
for test in tests:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if not properties.get("TIMEOUT"):
        missing.append(test["name"])
if not tests:
    print("no CTest entries found in " + build_dir)
    sys.exit(1)
if missing:
    print("CTest entries without a TIMEOUT (give each one that fits it):")
    for name in missing:
        print("  " + name)
    sys.exit(1)
print("every CTest entry has a TIMEOUT (%d entries)" % len(tests))
