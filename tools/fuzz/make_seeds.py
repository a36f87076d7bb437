#!/usr/bin/python3
"""Seed corpora for the workbook fuzzers, made from the test fixtures."""

import os
import re
import sys
import zipfile

fixtures, out = sys.argv[1], sys.argv[2]
corpora = {name: os.path.join(out, "corpus_" + name) for name in ("xlsx", "xls", "html")}
for path in corpora.values():
    os.makedirs(path, exist_ok=True)


def put(kind, name, data):
    with open(os.path.join(corpora[kind], name), "wb") as f:
        f.write(data)


for name in sorted(os.listdir(fixtures)):
    data = open(os.path.join(fixtures, name), "rb").read()
    if data.startswith(b"PK\x03\x04"):
        if "bomb" not in name:  # each run of it would inflate to the guard
            put("xlsx", "raw_" + name, b"\x00" + data)
        if name.startswith("corrupt"):
            continue
        with zipfile.ZipFile(os.path.join(fixtures, name)) as z:
            names = z.namelist()
            workbook = z.read("xl/workbook.xml").decode()
            date1904 = ' date1904="1"' if 'date1904="1"' in workbook else ""
            wb = ('<workbook xmlns:r="r"><workbookPr%s/><bookViews><workbookView activeTab="0"/></bookViews>'
                  '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % date1904)
            sheets = sorted(n for n in names if re.match(r"xl/worksheets/sheet[0-9]+\.xml$", n))
            for sheet in sheets:
                parts = [wb, z.read(sheet).decode()]
                parts.append(z.read("xl/sharedStrings.xml").decode() if "xl/sharedStrings.xml" in names else "")
                parts.append(z.read("xl/styles.xml").decode() if "xl/styles.xml" in names else "")
                rels = sheet.replace("worksheets/", "worksheets/_rels/") + ".rels"
                parts.append(z.read(rels).decode() if rels in names else "")
                parts.append(z.read("xl/tables/table1.xml").decode() if "xl/tables/table1.xml" in names else "")
                put("xlsx", "parts_%s_%s" % (name, os.path.basename(sheet)),
                    b"\x01" + "\n@@\n".join(parts).encode())
    elif data.startswith(bytes.fromhex("D0CF11E0A1B11AE1")):
        put("xls", name, data)
    elif b"<table" in data.lower() or b"<html" in data.lower():
        put("html", name, data)
