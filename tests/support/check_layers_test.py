#!/usr/bin/python3
"""The rules of scripts/check-layers.py, each over a small tree of its own.

usage: check_layers_test.py CHECK_LAYERS_PY

Every case writes a few files and a layers file as cmake/VardeckLayers.cmake
writes it, runs the check and compares the faults it names (or none).
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None


def layers_file(targets):
    """targets: name -> dict(type, dir, SOURCES, HEADER_SET, LINK_LIBRARIES, ...)."""
    lines = []
    for name, t in targets.items():
        lines.append(f"target\t{name}\t{t.get('type', 'STATIC_LIBRARY')}\t{t['dir']}")
        for field in ("SOURCES", "HEADER_SET", "LINK_LIBRARIES", "INTERFACE_LINK_LIBRARIES",
                      "VARDECK_EXPORTS"):
            lines.append(f"{field}\t{';'.join(t.get(field, []))}")
    return "\n".join(lines) + "\n"


# Shared by the cases: a lower library low/ (low.h, low.cpp), a higher one
# high/ (high.h, high.cpp) and a program app/ (main.cpp).
BASE_FILES = {
    "low/low.h": "#pragma once\n",
    "low/low.cpp": '#include "low/low.h"\n',
    "high/high.h": "#pragma once\n",
    "high/high.cpp": '#include "high/high.h"\n',
    "app/main.cpp": '#include "high/high.h"\n',
}


def base_targets(root):
    return {
        "low": {"dir": f"{root}/low", "SOURCES": ["low.cpp"]},
        "high": {"dir": f"{root}/high", "SOURCES": ["high.cpp"], "LINK_LIBRARIES": ["low"],
                 "INTERFACE_LINK_LIBRARIES": ["low"]},
        "app": {"type": "EXECUTABLE", "dir": f"{root}/app", "SOURCES": ["main.cpp"],
                "LINK_LIBRARIES": ["high"]},
    }


def private_low(t):
    t["high"]["INTERFACE_LINK_LIBRARIES"] = ["$<LINK_ONLY:low>"]


def app_links_nothing(t):
    t["app"]["LINK_LIBRARIES"] = []


def app_links_low_only(t):
    t["app"]["LINK_LIBRARIES"] = ["low"]


def app_compiles_low_source(t, root):
    t["app"]["SOURCES"].append(f"{root}/low/low.cpp")


def high_compiles_low_source(t, root):
    t["high"]["SOURCES"].append(f"{root}/low/low.cpp")


def high_compiles_its_subfolder(t, root):
    t["high"]["SOURCES"].append("part/part.cpp")


def low_header_set(t):
    t["low"]["HEADER_SET"] = ["shared.h"]


def both_own_shared(t):
    t["low"]["HEADER_SET"] = ["shared.h"]
    t["high"]["HEADER_SET"] = [os.path.join("..", "low", "shared.h")]


def exporter(t, root):
    t["exe"] = {"type": "EXECUTABLE", "dir": f"{root}/exe", "SOURCES": [],
                "LINK_LIBRARIES": ["high"], "VARDECK_EXPORTS": ["low"]}
    t["app"]["LINK_LIBRARIES"] = ["exe"]


def platform_variant(t, root):
    t["high_posix"] = {"dir": f"{root}/high", "SOURCES": ["high_posix.cpp"]}


# name, files added or replaced, change of the targets, platform, faults
# (each a text that one line of the output holds; [] for a clean tree).
CASES = [
    ("clean tree", {}, None, "posix", []),
    ("through a public link", {"app/main.cpp": '#include "low/low.h"\n'}, None, "posix", []),
    ("not linked at all", {}, app_links_nothing, "posix",
     ["app/main.cpp (app) includes high/high.h of high, but app does not link high"]),
    ("private link of a library stops at its users",
     {"app/main.cpp": '#include "low/low.h"\n'}, private_low, "posix",
     ["app/main.cpp (app) includes low/low.h of low, but app does not link low"]),
    ("a library's header needs a public link",
     {"high/high.h": '#include "low/low.h"\n'}, private_low, "posix",
     ["high/high.h (high) includes low/low.h of low, but high does not link low publicly"]),
    ("a library's source may use a private link",
     {"high/high.cpp": '#include "low/low.h"\n'}, private_low, "posix", []),
    ("lower library includes a higher one",
     {"low/low.cpp": '#include "high/high.h"\n'}, None, "posix",
     ["low/low.cpp (low) includes high/high.h of high, but low does not link high"]),
    ("include beside the file, without a folder",
     {"low/low.cpp": '#include "../high/high.h"\n'}, None, "posix",
     ["low/low.cpp (low) includes high/high.h of high"]),
    ("private header of the folder", {"app/local.h": '#include "high/high.h"\n',
                                      "app/main.cpp": '#include "local.h"\n'},
     app_links_low_only, "posix",
     ["app/local.h (app) includes high/high.h of high, but app does not link high"]),
    ("header of no library, from another folder",
     {"low/stray.h": "#pragma once\n", "app/main.cpp": '#include "low/stray.h"\n'}, None, "posix",
     ["app/main.cpp (app) includes low/stray.h, which no library owns"]),
    ("header set names a header without a source",
     {"low/shared.h": "#pragma once\n", "app/main.cpp": '#include "low/shared.h"\n'},
     low_header_set, "posix", []),
    ("two libraries own one header", {"low/shared.h": "#pragma once\n"}, both_own_shared, "posix",
     ["low/shared.h is in the header sets of high, low"]),
    ("a library compiles another folder's source", {}, high_compiles_low_source, "posix",
     ["high compiles low/low.cpp, a source of low: link low instead"]),
    ("a program compiles a library's source again", {}, app_compiles_low_source, "posix", []),
    ("a library compiles a folder of its own folder", {"high/part/part.cpp": "\n"},
     high_compiles_its_subfolder, "posix", []),
    ("x.cpp's library owns x.h, not x_posix.cpp's",
     {"high/high_posix.cpp": "\n"}, platform_variant, "posix", []),
    ("Windows include in a posix tree",
     {"low/low.cpp": '#if defined(_WIN32)\n#include "high/high.h"\n#endif\n'}, None, "posix", []),
    ("Windows include in a win32 tree",
     {"low/low.cpp": '#ifdef _WIN32\n#include "high/high.h"\n#endif\n'}, None, "win32",
     ["low/low.cpp (low) includes high/high.h of high"]),
    ("#else of a Windows block in a posix tree",
     {"low/low.cpp": '#ifdef _WIN32\n#else\n#include "high/high.h"\n#endif\n'}, None, "posix",
     ["low/low.cpp (low) includes high/high.h of high"]),
    ("#ifndef _WIN32 in a win32 tree",
     {"low/low.cpp": '#ifndef _WIN32\n#include "high/high.h"\n#endif\n'}, None, "win32", []),
    ("an unknown condition counts",
     {"low/low.cpp": '#if FEATURE\n#include "high/high.h"\n#endif\n'}, None, "win32",
     ["low/low.cpp (low) includes high/high.h of high"]),
    ("an unknown #if around a known one",
     {"low/low.cpp": '#if FEATURE\n#if !defined(_WIN32)\n#include "high/high.h"\n#endif\n#endif\n'},
     None, "win32", []),
    ("an executable's exports", {"app/main.cpp": '#include "low/low.h"\n'}, exporter, "posix", []),
]


def run_case(files, change, platform):
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        all_files = dict(BASE_FILES)
        all_files.update(files)
        for path, text in all_files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        targets = base_targets(root)
        if change is not None:
            if change.__code__.co_argcount == 2:
                change(targets, root)
            else:
                change(targets)
        build = os.path.join(root, "build")
        os.makedirs(build, exist_ok=True)
        with open(os.path.join(build, "layers.txt"), "w") as f:
            f.write(layers_file(targets))
        result = subprocess.run([sys.executable, CHECK, root, os.path.join(build, "layers.txt"),
                                 platform], capture_output=True, text=True)
        return result


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, change, platform, faults in CASES:
            with self.subTest(name):
                result = run_case(files, change, platform)
                lines = [l for l in result.stdout.splitlines() if not l.startswith("check-layers:")]
                self.assertEqual(result.returncode, 1 if faults else 0, result.stdout + result.stderr)
                self.assertEqual(len(lines), len(faults), result.stdout)
                for fault in faults:
                    self.assertTrue(any(fault in l for l in lines), f"{fault!r} not in:\n{result.stdout}")

    def test_generated_files_in_the_build_tree_are_not_checked(self):
        def generated(t, root):
            t["app"]["SOURCES"].append(f"{root}/build/generated.cpp")
        result = run_case({"build/generated.cpp": '#include "low/low.h"\n'}, generated, "posix")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_empty_layers_file_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, "layers.txt")
            open(path, "w").close()
            result = subprocess.run([sys.executable, CHECK, root, path, "posix"],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
