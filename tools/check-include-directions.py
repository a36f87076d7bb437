#!/usr/bin/python3
"""Checks that every quoted include of the project's code points the allowed way.

A folder may include its own headers and those of the folders below it in LAYERS (a lower
number); folders on one layer do not include each other. Includes must name the header by its
path from the area root (see tools/fix-includes.py). Exit code 1 lists every offending line.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Path prefix (from the repository root) -> layer.
LAYERS = [
    ("Platform", 0),
    ("Units/Foundation/Text", 1),
    ("Units/Foundation/Vocabulary", 2),
    ("Units/Foundation/Runtime", 3),
    ("Units/Foundation/Project", 4),
    ("Units/Foundation/Settings", 4),
    ("Units/Documents", 5),
    ("Units/Store", 5),
    ("Units/Online", 6),
    ("Units/GoogleApi", 7),
    ("Units/Crm", 8),
    ("Units/Kernel", 9),
    ("Units/AmoCrm", 10),
    ("Units/Bitrix24", 10),
    ("Controls", 11),
    ("Frames", 12),
    ("Forms", 13),
    ("App", 14),
]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(rel):
    best = None
    for prefix, layer in LAYERS:
        if rel == prefix or rel.startswith(prefix + "/"):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, layer)
    return best


def header_path(include):
    """The repository path an include names, or None for a header that is not the project's."""
    for candidate in (include, "Units/" + include):
        if os.path.isfile(os.path.join(ROOT, candidate)) and folder_of(candidate):
            return candidate
    return None


def main(argv):
    roots = argv or [p for p, _ in LAYERS]
    problems = []
    for top_rel in roots:
        top = os.path.join(ROOT, top_rel)
        for dirpath, _, files in os.walk(top):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                src = os.path.relpath(os.path.join(dirpath, name), ROOT).replace(os.sep, "/")
                own = folder_of(src)
                if own is None:
                    continue
                with open(os.path.join(ROOT, src), encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = header_path(m.group(1))
                        if target is None:
                            problems.append("%s:%d: \"%s\" is not named by its path from the area root"
                                            % (src, number, m.group(1)))
                            continue
                        theirs = folder_of(target)
                        if theirs[0] == own[0]:
                            continue
                        if theirs[1] >= own[1]:
                            problems.append("%s:%d: %s may not include %s (%s)"
                                            % (src, number, own[0], theirs[0], m.group(1)))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
