#!/usr/bin/python3
"""Checks the house rules that a line of code shows: no parameter with a doubled prefix, no message
shown by a document reader or a platform service, no preferences key read or written outside the
settings module. Exit code 1 lists every offending line with the way to fix it.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCTION = ["Platform", "Units", "Controls", "Frames", "Forms", "App"]
EVERYWHERE = PRODUCTION + ["tests", "bench", "tools"]

# A parameter named with the prefix twice ("AASystemName"); "AAA" (a column name) is no name.
DOUBLED_PREFIX = re.compile(r"\bAA[A-Z][a-z0-9_]\w*")

# The readers and the platform services give their reason (raise it, or keep it as the document's
# LoadError); the kernel or the forms show it.
QUIET = ["Units/Documents", "Platform"]
SHOWS_MESSAGE = re.compile(
    r"(\.|->)\s*(ShowMessage|Ask|ShowErrorForm)\s*\("
    r"|\bShow(Error|Warning)Message\s*\("
    r"|\bExceptionHandlerError\s*\("
    r"|\bQMessageBox\b|\bMessageDlg\s*\(|\bMessageBox\s*\(")

# The preferences store's calls by section and key name belong to the settings module, which
# keeps every key in the key table of its section.
SETTINGS_MODULE = ["Units/Foundation/Settings", "Platform/Preferences"]
KEY_CALL = re.compile(
    r"(\.|->)\s*(ReadString|ReadInteger|ReadBool|ReadFloat|ReadDateTime|WriteString|WriteInteger|WriteBool"
    r"|WriteFloat|WriteDateTime|ReadSection|ReadSectionValues|ReadSubSections|EraseSection|DeleteKey"
    r"|SectionExists|ValueExists)\s*\(")
# Files whose key calls wait for their key tables: "path count" a line. An entry that no longer
# matches fails too, so that the list only shrinks.
PENDING = os.path.join(ROOT, "tools", "settings-key-calls-pending.txt")


def under(rel, prefixes):
    return any(rel == p or rel.startswith(p + "/") for p in prefixes)


def sources(tops):
    for top in tops:
        for dirpath, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("build") and d not in ("out", "__pycache__"))
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), ROOT).replace(os.sep, "/")


def code_lines(rel):
    """(number, line) of the file with comments and string literals blanked."""
    with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r'R"([^(\s]*)\((.|\n)*?\)\1"', lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
    text = re.sub(r'"(\\.|[^"\\\n])*"|//[^\n]*|/\*(.|\n)*?\*/|\'(\\.|[^\'\\\n])*\'',
                  lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
    return enumerate(text.split("\n"), 1)


def read_pending():
    pending = {}
    if os.path.isfile(PENDING):
        with open(PENDING, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    path, count = line.rsplit(None, 1)
                    pending[path] = int(count)
    return pending


def main():
    problems = []
    key_calls = {}
    for rel in sources(EVERYWHERE):
        production = under(rel, PRODUCTION)
        for number, line in code_lines(rel):
            for m in DOUBLED_PREFIX.finditer(line):
                problems.append("%s:%d: parameter %s has its prefix twice; rename it to %s"
                                % (rel, number, m.group(0), m.group(0)[1:]))
            if under(rel, QUIET) and SHOWS_MESSAGE.search(line):
                problems.append("%s:%d: a document reader or platform service shows a message itself; raise the "
                                "reason (or keep it as the document's LoadError) and let the caller in the kernel "
                                "or the forms show it" % (rel, number))
            if production and not under(rel, SETTINGS_MODULE) and KEY_CALL.search(line):
                key_calls.setdefault(rel, []).append(number)
    pending = read_pending()
    for rel, numbers in sorted(key_calls.items()):
        if pending.get(rel) == len(numbers):
            continue
        for number in numbers:
            problems.append("%s:%d: a preferences key read or written outside the settings module; add the key to "
                            "the key table of its section in Units/Foundation/Settings and go through it"
                            % (rel, number))
    for rel, count in sorted(pending.items()):
        if rel not in key_calls:
            problems.append("%s:1: no longer makes preferences key calls; remove it from %s"
                            % (rel, os.path.relpath(PENDING, ROOT)))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
