#!/usr/bin/python3
"""Names the CTest entries of a build tree that have no TIMEOUT of their own.

usage: check_test_timeouts.py CTEST BUILD_DIR
Exits 0 when every entry has one, 1 otherwise.
"""

import json
import subprocess
import sys

ctest, build_dir = sys.argv[1:3]
listing = subprocess.run([ctest, "--show-only=json-v1", "--test-dir", build_dir],
                         check=True, capture_output=True, text=True).stdout
missing = []
for test in json.loads(listing)["tests"]:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if not properties.get("TIMEOUT"):
        missing.append(test["name"])
if missing:
    print("CTest entries without a TIMEOUT (give each one that fits it):")
    for name in missing:
        print("  " + name)
    sys.exit(1)
print("every CTest entry has a TIMEOUT")
