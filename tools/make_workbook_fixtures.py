#!/usr/bin/python3
"""Writes the workbook reader's fixtures into tests/fixtures/workbooks/.

Run with Debian's own interpreter (python3-openpyxl and python3-xlwt):
    /usr/bin/python3 tools/make_workbook_fixtures.py

openpyxl writes inline strings and no cached formula values, so the .xlsx files are
post-processed here (shared strings, rich text, cached results). xlwt writes BIFF8
without cached formula results; the records it cannot write are crafted below, and a
small compound-file writer wraps them.
"""

import datetime
import io
import os
import random
import re
import struct
import sys
import zipfile

import openpyxl
import xlwt
from openpyxl.utils.datetime import CALENDAR_MAC_1904
from openpyxl.worksheet.table import Table

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "workbooks")


def out(name):
    return os.path.join(OUT, name)


# ------------------------------------------------------------------ xlsx helpers

def rewrite_zip(path, change):
    """change(name, bytes) -> bytes or None (drop); may add parts via the returned extra dict."""
    with zipfile.ZipFile(path) as z:
        parts = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    extra = {}
    result = []
    for name, data in parts:
        data = change(name, data, extra)
        if data is not None:
            result.append((name, data))
    result.extend(extra.items())
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in result:
            z.writestr(fixed_info(name), data)


def fixed_info(name):
    # A fixed time stamp keeps the fixtures the same from run to run.
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


INLINE = re.compile(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?) t="inlineStr"><is><t>(.*?)</t></is></c>')


