#!/usr/bin/env python3
"""Fails when folders of the player, the platform, the editor and the
plug-ins reach each other in a circle, by their includes or by their calls, so that each folder can be read
(and built) on top of the ones it uses.

A folder reaches another when one of its files includes a header there, or
when one of its object files takes a symbol that an object file there
defines (nm: undefined here, defined there). Inline and template code is
defined in every object that uses it (weak), so only strong definitions
count; its header's include stands for it. The folder of an object file is
its source's folder, read from the build's "<target>.dir/" path, or for a
unity unit (which holds one folder's files) from the unit's includes.

Any circle fails the check, among the platform layer's own folders too.

Usage: check-folder-cycles.py SOURCE_DIR BUILD_DIR
       check-folder-cycles.py --self-test CXX   plant circles in a scratch
                                                tree and check that they
                                                are caught
"""
import json
import os
import re
import subprocess
import sys
import tempfile

FOLDERS = ("player", "platform", "shared", "prefs", "plugins")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
STRONG = set("TDBR")


def folder_of(path):
    return os.path.dirname(path)


def sources(root):
    for top in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith((".h", ".cpp", ".c")):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def include_edges(root, edges):
    """Adds folder -> folder for every include of a header of the tree."""
    for src in sources(root):
        with open(os.path.join(root, src), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for inc in INCLUDE.findall(text):
            if not os.path.isfile(os.path.join(root, inc)):
                inc = os.path.normpath(os.path.join(folder_of(src), inc))
                if not os.path.isfile(os.path.join(root, inc)):
                    continue
            add_edge(edges, src, inc, "includes " + os.path.basename(inc))


def object_source(build, obj):
    """player/main/state/Config.cpp for .../player/CMakeFiles/tarnvale_main.dir/main/state/Config.cpp.o."""
    rel = os.path.relpath(obj, build)
    m = re.match(r"(.*?)/?CMakeFiles/[^/]+\.dir/(.*)\.o$", rel)
    if not m:
        return None
    return os.path.normpath(os.path.join(m.group(1), m.group(2)))


def unity_sources(root, obj):
    """The sources a unity unit's object was compiled from (one folder's files)."""
    unit = obj[:-2]
    if not os.path.basename(os.path.dirname(obj)) == "Unity" or not os.path.isfile(unit):
        return None
    with open(unit, encoding="utf-8", errors="replace") as f:
        return [os.path.relpath(inc, root) for inc in INCLUDE.findall(f.read())]


def current_objects(build):
    """The objects the build makes now (compile_commands.json), or None: a
    changed grouping leaves the old units' objects behind."""
    path = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    found = set()
    for e in entries:
        m = re.search(r" -o (\S+)", e.get("command", ""))
        if m:
            found.add(os.path.abspath(os.path.join(e.get("directory", build), m.group(1))))
    return found


def objects(root, build):
    current = current_objects(build)
    for top in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(build, top)):
            for name in files:
                if name.endswith(".o"):
                    obj = os.path.join(dirpath, name)
                    if current is not None and os.path.abspath(obj) not in current:
                        continue
                    srcs = unity_sources(root, obj)
                    if srcs is None:
                        srcs = [object_source(build, obj)]
                    for src in srcs:
                        # A unit moved or deleted leaves its old object behind.
                        if src and os.path.isfile(os.path.join(root, src)):
                            yield obj, src


def symbols(objs):
    """{object: (defined, wanted)} from one nm run over all of them."""
    found = {obj: (set(), set()) for obj in objs}
    if not objs:
        return found
    run = subprocess.run(["nm", "-A", "--format=posix"] + objs,
                         capture_output=True, text=True)
    if run.returncode != 0:
        # An object nm cannot read is told; the others still count.
        sys.stderr.write(run.stderr)
    out = run.stdout
    for line in out.splitlines():
        # "path/to/file.o: symbol kind value size"
        obj, _, rest = line.partition(": ")
        fields = rest.split()
        if obj not in found or len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            found[obj][1].add(name)
        elif kind in STRONG:
            found[obj][0].add(name)
    return found


def call_edges(root, build, edges):
    """Adds folder -> folder for every symbol one object takes from another."""
    units = dict(objects(root, build))
    table = symbols(sorted(units))
    owner = {}
    for obj, (defined, _) in table.items():
        for name in defined:
            owner.setdefault(name, units[obj])
    for obj, (_, wanted) in table.items():
        for name in wanted:
            if name in owner:
                add_edge(edges, units[obj], owner[name], name)


def demangle(name):
    try:
        out = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
        return out.split("(")[0] or name
    except OSError:
        return name


