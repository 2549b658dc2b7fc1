#!/usr/bin/env python3
"""Fails when a function in player/, platform/, prefs/ or plugins/ runs past
120 lines or a header there past 400, so that no unit grows past what one reader holds.

Functions are found by universal-ctags (their first and last line); headers
are counted in lines. Names listed in tools/length-exceptions.txt
("path function" or "path" for a header, one a line) are allowed past the
limit until their owner cuts them; the check reports an exception that is no
longer needed, so the list only shrinks.

Usage: check-lengths.py SOURCE_DIR     check the tree
       check-lengths.py --self-test    plant long units in a scratch tree
                                       and check that they are caught
"""
import json
import os
import subprocess
import sys
import tempfile

FUNCTION_LIMIT = 120
HEADER_LIMIT = 400
FOLDERS = ("player", "platform", "prefs", "plugins")
EXCEPTIONS = os.path.join("tools", "length-exceptions.txt")


def long_functions(root):
    """(path, name, lines) of every function past the limit."""
    folders = [f for f in FOLDERS if os.path.isdir(os.path.join(root, f))]
    if not folders:
        return []
    out = subprocess.run(
        ["ctags", "-R", "--languages=C++", "--kinds-C++=f", "--fields=+ne",
         "--output-format=json", "-f", "-"] + folders,
        cwd=root, check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag" or "end" not in tag:
            continue
        lines = tag["end"] - tag["line"] + 1
        if lines > FUNCTION_LIMIT:
            found.append((tag["path"], tag["name"], lines))
    return found


def long_headers(root):
    found = []
    for folder in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith(".h"):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = sum(1 for _ in f)
                if lines > HEADER_LIMIT:
                    found.append((os.path.relpath(path, root), lines))
    return found


def read_exceptions(root):
    allowed = set()
    path = os.path.join(root, EXCEPTIONS)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    allowed.add(tuple(line.split()))
    return allowed


def check(root):
    """Prints one line per unit past its limit; returns the number of faults."""
    allowed = read_exceptions(root)
    used = set()
    faults = 0
    for path, name, lines in sorted(long_functions(root)):
        if (path, name) in allowed:
            used.add((path, name))
            print(f"allowed: {path} {name}: {lines} lines (limit {FUNCTION_LIMIT})")
            continue
        print(f"too long: {path} {name}: {lines} lines (limit {FUNCTION_LIMIT})")
        faults += 1
    for path, lines in sorted(long_headers(root)):
        if (path,) in allowed:
            used.add((path,))
            print(f"allowed: {path}: {lines} lines (limit {HEADER_LIMIT})")
            continue
        print(f"too long: {path}: {lines} lines (limit {HEADER_LIMIT})")
        faults += 1
    for stale in sorted(allowed - used):
        print(f"exception no longer needed, remove it from {EXCEPTIONS}: {' '.join(stale)}")
        faults += 1
    return faults


def self_test():
    """A planted 121-line function and a 401-line header fail; 120 and 400 pass."""
    def plant(root, body_lines, header_lines):
        os.makedirs(os.path.join(root, "player", "core"))
        with open(os.path.join(root, "player", "core", "Planted.cpp"), "w") as f:
            f.write("int Planted(int x)\n{\n" + "    x += 1;\n" * (body_lines - 4) + "    return x;\n}\n")
        with open(os.path.join(root, "player", "core", "Planted.h"), "w") as f:
            f.write("// planted\n" * header_lines)

    results = []
    for body, header, want in ((FUNCTION_LIMIT + 1, 10, 1), (FUNCTION_LIMIT, 10, 0),
                               (10, HEADER_LIMIT + 1, 1), (10, HEADER_LIMIT, 0)):
        with tempfile.TemporaryDirectory() as root:
            plant(root, body, header)
            got = check(root)
            results.append(got == want)
            print(f"planted function {body} lines, header {header} lines: "
                  f"{got} fault(s), expected {want}")
    return 0 if all(results) else 1


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    print(f"{faults} unit(s) past the limits")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
