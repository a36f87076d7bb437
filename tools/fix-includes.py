#!/usr/bin/python3
"""Rewrites quoted includes of the project's own headers to their path from the area root.

Headers under Units/ are included from Units/ ("Foundation/Text/zkFormat.h", "Kernel/KernelFin.h"),
all others from the repository root ("Platform/Sqlite/zkSqlite.h", "Controls/GUI.Ribbon.h").
Test-local headers (tests/...) are left as they are.

Usage: tools/fix-includes.py [--check] [paths...]   (default: the whole tree)
With --check nothing is written; the files that would change are listed and the exit code is 1.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AREAS = ["Platform", "Units", "Controls", "Frames", "Forms", "App"]
SCAN = AREAS + ["tests", "bench", "tools"]
INCLUDE = re.compile(r'^(\s*#\s*include\s*)"([^"]+)"', re.M)


def canonical(path):
    rel = os.path.relpath(path, ROOT)
    if rel.startswith("Units" + os.sep):
        rel = os.path.relpath(path, os.path.join(ROOT, "Units"))
    return rel.replace(os.sep, "/")


def production_headers():
    headers = {}
    for area in AREAS:
        for top, _, files in os.walk(os.path.join(ROOT, area)):
            for name in files:
                if name.endswith(".h"):
                    full = os.path.join(top, name)
                    headers[canonical(full)] = full
    return headers


def resolve(include, source, headers):
    if include in headers:
        return include
    # A header next to the including file or in the tests' shared folders is local.
    for base in (os.path.dirname(source), os.path.join(ROOT, "tests"), os.path.join(ROOT, "tests", "fakes")):
        if os.path.isfile(os.path.join(base, include)) and not os.path.join(base, include).startswith(
                tuple(os.path.join(ROOT, a) + os.sep for a in AREAS)):
            return include
    matches = [c for c in headers if c == include or c.endswith("/" + include)]
    if len(matches) == 1:
        return matches[0]
    if len(matches) > 1:
        sys.stderr.write("%s: ambiguous include \"%s\": %s\n" % (os.path.relpath(source, ROOT), include, matches))
    return include


def sources(paths):
    for p in paths:
        if os.path.isfile(p):
            yield p
            continue
        for top, dirs, files in os.walk(p):
            dirs[:] = [d for d in dirs if not d.startswith("build") and d != "fixtures"]
            for name in files:
                if name.endswith((".h", ".cpp")):
                    yield os.path.join(top, name)


def main(argv):
    check = "--check" in argv
    paths = [os.path.abspath(a) for a in argv if a != "--check"] or [os.path.join(ROOT, d) for d in SCAN]
    headers = production_headers()
    changed = []
    for src in sources(p for p in paths if os.path.exists(p)):
        with open(src, encoding="utf-8") as f:
            text = f.read()
        new = INCLUDE.sub(lambda m: m.group(1) + '"' + resolve(m.group(2), src, headers) + '"', text)
        if new != text:
            changed.append(os.path.relpath(src, ROOT))
            if not check:
                with open(src, "w", encoding="utf-8") as f:
                    f.write(new)
    for c in changed:
        print(c)
    return 1 if check and changed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