def post_process_xlsx(path, keep_inline=(), rich=None, cached=None, active_tab=None):
    """Inline strings become shared strings (except keep_inline cells); rich maps a cell
    to the <si> body to use; cached maps a cell to (type, value) for its formula."""
    rich = rich or {}
    cached = cached or {}
    strings = []

    def shared(m):
        ref, style, text = m.group(1), m.group(2), m.group(3)
        if ref in keep_inline:
            return m.group(0)
        strings.append(rich.get(ref, "<t>%s</t>" % text))
        return '<c r="%s"%s t="s"><v>%d</v></c>' % (ref, style, len(strings) - 1)

    def formula(m):
        ref, style, body = m.group(1), m.group(2), m.group(3)
        if ref not in cached:
            return m.group(0)
        kind, value = cached[ref]
        t = "" if kind == "n" else ' t="%s"' % kind
        return '<c r="%s"%s%s><f>%s</f><v>%s</v></c>' % (ref, style, t, body, value)

    def change(name, data, extra):
        text = data.decode("utf-8")
        if name.startswith("xl/worksheets/sheet"):
            text = INLINE.sub(shared, text)
            text = re.sub(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?)><f>(.*?)</f><v\s*/?>(?:</v>)?</c>',
                          formula, text)
        elif name == "docProps/core.xml":
            text = re.sub(r"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]+Z", "2024-01-01T00:00:00Z", text)
        elif name == "xl/workbook.xml" and active_tab is not None:
            text = re.sub(r' activeTab="[0-9]+"', "", text)
            text = text.replace("<workbookView ", '<workbookView activeTab="%d" ' % active_tab, 1)
        return text.encode("utf-8")

    rewrite_zip(path, change)
    if not strings:
        return

    def add_sst(name, data, extra):
        text = data.decode("utf-8")
        if name == "xl/_rels/workbook.xml.rels":
            text = text.replace("</Relationships>",
                                '<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                                'relationships/sharedStrings" Target="sharedStrings.xml" Id="rIdSst"/>'
                                "</Relationships>")
        elif name == "[Content_Types].xml":
            text = text.replace("</Types>",
                                '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                                'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
            extra["xl/sharedStrings.xml"] = (
                '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" '
                'uniqueCount="%d">%s</sst>' % (len(strings), len(strings),
                                               "".join("<si>%s</si>" % s for s in strings))).encode("utf-8")
        return text.encode("utf-8")

    rewrite_zip(path, add_sst)


def make_single_header_xlsx():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Name", "Region", "Amount", "Date", "Moment", "Flag", "Calc", "Note"])
    rows = [
        ("Ann", "North", 1200.5, datetime.date(2024, 1, 15), datetime.datetime(2024, 1, 15, 9, 30), True),
        ("Bob", "South", 830, datetime.date(2024, 2, 29), datetime.datetime(2024, 2, 29, 0, 0), False),
        ("Cid", "East", -15.25, datetime.date(1900, 1, 1), datetime.datetime(1900, 3, 1, 12, 0), True),
        ("Dee", "West", 0.1, datetime.date(2023, 12, 31), datetime.datetime(2023, 12, 31, 23, 59, 59), False),
        ("Eve", "North", 1e20, datetime.date(2024, 6, 1), datetime.datetime(2024, 6, 1, 6, 0), True),
    ]
    for i, (name, region, amount, day, moment, flag) in enumerate(rows, start=2):
        ws.cell(i, 1, name)
        ws.cell(i, 2, region)
        ws.cell(i, 3, amount)
        ws.cell(i, 4, day).number_format = "mm-dd-yy"          # built-in 14
        ws.cell(i, 5, moment).number_format = "dd.mm.yyyy hh:mm"  # custom
        ws.cell(i, 6, flag)
        ws.cell(i, 7, "=C%d*2" % i)
    ws["H2"] = "#N/A"
    ws["H3"] = "plain"
    path = out("single_header.xlsx")
    wb.save(path)
    post_process_xlsx(
        path, keep_inline=("A6",),
        rich={"B1": '<r><rPr><b/></rPr><t>Reg</t></r><r><t xml:space="preserve">ion</t></r>'
                    '<rPh sb="0" eb="3"><t>PHONETIC</t></rPh>',
              "H3": "<t>a_x0026_b</t>"},
        cached={"G2": ("n", "2401"), "G3": ("str", "text result"), "G4": ("b", "1"),
                "G5": ("e", "#DIV/0!")})


def make_multi_header_xlsx():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Report"
    ws["A1"] = "Sales report 2024"
    ws["A3"] = "Region"
    ws["B3"] = "Manager"
    ws["C3"] = "Q1"
    ws["E3"] = "Q2"
    for col, text in zip("CDEF", ["Plan", "Fact", "Plan", "Fact"]):
        ws[col + "4"] = text
    ws.merge_cells("A3:A4")
    ws.merge_cells("B3:B4")
    ws.merge_cells("C3:D3")
    ws.merge_cells("E3:F3")
    data = [("North", "Ann", 10, 11, 12, 13), (None, "Bob", 20, 21, 22, 23), (None, "Cid", 30, 31, 32, 33),
            ("South", "Dee", 40, 41, 42, 43), (None, "Eve", 50, 51, 52, 53), (None, "Fay", 60, 61, 62, 63)]
    for r, row in enumerate(data, start=5):
        for c, value in enumerate(row, start=1):
            if value is not None:
                ws.cell(r, c, value)
    ws.merge_cells("A5:A7")
    ws.merge_cells("A8:A10")
    ws["A11"] = "Total:"
    for col in "CDEF":
        ws[col + "11"] = "=SUM(%s5:%s10)" % (col, col)
    path = out("multi_header.xlsx")
    wb.save(path)
    post_process_xlsx(path, cached={"C11": ("n", "210"), "D11": ("n", "216"), "E11": ("n", "222"),
                                    "F11": ("n", "228")})


def make_margins_1904_xlsx():
    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Mac"
    ws["C4"] = "Day"
    ws["D4"] = "Hours"
    ws["E4"] = "Share"
    for i, (day, hours, share) in enumerate([(datetime.date(1904, 1, 1), 1.5, 0.25),
                                             (datetime.date(2024, 5, 17), 30.25, 0.5),
                                             (datetime.date(2000, 2, 29), 0.75, 1)], start=5):
        ws.cell(i, 3, day).number_format = "dd/mm/yyyy"
        ws.cell(i, 4, hours).number_format = "[h]:mm"
        ws.cell(i, 5, share).number_format = "0.00%"
    path = out("margins_1904.xlsx")
    wb.save(path)
    post_process_xlsx(path)


def make_active_sheet_xlsx():
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "First"
    first.append(["Key", "Value"])
    first.append(["a", 1])
    first.append(["b", 2])
    first.auto_filter.ref = "A1:B3"
    hidden = wb.create_sheet("Hidden")
    hidden.sheet_state = "hidden"
    hidden["A1"] = "secret"
    third = wb.create_sheet("Third")
    third.append(["Id", "Name", "Sum"])
    for i in range(1, 4):
        third.append([i, "n%d" % i, i * 10])
    third.add_table(Table(displayName="Sales", ref="A1:C4"))
    path = out("active_sheet.xlsx")
    wb.save(path)
    post_process_xlsx(path, active_tab=2)


# ------------------------------------------------------------------ sheets for the Excel document's detection

def make_title_rows_xlsx():
    """A title, an empty row, then a single header row; texts with blanks around them."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Export"
    ws["A1"] = "Quarterly export"
    ws.append([])
    ws.append(["Date", "Client", "Sum"])
    for day, client, amount in [(datetime.date(2024, 3, 1), "Acme", 100),
                                (datetime.date(2024, 3, 2), " Beta ", 250.75),
                                ("  n/a ", "Gamma", 0)]:
        ws.append([day, client, amount])
    for r in range(4, 7):
        ws.cell(r, 1).number_format = "yyyy-mm-dd"
    path = out("title_rows.xlsx")
    wb.save(path)
    post_process_xlsx(path)


def make_totals_xlsx():
    """Total rows at the bottom in several spellings, a row with content only in the last
    column and a formatted but empty last row."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Totals"
    for row in [("Item", "Amount", "Note"), ("Ann", 10, "x"), ("Bob", 20, "y"), ("Итого всего", 5, "z"),
                ("Total", 35, None), ("TOTAL :", 35, None), ("Итого (всего):", 35, None),
                (None, None, "checked")]:
        ws.append(row)
    ws.cell(9, 1).number_format = "0.00"
    path = out("totals.xlsx")
    wb.save(path)
    post_process_xlsx(path)


def make_merged_groups_xlsx():
    """A first-column cell merged over four rows whose second row is merged empties only."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Groups"
    ws.append(["Region", "Manager", "Amount"])
    ws["A2"] = "North"
    ws["B2"] = "Ann"
    ws["C2"] = 10
    ws.merge_cells("A2:A5")
    ws.merge_cells("B2:B3")
    ws.merge_cells("C2:C3")
    for r, (name, amount) in enumerate([("Bob", 20), ("Cid", 30), ("Dee", 40)], start=4):
        ws.cell(r, 2, name)
        ws.cell(r, 3, amount)
    ws.append(["South", "Eve", 50])
    path = out("merged_groups.xlsx")
    wb.save(path)
    post_process_xlsx(path)


def make_sparse_margins_xlsx():
    """30 rows: a stray cell left of the table and one right of it, each below the
    threshold of row count div 25 values."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sparse"
    ws["B1"], ws["C1"], ws["D1"] = "Key", "Value", "Extra"
    for r in range(2, 31):
        ws.cell(r, 2, "k%d" % r)
        ws.cell(r, 3, r)
        ws.cell(r, 4, r * 2)
    ws["A5"] = "stray"
    ws["E12"] = "note"
    path = out("sparse_margins.xlsx")
    wb.save(path)
    post_process_xlsx(path)


def make_bad_date_xlsx():
    """A number past the last day any date system shows, in a date column."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Dates"
    ws.append(["Day", "Value"])
    ws.append([datetime.date(2024, 1, 1), 1])
    ws.append([3000000, 2])
    for r in (2, 3):
        ws.cell(r, 1).number_format = "dd/mm/yyyy"
    path = out("bad_date.xlsx")
    wb.save(path)
    post_process_xlsx(path)


def make_date_columns_xlsx():
    """101 data rows of the same serial numbers in four columns. Only the first 99 output
    rows decide which columns hold dates: Day is formatted in its first two rows, Edge
    in output row 99, Late in output row 100 only. A total row whose first filled cell
    is in the second column ends the sheet."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Days"
    ws.append(["Day", "Copy", "Edge", "Late"])
    for r in range(2, 103):
        for c in range(1, 5):
            ws.cell(r, c, 45300 + r)
    for r in (2, 3):
        ws.cell(r, 1).number_format = "dd/mm/yyyy"
    ws.cell(100, 3).number_format = "dd/mm/yyyy"
    ws.cell(101, 4).number_format = "dd/mm/yyyy"
    ws.cell(103, 2, "Total:")
    path = out("date_columns.xlsx")
    wb.save(path)
    post_process_xlsx(path)


# ------------------------------------------------------------------ xls with xlwt

def make_xlwt_files():
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Data")
    other = wb.add_sheet("Other")
    iso = xlwt.easyxf(num_format_str="M/D/YY")            # built-in 14
    custom = xlwt.easyxf(num_format_str="DD.MM.YYYY HH:MM")
    for c, title in enumerate(["Name", "Count", "Price", "Day", "Moment", "Flag"]):
        ws.write(0, c, title)
    rows = [("Ann", 3, 1.25, datetime.date(2024, 1, 15), datetime.datetime(2024, 1, 15, 9, 30), True),
            ("Bob", 70000, -0.5, datetime.date(2024, 2, 29), datetime.datetime(2024, 2, 29, 18, 0), False),
            ("Cid", -4, 1234567.891, datetime.date(1999, 12, 31), datetime.datetime(2000, 1, 1, 0, 0), True)]
    for r, (name, count, price, day, moment, flag) in enumerate(rows, start=1):
        ws.write(r, 0, name)
        ws.write(r, 1, count)
        ws.write(r, 2, price)
        ws.write(r, 3, day, iso)
        ws.write(r, 4, moment, custom)
        ws.write(r, 5, flag)
    ws.write_merge(4, 4, 0, 2, "Merged across")
    other.write(0, 0, "Other sheet")
    wb.active_sheet = 1
    wb.save(out("single_header.xls"))

    wb = xlwt.Workbook()
    wb.dates_1904 = True
    ws = wb.add_sheet("Mac")
    ws.write(0, 0, "Day")
    fmt = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for r, day in enumerate([datetime.date(1904, 1, 2), datetime.date(2024, 5, 17)], start=1):
        ws.write(r, 0, day, fmt)
    wb.save(out("dates1904.xls"))


# ------------------------------------------------------------------ crafted BIFF and compound files

def rec(rtype, data=b""):
    return struct.pack("<HH", rtype, len(data)) + data


def xl_string(text, count_size=2):
    """XLUnicodeString / ShortXLUnicodeString."""
    count = struct.pack("<H" if count_size == 2 else "<B", len(text))
    if all(ord(ch) < 256 for ch in text):
        return count + b"\x00" + text.encode("latin-1")
    return count + b"\x01" + text.encode("utf-16-le")


def biff8_globals(sheets, sst_records, extra=b"", active=0, date1904=False):
    """sheets: list of (name, state, kind, substream bytes)."""
    def build(offsets):
        g = rec(0x0809, struct.pack("<HHHHII", 0x0600, 0x0005, 0x0DBB, 0x07CC, 0, 0x06))
        g += rec(0x0042, struct.pack("<H", 1200))
        g += rec(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, active, 0, 1, 600))
        g += rec(0x0022, struct.pack("<H", 1 if date1904 else 0))
        g += rec(0x041E, struct.pack("<H", 164) + xl_string("dd.mm.yyyy"))
        for ifmt in (0, 14, 164, 2):
            g += rec(0x00E0, struct.pack("<HH", 0, ifmt) + b"\x00" * 16)
        for (name, state, kind, _), offset in zip(sheets, offsets):
            g += rec(0x0085, struct.pack("<IBB", offset, state, kind) + xl_string(name, 1))
        g += extra
        g += sst_records
        g += rec(0x000A)
        return g
    size = len(build([0] * len(sheets)))
    offsets = []
    for _, _, _, sub in sheets:
        offsets.append(size)
        size += len(sub)
    return build(offsets) + b"".join(s[3] for s in sheets)


