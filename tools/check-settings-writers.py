#!/usr/bin/env python3
"""Fails when code of the player outside player/main/state/ writes the
settings in force (Config.Current) itself instead of going through the
state's change path (ChangeSetting and the functions beside it), which
publishes every change to the tasks and shows it.

A write is any of:
- an assignment, compound assignment, ++ or -- on Config.Current or one of
  its fields (also through "ConfigState &c = Config" as c.Current);
- a reference or pointer to them that is not const
  ("ConfigRecord &r = Config.Current", "&Config.Current.Volume");
- Config.Current or a field handed to a parameter that the tree declares
  as a reference that is not const (ReadConfigFile(name, Config.Current, ...)).

Reads are free; tests set the record up as they like and are not checked.

Usage: check-settings-writers.py SOURCE_DIR
       check-settings-writers.py --self-test   plant writes in a scratch tree
                                               and check that each is caught
"""
import os
import re
import sys
import tempfile

CHECKED = "player"
WRITER = os.path.join("player", "main", "state")
MEMBER_CHAIN = r"(?:\s*(?:\.|->)\s*\w+|\s*\.\*\s*\w+(?:\([^()]*\))?|\s*\[[^\]]*\])*"
ASSIGN = r"\s*(?:<<=|>>=|\+=|-=|\*=|/=|%=|\|=|&=|\^=|=(?!=)|\+\+|--)"


