#!/usr/bin/python3
"""Checks that every quoted include of the tree points the allowed way and is written in the one form.

A folder may include its own headers and those of the folders below it in LAYERS (a lower
number); folders on one layer do not include each other. A project header is named by its path
from the area root: "Platform/...", "Controls/...", and under Units/ "Foundation/...", "Kernel/..."
(never "Units/Foundation/..."). Tests, benchmarks and tools stand for the areas they exercise
(CONSUMERS) and may also include their own local headers. Exit code 1 lists every offending line
with the way to fix it.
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

# Folders outside the production code -> (the areas whose includes they may make, the folders their
# local headers are found in, besides their own). The tests of one area link only its library, and the
# shared fakes serve the non-visual test binaries.
CONSUMERS = [
    ("tests/Platform", ["Platform"], ["tests", "tests/fakes"]),
    ("tests/Foundation", ["Units/Foundation/Project", "Units/Foundation/Settings"], ["tests", "tests/fakes"]),
    ("tests/Documents", ["Units/Documents"], ["tests", "tests/fakes"]),
    ("tests/Store", ["Units/Store"], ["tests", "tests/fakes"]),
    ("tests/Online", ["Units/GoogleApi"], ["tests", "tests/fakes"]),
    ("tests/Crm", ["Units/Crm"], ["tests", "tests/fakes"]),
    ("tests/Bitrix24", ["Units/Bitrix24"], ["tests", "tests/fakes", "tests/Online"]),
    ("tests/AmoCrm", ["Units/AmoCrm"], ["tests", "tests/fakes", "tests/Online"]),
    ("tests/Kernel", ["Units/Kernel"], ["tests", "tests/fakes"]),
    ("tests/UI", ["Forms"], ["tests", "tests/fakes"]),
    ("tests/Frames", ["Frames"], ["tests", "tests/fakes"]),
    ("tests/Forms", ["Forms"], ["tests", "tests/fakes"]),
    ("tests/fakes", ["Units/AmoCrm", "Units/Bitrix24"], ["tests"]),
    ("tests", ["Platform"], ["tests/fakes"]),
    ("bench", ["Forms"], ["tests/fakes"]),
    ("tools/fuzz", ["Units/Kernel", "Units/GoogleApi"], ["tests", "tests/Platform", "tests/fakes"]),
]
# Private headers of an area (a folder or a file) -> the folders outside the area that may include
# them: the area's own tests. The rest of the tree reads the area through its public headers.
PRIVATE = [
    ("Units/Kernel/Engine", ["tests/Kernel"]),
    ("Units/Kernel/KernelFin.Steps.h", ["tests/Kernel"]),
]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def longest(prefixes, rel):
    best = None
    for entry in prefixes:
        prefix = entry[0]
        if rel == prefix or rel.startswith(prefix + "/"):
            if best is None or len(prefix) > len(best[0]):
                best = entry
    return best


def folder_of(rel):
    return longest(LAYERS, rel)


def layer_of(prefix):
    return dict(LAYERS)[prefix]


def may_include(own, theirs):
    """Whether code standing for area `own` may include a header of area `theirs`."""
    return own == theirs or layer_of(theirs) < layer_of(own)


def resolve(src, include, local_dirs):
    """(repository path, form problem or None); the path is None for a header that is not the tree's."""
    if os.path.isfile(os.path.join(ROOT, "Units", include)) and folder_of("Units/" + include):
        return "Units/" + include, None
    if os.path.isfile(os.path.join(ROOT, include)) and folder_of(include):
        if include.startswith("Units/"):
            return include, 'write it as "%s", from the area root' % include[len("Units/"):]
        return include, None
    for d in [os.path.dirname(src)] + local_dirs:
        candidate = os.path.normpath(os.path.join(d, include)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(ROOT, candidate)):
            if folder_of(candidate):
                right = candidate[len("Units/"):] if candidate.startswith("Units/") else candidate
                return candidate, 'write it as "%s", from the area root' % right
            return candidate, None
    return None, None


def check_file(src, stands_for, local_dirs, problems, label=None):
    with open(os.path.join(ROOT, src), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            include = m.group(1)
            target, form = resolve(src, include, local_dirs)
            where = "%s:%d: \"%s\"" % (src, number, include)
            if target is None:
                problems.append("%s is not a header of the tree; name it by its path from the area root" % where)
                continue
            if form:
                problems.append("%s: %s" % (where, form))
            private = longest(PRIVATE, target)
            if private and folder_of(src) != folder_of(target) and not longest([(d,) for d in private[1]], src):
                problems.append("%s: %s is private to %s; include the area's public header instead"
                                % (where, target, folder_of(target)[0]))
            theirs = folder_of(target)
            if theirs is None:
                # A local header of the tests or tools; production code has none.
                if stands_for is None:
                    problems.append("%s: production code may not include %s" % (where, target))
                continue
            owners = stands_for or [folder_of(src)[0]]
            if not any(may_include(own, theirs[0]) for own in owners):
                problems.append("%s: %s may not include %s (it is not below it in the dependency direction); "
                                "move the code or the header so that it points down"
                                % (where, label or owners[0], theirs[0]))


def sources(top):
    for dirpath, dirs, files in os.walk(os.path.join(ROOT, top)):
        dirs[:] = [d for d in dirs if not d.startswith("build") and d not in ("out", "__pycache__")]
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(dirpath, name), ROOT).replace(os.sep, "/")


def main(argv):
    roots = argv or [p for p, _ in LAYERS] + ["tests", "bench", "tools"]
    problems = []
    seen = set()
    for top in roots:
        for src in sources(top):
            if src in seen:
                continue
            seen.add(src)
            consumer = longest(CONSUMERS, src)
            if consumer:
                # A test binary's own folder is on its include path too.
                check_file(src, consumer[1], [consumer[0]] + consumer[2], problems,
                           "%s (as %s)" % (consumer[0], " / ".join(consumer[1])))
            elif folder_of(src):
                check_file(src, None, [], problems)
            elif not src.startswith("Units/"):
                problems.append("%s: a source outside the known areas; add its folder to LAYERS or CONSUMERS in %s"
                                % (src, os.path.relpath(__file__, ROOT)))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
