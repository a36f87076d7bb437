#!/usr/bin/python3
"""Seed corpora for the fuzzers, made from the test fixtures (and a few hand-written inputs)."""

import os
import re
import sys
import zipfile

root, out = sys.argv[1], sys.argv[2]
fixtures = os.path.join(root, "workbooks")
corpora = {name: os.path.join(out, "corpus_" + name)
           for name in ("xlsx", "xls", "html", "csv", "qrd", "json", "connect", "redirect", "rest", "text")}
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


def files(folder, suffix=""):
    for base, _, names in sorted(os.walk(os.path.join(root, folder))):
        for name in sorted(names):
            if name.endswith(suffix):
                yield name, open(os.path.join(base, name), "rb").read()


for name, data in files("csv"):
    put("csv", name, data)
for i, data in enumerate([b'a;b;c\r\n1;"x\r\ny";3\r\n', b'a,b\n"1,5",2\n"say ""hi""",3\n', b'a\tb\r1\t2\r',
                          b'\xff\xfea\x00;\x00b\x00\r\x00\n\x001\x00;\x002\x00\r\x00\n\x00']):
    put("csv", "hand%d.csv" % i, data)

for name, data in files("qrd"):
    put("qrd", name, data)

pages = list(files("amocrm", ".json"))
for i, (name, data) in enumerate(pages):
    put("json", "%02d-%s" % (i, name), data)
    put("rest", "%02d-%s" % (i, name), b"\x01" + data)
for i, data in enumerate([b'[1, -0, 1.50, 1e5, -9223372036854775808, 18446744073709551616, 1e400]',
                          b'{"a": "it\'s \\"q\\"", "b": true, "c": null, "d": [{"name": "x&y"}], "e": "\\u0000"}',
                          b'{"t": 1700000000, "s": "2024-01-02 03:04:05"}']):
    put("json", "hand%d.json" % i, data)

sheets = [b'{"properties": {"title": "Book"}, "sheets": [{"properties": {"sheetId": 0, "title": "S", "index": 0, '
          b'"sheetType": "GRID", "gridProperties": {"rowCount": 100, "columnCount": 26}}}]}',
          b'{"range": "S!A1:C3", "majorDimension": "ROWS", "values": [["a", "b"], ["1", "2", "3"], []]}',
          b'{"error": {"code": 403, "message": "denied", "status": "PERMISSION_DENIED"}}']
for i, data in enumerate(sheets):
    put("rest", "sheets%d" % i, b"\x01" + data)
    put("rest", "sheets%d-error" % i, b"\x00" + data)

connect = [b"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=c:\\a.accdb;Jet OLEDB:Database Password=p;",
           b'Driver={SQL Server};Server=s;UID=u;PWD={p}}w};Extended Properties="DSN=d;UID=u;PWD=""x"""',
           b"Srvr=host;Ref='base';Usr=u;Pwd='a''b';ApiKey=k;client_secret=c;refresh token=r",
           b"a=b=c;password=;x={y=z;Password=q}"]
for i, data in enumerate(connect):
    put("connect", "c%d" % i, data)

redirect = [b"GET /?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            b"GET /cb%2Fx?state=s%20t&code=%E2%82%AC+1 HTTP/1.1\r\n\r\n",
            b"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n",
            b"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"]
for i, data in enumerate(redirect):
    put("redirect", "r%d" % i, data)

import struct
for i, (pick, value, text) in enumerate([(0, 1234.5678, "0.00"), (1, -1e300, "#,##0.00;(#,##0)"),
                                         (2, 45000.75, "dd/mm/yyyy hh:nn:ss"), (0x83, 0.5, "31.12.2023 23:59"),
                                         (3, float("nan"), "yyyy-mm-dd"), (1, 1e-7, "12:30 PM")]):
    put("text", "t%d" % i, struct.pack("<Bd", pick, value) + bytes([i * 7 % 48, i * 5 % 48]) + text.encode())