def strip(text):
    """The text with comments, string and character literals blanked, so
    that positions (and line numbers) stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources(root, top):
    for dirpath, _, files in os.walk(os.path.join(root, top)):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(dirpath, name)


def split_top(text, sep=","):
    """Pieces of text split at sep outside (), [], {} and <>."""
    pieces, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == sep and depth == 0:
            pieces.append(text[start:i])
            start = i + 1
    pieces.append(text[start:])
    return pieces


DECL = re.compile(r"\b(\w+)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?[;{]")


def mutable_ref_params(texts):
    """Function name -> indices of its parameters that are references or
    pointers-to-be-filled that are not const, over every declaration."""
    found = {}
    for text in texts:
        for m in DECL.finditer(text):
            params = split_top(m.group(2))
            for index, param in enumerate(params):
                p = param.split("=")[0].strip()
                if "&" not in p or "&&" in p or re.match(r"(const\b|.*\bconst\s*&)", p):
                    continue
                if re.search(r"\b(?:int|int32_t|int16_t|uint32_t|uint16_t|ConfigRecord|SettingsRecord|auto)\b[^&]*&", p):
                    found.setdefault(m.group(1), set()).add(index)
    return found


def enclosing_call(text, pos):
    """(function name, argument index) of the call whose argument list holds
    pos, or None."""
    depth, commas = 0, 0
    i = pos - 1
    while i >= 0:
        c = text[i]
        if c in ")]}":
            depth += 1
        elif c in "([{":
            if depth == 0:
                if c != "(":
                    return None
                m = re.search(r"(\w+)\s*$", text[:i])
                return (m.group(1), commas) if m else None
            depth -= 1
        elif c == ";" and depth == 0:
            return None
        elif c == "," and depth == 0:
            commas += 1
        i -= 1
    return None


def check_text(path, text, refs):
    problems = []
    aliases = ["Config"] + re.findall(r"\bConfigState\s*&\s*(\w+)\s*=\s*Config\b", text)
    for alias in aliases:
        obj = r"\b" + re.escape(alias) + r"\s*\.\s*Current\b"
        patterns = [
            (obj + MEMBER_CHAIN + ASSIGN, "assigned"),
            (r"(?:\+\+|--)\s*" + obj, "assigned"),
            (r"(?<![\w)\]&])&(?!&)\s*" + obj, "address taken"),
        ]
        for pattern, what in patterns:
            for m in re.finditer(pattern, text):
                problems.append((text.count("\n", 0, m.start()) + 1, what))
        for m in re.finditer(r"(?:^|[;{(,])\s*((?:[\w:<>]+\s+)*?)([\w:<>]+)\s*([&*])\s*\w+\s*=\s*" + obj, text, re.M):
            if not re.search(r"\bconst\b", m.group(1) + m.group(2)):
                problems.append((text.count("\n", 0, m.start(2)) + 1, "bound to a reference that is not const"))
        for m in re.finditer(obj + MEMBER_CHAIN, text):
            call = enclosing_call(text, m.start())
            if call is None:
                continue
            name, index = call
            after = text[m.end():].lstrip()
            if index in refs.get(name, ()) and after[:1] in (",", ")"):
                problems.append((text.count("\n", 0, m.start()) + 1,
                                 "handed to %s, whose parameter %d is not const" % (name, index + 1)))
    return ["%s:%d: Config.Current %s outside the state's change path" % (path, line, what)
            for line, what in sorted(set(problems))]


def check(root):
    texts = {}
    for top in (CHECKED, "shared"):
        for path in sources(root, top):
            with open(path, encoding="utf-8", errors="replace") as f:
                texts[path] = strip(f.read())
    refs = mutable_ref_params(texts.values())
    problems = []
    writer = os.path.join(root, WRITER) + os.sep
    for path, text in texts.items():
        rel = os.path.relpath(path, root)
        if rel.startswith(CHECKED + os.sep) and not path.startswith(writer):
            problems += check_text(rel, text, refs)
    return problems


PLANTED = {
    "Assign": "void F() { Config.Current.Volume = 3; }",
    "Compound": "void F() { Config.Current.Flags |= 4; }",
    "Increment": "void F() { --Config.Current.Volume; }",
    "PostIncrement": "void F() { Config.Current.Volume++; }",
    "WholeRecord": "void F(const ConfigRecord &r) { Config.Current = r; }",
    "Alias": "void F() { ConfigState &c = Config; c.Current.Panning = 2; }",
    "Reference": "void F() { ConfigRecord &r = Config.Current; r.Volume = 1; }",
    "AutoReference": "void F() { auto &v = Config.Current.Volume; v = 1; }",
    "Address": "void F() { int32_t *v = &Config.Current.Volume; *v = 1; }",
    "MemberPointer": "void F() { Config.Current.*field = 1; }",
    "OutParameter": "bool Fill(int x, ConfigRecord &record) noexcept;\nvoid F() { (void)Fill(1, Config.Current); }",
    "OutField": "void Read(int32_t &x, int32_t &y) noexcept;\nvoid F() { Read(Config.Current.MainWinX, Config.Current.MainWinY); }",
}
ALLOWED = (
    "void Show(const ConfigRecord &r) noexcept;\n"
    "void Box(int32_t stored, int32_t &x) noexcept;\n"
    "void F() {\n"
    "    const ConfigRecord &c = Config.Current;\n"
    "    if (Config.Current.Volume == 3 && Config.Current.Flags != 0) {}\n"
    "    Show(Config.Current);\n"
    "    int32_t x = 0;\n"
    "    Box(Config.Current.MainWinX, x);\n"
    "    // Config.Current.Volume = 1 in a comment\n"
    "    const char *t = \"Config.Current.Volume = 1\";\n"
    "    int32_t v = Config.Current.Volume;\n"
    "}\n"
)


def self_test():
    failed = []
    with tempfile.TemporaryDirectory() as root:
        for folder in ("player/skin", "player/main/state", "shared"):
            os.makedirs(os.path.join(root, folder))
        with open(os.path.join(root, "player/skin/Allowed.cpp"), "w") as f:
            f.write(ALLOWED)
        with open(os.path.join(root, "player/main/state/Writer.cpp"), "w") as f:
            f.write("void W() { Config.Current.Volume = 1; ConfigRecord &r = Config.Current; r.Panning = 2; }\n")
        if check(root):
            failed.append("allowed forms reported: %s" % check(root))
        for name, code in PLANTED.items():
            path = os.path.join(root, "player/skin/Planted.cpp")
            with open(path, "w") as f:
                f.write(code + "\n")
            if not check(root):
                failed.append("not caught: " + name)
            os.remove(path)
    for line in failed:
        print(line)
    print("%d planted writes, %d missed" % (len(PLANTED), len(failed)))
    return 1 if failed else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    print("%d writes of the settings outside player/main/state/" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