def cell(row, col, xf=0):
    return struct.pack("<HHH", row, col, xf)


def formula(row, col, result, xf=0):
    # The formula text itself is one integer token; only the cached result matters here.
    return rec(0x0006, cell(row, col, xf) + result + struct.pack("<HIH", 0, 0, 3) + b"\x1e\x01\x00")


def crafted_biff8():
    # Shared strings: the second one is split inside its characters; its rest arrives
    # uncompressed in a CONTINUE. The third has rich runs and phonetic data split across
    # the next CONTINUE, where no option byte is repeated.
    s0 = b"\x04\x00\x00Name"
    s1_head = struct.pack("<HB", 9, 0) + b"Split"
    s1_rest = b"\x01" + "Мир!".encode("utf-16-le")
    s2 = struct.pack("<HBHI", 4, 0x0C, 2, 6) + b"Rich"
    s2_runs = struct.pack("<HHHH", 0, 1, 2, 0)
    s2_ext = b"\x00" * 6
    s3 = struct.pack("<HB", 6, 0) + b"Amount"
    sst = rec(0x00FC, struct.pack("<II", 5, 5) + s0 + s1_head)
    sst += rec(0x003C, s1_rest + s2 + s2_runs[:4])
    sst += rec(0x003C, s2_runs[4:] + s2_ext + s3 + struct.pack("<HB", 3, 1) + "Юг.".encode("utf-16-le"))
    # Data: a header row, a vertical merge in column A, MULRK, MULBLANK, LABEL, BOOLERR,
    # and formulas with each kind of cached result.
    s = rec(0x0809, struct.pack("<HHHHII", 0x0600, 0x0010, 0x0DBB, 0x07CC, 0, 0x06))
    s += rec(0x0200, struct.pack("<IIHHH", 0, 6, 0, 5, 0))
    s += rec(0x00FD, cell(0, 0) + struct.pack("<I", 0))             # Name
    s += rec(0x00FD, cell(0, 1) + struct.pack("<I", 3))             # Amount
    s += rec(0x0204, cell(0, 2) + xl_string("Дата"))                # LABEL, uncompressed
    s += rec(0x00FD, cell(0, 3) + struct.pack("<I", 2))             # Rich
    s += rec(0x00FD, cell(0, 4) + struct.pack("<I", 1))             # SplitМир!
    s += rec(0x00FD, cell(1, 0) + struct.pack("<I", 4))             # Юг.
    # RK: 100 as an integer, 1.5 as a float, 12.34 as an integer / 100.
    rk_int = (100 << 2) | 2
    rk_float = struct.unpack("<Q", struct.pack("<d", 1.5))[0] >> 32
    rk_cent = (1234 << 2) | 3
    s += rec(0x00BD, struct.pack("<HH", 1, 1) + struct.pack("<HI", 3, rk_int) + struct.pack("<HI", 0, rk_float)
             + struct.pack("<H", 2))
    s += rec(0x027E, cell(1, 3) + struct.pack("<I", rk_cent))
    s += rec(0x0203, cell(2, 1, 1) + struct.pack("<d", 45306.0))   # 2024-01-15, built-in date format
    s += rec(0x0203, cell(2, 2, 2) + struct.pack("<d", 45306.75))  # custom dd.mm.yyyy
    s += rec(0x0205, cell(2, 3) + b"\x01\x00")                     # TRUE
    s += rec(0x0205, cell(2, 4) + b"\x07\x01")                     # #DIV/0!
    s += rec(0x00BE, struct.pack("<HH", 3, 1) + struct.pack("<HHH", 0, 0, 0) + struct.pack("<H", 3))
    s += formula(4, 1, struct.pack("<d", 42.5))
    s += formula(4, 2, b"\x00\x00\x00\x00\x00\x00\xff\xff")
    s += rec(0x0207, xl_string("from formula"))
    s += formula(4, 3, b"\x01\x00\x01\x00\x00\x00\xff\xff")
    s += formula(4, 4, b"\x02\x00\x2a\x00\x00\x00\xff\xff")
    s += formula(5, 1, b"\x03\x00\x00\x00\x00\x00\xff\xff")
    s += rec(0x00FD, cell(5, 2) + struct.pack("<I", 0))
    s += rec(0x00E5, struct.pack("<H", 1) + struct.pack("<HHHH", 1, 3, 0, 0))   # A2:A4
    s += rec(0x000A)
    name = (struct.pack("<HBBHHH", 0x0021, 0, 1, 11, 0, 1) + b"\x00" * 4 + b"\x00\x0d"
            + b"\x3b" + struct.pack("<HHHHH", 0, 0, 5, 0, 4))
    return biff8_globals([("Crafted", 0, 0, s)], sst, extra=rec(0x0018, name))