def add_edge(edges, src, dst, why):
    a, b = folder_of(src), folder_of(dst)
    if a != b:
        edges.setdefault(a, {}).setdefault(b, []).append((src, why, dst))


def circles(edges):
    """Strongly connected groups of more than one folder (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []
    nodes = set(edges) | {b for bs in edges.values() for b in bs}

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def report(edges, group):
    members = set(group)
    for a in group:
        for b, why in sorted(edges.get(a, {}).items()):
            if b in members:
                src, name, dst = why[0]
                what = name if name.startswith("includes ") else "calls " + demangle(name)
                more = f" (and {len(why) - 1} more)" if len(why) > 1 else ""
                print(f"  {a} -> {b}: {src} {what} of {dst}{more}")


def missing_objects(root, build):
    """Units whose object file was not found."""
    found = {src for _, src in objects(root, build)}
    return sorted(src for src in sources(root)
                  if src.endswith((".cpp", ".c")) and src not in found)


def check(root, build):
    missing = missing_objects(root, build)
    if missing:
        # Without them their calls go unread (an unbuilt tree, a unity build).
        print("no object file for: " + ", ".join(missing))
        return 1
    edges = {}
    include_edges(root, edges)
    call_edges(root, build, edges)
    failed = 0
    for group in circles(edges):
        failed = 1
        print("circle of folders: " + ", ".join(group))
        report(edges, group)
    return failed


PLANTED = {
    # Includes alone: a header of each folder includes the other's.
    "player/a/A.h": '#pragma once\n#include "player/b/B.h"\n',
    "player/b/B.h": '#pragma once\n#include "player/a/A.h"\n',
    # Calls alone: each unit calls the other through a declaration of its own.
    "player/c/C.cpp": "int FromD() noexcept;\nint FromC() noexcept { return 1; }\nint UseD() noexcept { return FromD(); }\n",
    "player/d/D.cpp": "int FromC() noexcept;\nint FromD() noexcept { return 2; }\nint UseC() noexcept { return FromC(); }\n",
    # The platform layer's folders: a backend's contract in its parent
    # folder, which calls the backend.
    "platform/g/Contract.h": "#pragma once\nstruct Contract { int (*run)(); };\n",
    "platform/g/Choice.cpp": "struct Contract;\nextern const Contract kOne;\nconst Contract *Pick() noexcept { return &kOne; }\n",
    "platform/g/one/One.cpp": '#include "platform/g/Contract.h"\nstatic int Run() { return 1; }\nextern const Contract kOne;\nconst Contract kOne{Run};\n',
    # One way only, and inline code in both: no circle.
    "player/e/E.h": "#pragma once\ninline int Twice(int x) { return 2 * x; }\n",
    "player/f/F.cpp": '#include "player/e/E.h"\nint Four() noexcept { return Twice(2); }\n',
    "player/e/E.cpp": '#include "player/e/E.h"\nint Six() noexcept { return Twice(3); }\n',
}


UNITY_PLANTED = ("player/d",)


def self_test(cxx):
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "src")
        build = os.path.join(scratch, "build")
        for path, text in PLANTED.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
            if path.endswith(".cpp"):
                folder, name = os.path.split(path)
                top, rest = folder.split("/", 1)
                obj = os.path.join(build, top, "CMakeFiles", "lib.dir", rest, name + ".o")
                unit = os.path.join(root, path)
                # One folder compiled as a unity unit: its calls count alike.
                if folder in UNITY_PLANTED:
                    unit = os.path.join(build, top, "CMakeFiles", "lib.dir", "Unity", "unity_0_cxx.cxx")
                    obj = unit + ".o"
                    os.makedirs(os.path.dirname(unit), exist_ok=True)
                    with open(unit, "w") as f:
                        f.write(f'/* generated */\n\n#include "{os.path.join(root, path)}"\n')
                os.makedirs(os.path.dirname(obj), exist_ok=True)
                subprocess.run([cxx, "-std=c++20", "-c", "-I", root, unit, "-o", obj], check=True)
        if missing_objects(root, build):
            print(f"units without an object: {missing_objects(root, build)}")
            return 1
        edges = {}
        include_edges(root, edges)
        call_edges(root, build, edges)
        found = circles(edges)
        expected = [["platform/g", "platform/g/one"], ["player/a", "player/b"], ["player/c", "player/d"]]
        if sorted(found) != expected:
            print(f"planted circles {expected}, found {found}")
            return 1
        if "player/e" not in edges.get("player/f", {}) or "player/f" in edges.get("player/e", {}):
            print("the one-way include of player/f on player/e was read wrongly")
            return 1
    print("the three planted circles caught, the one-way pair passed")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) != 3:
        print(__doc__)
        return 2
    return check(argv[1], argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
