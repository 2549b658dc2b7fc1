#!/usr/bin/env python3
"""Fails when two source files of one library define the same file-local
name (in an anonymous namespace, or static at namespace scope).

The product's libraries are compiled several files to a unit
(cmake/Tarnvale.cmake): there such names meet in one scope, where they
either fail to compile, depending on which files a unit happens to hold, or
worse, two functions of different parameters overload each other silently.
The check holds the rule for the whole library, whatever the grouping.

A library is platform/, shared/, prefs/ and each folder of player/ and
plugins/. Type aliases (using X = ...) may repeat: the compiler rejects two
that differ. Names are found by universal-ctags.

Usage: check-unity-names.py SOURCE_DIR    check the tree
       check-unity-names.py --self-test   plant a clash in a scratch tree
                                          and check that it is caught
"""
import collections
import json
import os
import subprocess
import sys
import tempfile

KINDS = ("function", "variable", "struct", "class", "union", "enum")


def libraries(root):
    found = [f for f in ("platform", "shared", "prefs") if os.path.isdir(os.path.join(root, f))]
    for parent in ("player", "plugins"):
        top = os.path.join(root, parent)
        if os.path.isdir(top):
            found += sorted(os.path.join(parent, d) for d in os.listdir(top)
                            if os.path.isdir(os.path.join(top, d)))
    return found


def sources(root, library):
    found = []
    for dirpath, _, files in os.walk(os.path.join(root, library)):
        found += [os.path.relpath(os.path.join(dirpath, n), root) for n in files
                  if n.endswith((".cpp", ".c"))]
    return sorted(found)


def file_local_names(root, files):
    """{(enclosing namespace, name): {path}} of the files' file-local names."""
    names = collections.defaultdict(set)
    if not files:
        return names
    out = subprocess.run(
        ["ctags", "--languages=C,C++", "--fields=+sZKf", "--kinds-C++=+v-m-p", "--kinds-C=+v-m-p",
         "--output-format=json", "-f", "-"] + files,
        cwd=root, check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag" or tag.get("kind") not in KINDS:
            continue
        scope = tag.get("scope", "").split("::") if tag.get("scope") else []
        anonymous = tag.get("scopeKind") == "namespace" and scope and scope[-1].startswith("__anon")
        static = tag.get("file") and tag.get("scopeKind") in (None, "namespace") and \
            tag["kind"] in ("function", "variable")
        if not (anonymous or static):
            continue
        outer = "::".join(s for s in scope if not s.startswith("__anon"))
        names[(outer, tag["name"])].add(tag["path"])
    return names


def check(root):
    """Prints one line per name defined in more than one file; returns their number."""
    faults = 0
    for library in libraries(root):
        for (outer, name), paths in sorted(file_local_names(root, sources(root, library)).items()):
            if len(paths) > 1:
                shown = f"{outer}::{name}" if outer else name
                print(f"{library}: {shown} is file-local in {len(paths)} files: {' '.join(sorted(paths))}")
                faults += 1
    return faults


def self_test():
    """A helper and a constant in two files of one library fail; in two libraries they pass."""
    helper = "namespace {\nconstexpr int kLimit = 4;\nint Clamp(int v) { return v > kLimit ? kLimit : v; }\n}\n"
    results = []
    for second, want in (("player/core/B.cpp", 2), ("player/decoders/B.cpp", 0)):
        with tempfile.TemporaryDirectory() as root:
            for path in ("player/core/A.cpp", second):
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(helper)
            got = check(root)
            results.append(got == want)
            print(f"planted in player/core/A.cpp and {second}: {got} clash(es), expected {want}")
    return 0 if all(results) else 1


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    print(f"{faults} file-local name(s) defined in more than one file of a library")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