def biff5_cp1251():
    def build(offset):
        g = rec(0x0809, struct.pack("<HHHH", 0x0500, 0x0005, 0x0DBB, 0x07CC))
        g += rec(0x0042, struct.pack("<H", 1251))
        g += rec(0x00E0, struct.pack("<HH", 0, 0) + b"\x00" * 12)
        name = "Лист1".encode("cp1251")
        g += rec(0x0085, struct.pack("<IBBB", offset, 0, 0, len(name)) + name)
        g += rec(0x000A)
        return g
    text = "Привет".encode("cp1251")
    sub = rec(0x0809, struct.pack("<HHHH", 0x0500, 0x0010, 0x0DBB, 0x07CC))
    sub += rec(0x0204, cell(0, 0) + struct.pack("<H", len(text)) + text)
    sub += rec(0x0203, cell(0, 1) + struct.pack("<d", 7.5))
    sub += rec(0x000A)
    offset = len(build(0))
    return build(offset) + sub


def compound_file(streams):
    """A version 3 compound file (512-byte sectors). Streams under 4096 bytes go to the
    mini stream. Returns (bytes, {name: first regular sector or None})."""
    SECTOR, MINI = 512, 64
    ENDCHAIN, FREE, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    sectors = []
    fat = []

    def alloc(data):
        if not data:
            return ENDCHAIN
        data = data + b"\x00" * (-len(data) % SECTOR)
        first = len(sectors)
        count = len(data) // SECTOR
        for i in range(count):
            sectors.append(data[i * SECTOR:(i + 1) * SECTOR])
            fat.append(first + i + 1 if i + 1 < count else ENDCHAIN)
        return first

    mini = b""
    minifat = []
    entries = []
    starts = {}
    for name, data in streams:
        if len(data) < 4096:
            first = len(mini) // MINI
            count = (len(data) + MINI - 1) // MINI
            minifat.extend(first + i + 1 if i + 1 < count else ENDCHAIN for i in range(count))
            mini += data + b"\x00" * (-len(data) % MINI)
            entries.append((name, first, len(data)))
            starts[name] = None
        else:
            first = alloc(data)
            entries.append((name, first, len(data)))
            starts[name] = first
    mini_start = alloc(mini)
    minifat_bytes = b"".join(struct.pack("<I", v) for v in minifat)
    minifat_start = alloc(minifat_bytes) if minifat else ENDCHAIN

    def direntry(name, etype, start, size, child=NOSTREAM, right=NOSTREAM):
        encoded = (name + "\x00").encode("utf-16-le")
        return (encoded.ljust(64, b"\x00") + struct.pack("<HBB", len(encoded), etype, 1)
                + struct.pack("<III", NOSTREAM, right, child) + b"\x00" * 16 + b"\x00" * 4 + b"\x00" * 16
                + struct.pack("<III", start, size, 0))

    directory = direntry("Root Entry", 5, mini_start, len(mini), child=1 if entries else NOSTREAM)
    for i, (name, first, size) in enumerate(entries):
        directory += direntry(name, 2, first, size, right=i + 2 if i + 1 < len(entries) else NOSTREAM)
    directory += b"\x00" * (-len(directory) % SECTOR)
    dir_start = alloc(directory)
    fat_count = 1
    while (len(sectors) + fat_count) > fat_count * (SECTOR // 4):
        fat_count += 1
    fat_first = len(sectors)
    for _ in range(fat_count):
        sectors.append(b"")
        fat.append(FATSECT)
    fat += [FREE] * (fat_count * SECTOR // 4 - len(fat))
    fat_bytes = b"".join(struct.pack("<I", v) for v in fat)
    for i in range(fat_count):
        sectors[fat_first + i] = fat_bytes[i * SECTOR:(i + 1) * SECTOR]
    difat = [fat_first + i for i in range(fat_count)] + [FREE] * (109 - fat_count)
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\x00" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\x00" * 6
              + struct.pack("<IIIIIIIII", 0, fat_count, dir_start, 0, 4096, minifat_start, len(minifat),
                            ENDCHAIN, 0)
              + b"".join(struct.pack("<I", v) for v in difat))
    assert len(header) == 512
    return header + b"".join(sectors), starts


def make_crafted_xls():
    data, _ = compound_file([("Workbook", crafted_biff8())])
    open(out("crafted.xls"), "wb").write(data)
    data, _ = compound_file([("Book", biff5_cp1251())])
    open(out("biff5_cp1251.xls"), "wb").write(data)
    # A workbook stream whose FAT chain runs from its second sector back to its first.
    stream = crafted_biff8()
    stream += b"\x00" * (5000 - len(stream))
    data, starts = compound_file([("Workbook", stream)])
    first = starts["Workbook"]
    fat_sector = struct.unpack_from("<I", data, 0x4C)[0]
    fat_offset = 512 + fat_sector * 512
    second = struct.unpack_from("<I", data, fat_offset + 4 * first)[0]
    patched = bytearray(data)
    struct.pack_into("<I", patched, fat_offset + 4 * second, first)
    open(out("corrupt_sector_loop.xls"), "wb").write(bytes(patched))


# ------------------------------------------------------------------ corrupt files and HTML

def make_corrupt_files():
    whole = open(out("single_header.xlsx"), "rb").read()
    open(out("corrupt_truncated.xlsx"), "wb").write(whole[:len(whole) // 2])
    whole = open(out("single_header.xls"), "rb").read()
    open(out("corrupt_truncated.xls"), "wb").write(whole[:len(whole) // 2])
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(fixed_info("readme.txt"), "no workbook in here")
    open(out("corrupt_no_workbook.xlsx"), "wb").write(buffer.getvalue())
    rnd = random.Random(7)
    open(out("corrupt_garbage.xlsx"), "wb").write(bytes(rnd.randrange(256) for _ in range(3000)))
    # A real package whose sheet inflates to 64 MB of blanks.
    buffer = io.BytesIO()
    with zipfile.ZipFile(open(out("single_header.xlsx"), "rb")) as src, \
            zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == "xl/worksheets/sheet1.xml":
                data = data.replace(b"<sheetData>", b"<sheetData>" + b" " * (64 * 1024 * 1024))
            z.writestr(fixed_info(info.filename), data)
    open(out("corrupt_zip_bomb.xlsx"), "wb").write(buffer.getvalue())


def make_html_files():
    page = """<html><head>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">
<title>Выгрузка</title></head><body>
<table><tr><td>ignored</td></tr></table>
<p>Отчёт</p>
<table border="1">
<tr><th>Менеджер</th><th>Сумма</th><th>Город</th></tr>
<tr><td>Иванов</td><td>1200,50</td><td>Москва</td></tr>
<tr><td></td><td></td><td></td></tr>
<tr><td colspan="2">short row</td></tr>
<TR><TD>Петров</TD><TD><b>830</b></TD><TD>Тверь &amp; область</TD></TR>
</table></body></html>
"""
    open(out("html_cp1251.xls"), "wb").write(page.encode("cp1251"))
    page = """<!DOCTYPE html><html><head>
<meta http-equiv='Content-Type' content='text/html; charset=utf-8'/></head><body>
<table><tr><td>Name</td><td>Value</td></tr>
<tr><td>Ärger</td><td>1</td></tr>
<tr><td>日本</td><td>2</td></tr></table></body></html>
"""
    open(out("html_utf8.xlsx"), "wb").write(b"\xef\xbb\xbf" + page.encode("utf-8"))
    page = "<html><body><table><tr><td>a</td></tr></table></body></html>\n"
    open(out("html_no_declaration.xls"), "wb").write(page.encode("ascii"))


def make_three_sheets_xlsx():
    """Three sheets whose headers lie on different rows: the workbook dialog finds each
    sheet's header again when the user switches to it. A long text tests the callout."""
    wb = openpyxl.Workbook()
    plain = wb.active
    plain.title = "Plain"
    plain.append(["Date", "Client", "Sum"])
    for i in range(1, 9):
        plain.append(["2024-05-%02d" % i, ["Acme", "Beta", "Gamma"][i % 3], i * 10])
    titled = wb.create_sheet("Titled")
    titled["A1"] = "Export of May"
    titled.append([])
    titled.append(["Manager", "Region", "Amount", "Note"])
    for i in range(1, 13):
        titled.append(["Ann" if i % 2 else "Bob", ["North", "South"][i % 2], i * 7,
                       "A note long enough to be wider than its cell in the grid" if i == 1 else "short"])
    deep = wb.create_sheet("Deep")
    for r in range(1, 5):
        deep.cell(r, 1, "Report line %d" % r)
    deep.append(["Id", "Stage", "Value"])
    for i in range(1, 6):
        deep.append(["n%d" % i, "Won" if i % 2 else "Lost", i])
    path = out("three_sheets.xlsx")
    wb.save(path)
    post_process_xlsx(path)


def main():
    os.makedirs(OUT, exist_ok=True)
    make_single_header_xlsx()
    make_multi_header_xlsx()
    make_margins_1904_xlsx()
    make_active_sheet_xlsx()
    make_title_rows_xlsx()
    make_totals_xlsx()
    make_merged_groups_xlsx()
    make_sparse_margins_xlsx()
    make_bad_date_xlsx()
    make_date_columns_xlsx()
    make_three_sheets_xlsx()
    make_xlwt_files()
    make_crafted_xls()
    make_corrupt_files()
    make_html_files()
    return 0


if __name__ == "__main__":
    sys.exit(main())
