"""Checks the embedded archives of built executables with pefile.

usage: check_payload_resources.py --vdarc VDARC (EXE PAYLOAD_DIR NAMES)...

For every EXE: its resources of type VDARC must be exactly the archives
that the payload step packed into PAYLOAD_DIR (one NAME.vdarc each), stored
under language 1031 with exactly the packed bytes, and `vdarc verify` must
accept each of them. NAMES is a comma-separated list of the archive names
expected, or - to take whatever the payload step packed (possibly none).
"""
import os
import subprocess
import sys
import tempfile

import pefile


def vdarc_resources(exe):
    pe = pefile.PE(exe)
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        type_name = str(rtype.name) if rtype.name is not None else None
        if type_name is None or type_name.upper() != "VDARC":
            continue
        if type_name != "VDARC":
            raise AssertionError(f"{exe}: resource type stored as {type_name!r}, not 'VDARC'")
        for rname in rtype.directory.entries:
            if rname.name is None:
                raise AssertionError(f"{exe}: VDARC resource with numeric id {rname.id}")
            name = str(rname.name)
            for rlang in rname.directory.entries:
                lang_id = rlang.data.lang | (rlang.data.sublang << 10)
                entry = rlang.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                if name in found:
                    raise AssertionError(f"{exe}: archive {name} stored twice")
                found[name] = (lang_id, data)
    return found


def check(vdarc, exe, payload_dir, names):
    packed = {}
    if os.path.isdir(payload_dir):
        for leaf in os.listdir(payload_dir):
            if leaf.endswith(".vdarc"):
                with open(os.path.join(payload_dir, leaf), "rb") as f:
                    packed[leaf[:-len(".vdarc")]] = f.read()
    if names != "-":
        expected = sorted(names.split(","))
        if sorted(packed) != expected:
            raise AssertionError(f"{payload_dir}: packed {sorted(packed)}, expected {expected}")
    found = vdarc_resources(exe)
    if sorted(found) != sorted(packed):
        raise AssertionError(f"{exe}: archives {sorted(found)}, packed {sorted(packed)}")
    for name, (lang_id, data) in sorted(found.items()):
        if lang_id != 1031:
            raise AssertionError(f"{exe}: {name} has language {lang_id}, not 1031")
        if len(data) != len(packed[name]):
            raise AssertionError(f"{exe}: {name} is {len(data)} bytes, vdarc packed {len(packed[name])}")
        if data != packed[name]:
            raise AssertionError(f"{exe}: {name} differs from what vdarc packed")
        with tempfile.NamedTemporaryFile(suffix=".vdarc", delete=False) as f:
            f.write(data)
        try:
            result = subprocess.run([vdarc, "verify", f.name], capture_output=True, text=True)
        finally:
            os.unlink(f.name)
        if result.returncode != 0:
            raise AssertionError(f"{exe}: vdarc verify refuses {name}: {result.stderr.strip()}")
        print(f"{os.path.basename(exe)}: {name} lang {lang_id}, {len(data)} bytes, verified")
    if not found:
        print(f"{os.path.basename(exe)}: no archives packed, none embedded")


def main(argv):
    if len(argv) < 3 or argv[0] != "--vdarc" or (len(argv) - 2) % 3 != 0:
        print(__doc__, file=sys.stderr)
        return 2
    vdarc = argv[1]
    rest = argv[2:]
    for i in range(0, len(rest), 3):
        check(vdarc, rest[i], rest[i + 1], rest[i + 2])
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except AssertionError as e:
        print(f"FAIL: {e}", file=sys.stderr)
        sys.exit(1)
