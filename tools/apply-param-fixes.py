#!/usr/bin/env python3
"""Keeps the parameter renames that clang-tidy exported for the given path prefixes.

Usage: apply-param-fixes.py FIXES_DIR OUT_DIR PREFIX... [--skip PREFIX...]
Then: clang-apply-replacements OUT_DIR
A developer tool, not part of the build: it needs python3-yaml and clang-tidy.
"""
import glob
import os
import re
import sys

import yaml

args = sys.argv[1:]
src, out = args[0], args[1]
rest = args[2:]
skip = []
if '--skip' in rest:
    i = rest.index('--skip')
    rest, skip = rest[:i], rest[i + 1:]
keep = lambda p: any(p.startswith(k) for k in rest) and not any(p.startswith(s) for s in skip)
os.makedirs(out, exist_ok=True)
seen = set()
n = 0
for f in sorted(glob.glob(os.path.join(src, '*.yaml'))):
    d = yaml.safe_load(open(f))
    if not d:
        continue
    diags = []
    for diag in d.get('Diagnostics', []):
        msg = diag['DiagnosticMessage']
        m = re.search(r"parameter '([^']+)'", msg['Message'])
        # Short names of small lambdas and helpers read better as they are.
        if m and (len(m.group(1)) <= 2 or m.group(1) in ('argc', 'argv')):
            continue
        reps = [r for r in msg.get('Replacements', []) if keep(r['FilePath'])
                and (r['FilePath'], r['Offset'], r['Length']) not in seen]
        for r in reps:
            seen.add((r['FilePath'], r['Offset'], r['Length']))
        if reps:
            msg['Replacements'] = reps
            diags.append(diag)
            n += len(reps)
    if diags:
        d['Diagnostics'] = diags
        yaml.safe_dump(d, open(os.path.join(out, os.path.basename(f)), 'w'))
print(n, 'replacements')
