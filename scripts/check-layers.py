#!/usr/bin/python3
"""Checks that the build enforces the layers: every include is linked.

usage: check-layers.py SOURCE_DIR LAYERS_FILE win32|posix
Exits 0 when the tree keeps its layers, 1 otherwise, with one line per fault.

LAYERS_FILE is what cmake/VardeckLayers.cmake writes at configure time: each
target of the project with its type, folder, sources, headers and links.
The rules:

- A header belongs to one library: the one that lists it in its header set
  (target_sources(... FILE_SET HEADERS ...)), or else the one that compiles
  x.cpp, x_win32.cpp or x_posix.cpp beside x.h. A header that no library
  owns is private to its folder: only files of that folder include it.
- A file that a target compiles includes only headers of that target and of
  the libraries it links, directly or through their public links. A
  library's header includes only headers of libraries that the library
  links publicly, since every user of the header needs them too.
- A library compiles only sources of its own folder, and no two libraries
  own one header. (Fuzzers and test programs may compile a library's
  source again; that source is checked as the library's.)

Only includes in quotes are read, resolved beside the including file and
then from the project's root, as the compiler does; those that lead outside
the project (generated files in the build tree) are not checked. Of the
conditions around an include only _WIN32 is known (defined in a win32 tree,
not in a posix one); an include under any other condition counts like one
outside it.
"""

import os
import re
import sys

LINK_ONLY = re.compile(r'^\$<LINK_ONLY:([^$<>]+)>$')
SOURCE_SUFFIXES = (".c", ".cc", ".cpp")
HEADER_SUFFIXES = (".h", ".hpp")
LIBRARY_TYPES = ("STATIC_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY", "SHARED_LIBRARY")


WINDOWS = False
DIRECTIVE = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif|else|endif|include)\b\s*(.*?)\s*(?://.*)?$')
WIN32_TESTS = {
    "_WIN32": True, "defined(_WIN32)": True, "defined _WIN32": True,
    "!defined(_WIN32)": False, "!defined _WIN32": False,
}


def condition(kind, text):
    """True, False, or None (not known) for one #if, #ifdef, #ifndef or #elif."""
    if kind == "ifdef":
        return WINDOWS if text == "_WIN32" else None
    if kind == "ifndef":
        return (not WINDOWS) if text == "_WIN32" else None
    value = WIN32_TESTS.get(text.replace(" (", "("))
    if value is None:
        return None
    return value == WINDOWS


def active_includes(text):
    """The names of the quoted includes that the preprocessor reads, as far
    as _WIN32 decides it."""
    names = []
    stack = []  # per #if: [this branch's value, a branch was taken, a branch was unknown]
    for line in text.splitlines():
        m = DIRECTIVE.match(line)
        if not m:
            continue
        kind, rest = m.groups()
        if kind in ("if", "ifdef", "ifndef"):
            v = condition(kind, rest)
            stack.append([v, v is True, v is None])
        elif kind == "elif" and stack:
            top = stack[-1]
            v = False if top[1] else condition("if", rest)
            top[0] = v
            top[1] |= v is True
            top[2] |= v is None
        elif kind == "else" and stack:
            top = stack[-1]
            top[0] = False if top[1] else (None if top[2] else True)
            top[1] = True
        elif kind == "endif" and stack:
            stack.pop()
        elif kind == "include" and all(entry[0] is not False for entry in stack):
            inc = re.match(r'"([^"]+)"', rest)
            if inc:
                names.append(inc.group(1))
    return names


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep) or os.path.dirname(path) == folder


class Target:
    def __init__(self, name, kind, folder):
        self.name = name
        self.kind = kind
        self.folder = folder
        self.fields = {}

    def paths(self, field):
        """The field's files as paths relative to the root (genexes left out)."""
        out = []
        for entry in self.fields.get(field, []):
            if entry.startswith("$<"):
                continue
            out.append(os.path.normpath(os.path.join(self.folder, entry)))
        return [p if not os.path.isabs(p) else os.path.relpath(p, ROOT) for p in out]

    def links(self, field):
        """(name, public) for each entry of a link field."""
        out = []
        for entry in self.fields.get(field, []):
            m = LINK_ONLY.match(entry)
            if m:
                out.append((m.group(1), False))
            elif not entry.startswith("$<") and not entry.startswith("-"):
                out.append((entry, True))
        return out

    @property
    def is_library(self):
        return self.kind in LIBRARY_TYPES


def read_layers(path, root):
    targets = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if parts[0] == "target":
                name, kind, folder = parts[1:4]
                current = Target(name, kind, os.path.relpath(folder, root))
                targets[name] = current
            elif current is not None and len(parts) == 2:
                current.fields[parts[0]] = [v for v in parts[1].split(";") if v]
    return targets


ROOT = None
BUILD_DIR = None


def relative(root, path):
    """path relative to root, or None when it lies outside the project's
    sources (elsewhere, or in the build tree)."""
    path = os.path.normpath(path)
    if BUILD_DIR is not None and os.path.commonpath([path, BUILD_DIR]) == BUILD_DIR:
        return None
    rel = os.path.relpath(path, root)
    if rel.startswith(".."):
        return None
    return rel


def resolve(root, including, name):
    """The project file that `#include "name"` in `including` reads, or None."""
    for base in (os.path.dirname(os.path.join(root, including)), root):
        candidate = os.path.join(base, name)
        if os.path.isfile(candidate):
            return relative(root, candidate)
    return None


class Layers:
    def __init__(self, root, targets):
        self.root = root
        self.targets = targets
        self.faults = []
        self.includes_cache = {}
        self.owner = self.header_owners()
        self.source_owner = {}
        for t in self.targets.values():
            if t.is_library:
                for s in t.paths("SOURCES"):
                    self.source_owner.setdefault(s, t.name)

    def fault(self, text):
        self.faults.append(text)

    def includes(self, path):
        if path not in self.includes_cache:
            try:
                with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except OSError:
                text = ""
            found = []
            for name in active_includes(text):
                target = resolve(self.root, path, name)
                if target is not None:
                    found.append(target)
            self.includes_cache[path] = found
        return self.includes_cache[path]

    def header_owners(self):
        owners = {}
        claims = {}
        for t in self.targets.values():
            if not t.is_library:
                continue
            for h in t.paths("HEADER_SET"):
                claims.setdefault(h, set()).add(t.name)
        for h, names in claims.items():
            if len(names) > 1:
                self.fault(f"{h} is in the header sets of {', '.join(sorted(names))}: one library owns a header")
            owners[h] = sorted(names)[0]
        by_source = {}   # header -> {library: 0 for x.cpp, 1 for x_win32.cpp or x_posix.cpp}
        for t in self.targets.values():
            if not t.is_library:
                continue
            for s in t.paths("SOURCES"):
                stem, suffix = os.path.splitext(s)
                if suffix not in SOURCE_SUFFIXES or not inside(s, t.folder):
                    continue
                rank = 0
                for platform in ("_win32", "_posix"):
                    if stem.endswith(platform):
                        stem = stem[: -len(platform)]
                        rank = 1
                for hs in HEADER_SUFFIXES:
                    ranks = by_source.setdefault(stem + hs, {})
                    ranks[t.name] = min(rank, ranks.get(t.name, rank))
        for h, ranks in by_source.items():
            if h in owners or not os.path.isfile(os.path.join(self.root, h)):
                continue
            # x.cpp's library owns x.h; another may add x_win32.cpp to it.
            best = min(ranks.values())
            names = {n for n, r in ranks.items() if r == best}
            if len(names) > 1:
                self.fault(f"{h} belongs to {', '.join(sorted(names))}, which all compile its source: one library owns a header")
            owners[h] = sorted(names)[0]
        return owners

    def public_closure(self, name, seen=None):
        """name and every library its users get through its public links."""
        if seen is None:
            seen = set()
        if name in seen or name not in self.targets:
            return seen
        seen.add(name)
        for dep, public in self.targets[name].links("INTERFACE_LINK_LIBRARIES"):
            if public:
                self.public_closure(dep, seen)
        return seen

    def visible(self, target):
        """The libraries whose headers target's own files may include."""
        seen = {target.name}
        for dep, _ in target.links("LINK_LIBRARIES"):
            self.public_closure(dep, seen)
        for dep, _ in target.links("LINK_LIBRARIES"):
            # An executable that exports a library (VARDECK_EXPORTS) gives
            # its users that library's headers, not its own links.
            if dep in self.targets:
                for exported, _ in self.targets[dep].links("VARDECK_EXPORTS"):
                    self.public_closure(exported, seen)
        if target.kind == "INTERFACE_LIBRARY":
            self.public_closure(target.name, seen)
        return seen

    def check_file(self, path, who, allowed, done, header_rule):
        """Checks the includes of path, a file that target `who` compiles or owns."""
        if path in done:
            return
        done.add(path)
        for inc in self.includes(path):
            owner = self.owner.get(inc)
            if owner is None:
                if os.path.dirname(inc) != os.path.dirname(path):
                    self.fault(f"{path} ({who}) includes {inc}, which no library owns "
                               f"(a header of its own folder only, or name it in a library's FILE_SET HEADERS)")
                    continue
                self.check_file(inc, who, allowed, done, header_rule)
            elif owner not in allowed:
                how = " publicly" if header_rule else ""
                self.fault(f"{path} ({who}) includes {inc} of {owner}, but {who} does not link {owner}{how}")

    def check_sources(self):
        for t in sorted(self.targets.values(), key=lambda t: t.name):
            allowed = self.visible(t)
            done = set()
            for s in t.paths("SOURCES"):
                if relative(self.root, os.path.join(self.root, s)) is None:
                    continue
                if not os.path.isfile(os.path.join(self.root, s)):
                    continue
                if not s.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
                    continue
                if s.endswith(SOURCE_SUFFIXES):
                    owner = self.source_owner.get(s)
                    if owner is not None and owner != t.name:
                        if t.is_library:
                            self.fault(f"{t.name} compiles {s}, a source of {owner}: link {owner} instead")
                        continue
                    if t.is_library and not inside(s, t.folder):
                        self.fault(f"{t.name} compiles {s} of another folder: build it in its own folder's library")
                elif s in self.owner:
                    continue   # checked with its library's public links
                self.check_file(s, t.name, allowed, done, False)

    def check_headers(self):
        for h, owner in sorted(self.owner.items()):
            allowed = self.public_closure(owner)
            self.check_file(h, owner, allowed, set(), True)


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("win32", "posix"):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    global ROOT, BUILD_DIR, WINDOWS
    root = os.path.realpath(sys.argv[1])
    ROOT = root
    BUILD_DIR = os.path.dirname(os.path.realpath(sys.argv[2]))
    WINDOWS = sys.argv[3] == "win32"
    targets = read_layers(sys.argv[2], root)
    if not targets:
        print(f"check-layers: no targets in {sys.argv[2]}", file=sys.stderr)
        return 2
    layers = Layers(root, targets)
    layers.check_sources()
    layers.check_headers()
    for line in layers.faults:
        print(line)
    if layers.faults:
        print(f"check-layers: {len(layers.faults)} include(s) break a layer")
        return 1
    print(f"check-layers: {len(targets)} targets keep their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
