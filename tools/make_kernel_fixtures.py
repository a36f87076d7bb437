#!/usr/bin/python3
"""Writes the kernel's load fixtures into tests/fixtures/kernel/: one sales table as a
';' CSV file (decimal commas, dates "dd.mm.yyyy") and as a workbook (numbers and
dates as cell values). The tests compute their expected figures from the CSV text.

Run with Debian's own interpreter (python3-openpyxl):
    /usr/bin/python3 tools/make_kernel_fixtures.py
"""

import datetime
import os
import random
import zipfile

import openpyxl

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "kernel")

HEADER = ["Date", "Manager", "Region", "Amount", "Qty", "Channel"]
# Letter case varies: the analysis folds it.
MANAGERS = ["Ann", "Bob", "ann", "Cid", "BOB", "Dee"]
REGIONS = ["North", "South", "East", "West"]
CHANNELS = ["Web", "Phone", "Shop"]


def rows():
    rnd = random.Random(20240515)
    start = datetime.date(2024, 2, 20)
    out = []
    for i in range(90):
        day = start + datetime.timedelta(days=rnd.randrange(0, 86))
        cents = rnd.randrange(100, 500000)
        out.append((day, rnd.choice(MANAGERS), rnd.choice(REGIONS), cents / 100, rnd.randrange(1, 20),
                    rnd.choice(CHANNELS)))
    return out


def amount_text(value):
    text = ("%.2f" % value).rstrip("0").rstrip(".")
    return text.replace(".", ",")


def write_csv(data):
    lines = [";".join(HEADER)]
    for day, manager, region, amount, qty, channel in data:
        lines.append(";".join([day.strftime("%d.%m.%Y"), manager, region, amount_text(amount), str(qty), channel]))
    with open(os.path.join(OUT, "sales.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def write_xlsx(data):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sales"
    ws.append(HEADER)
    for r, (day, manager, region, amount, qty, channel) in enumerate(data, start=2):
        ws.cell(r, 1, day).number_format = "dd.mm.yyyy"
        ws.cell(r, 2, manager)
        ws.cell(r, 3, region)
        ws.cell(r, 4, amount)
        ws.cell(r, 5, qty)
        ws.cell(r, 6, channel)
    path = os.path.join(OUT, "sales.xlsx")
    wb.save(path)
    # A fixed time stamp keeps the file the same from run to run.
    with zipfile.ZipFile(path) as z:
        parts = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, payload in parts:
            if name == "docProps/core.xml":
                payload = payload.replace(payload[payload.find(b"<dcterms:created"):payload.find(b"</cp:coreProperties>")], b"")
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, payload)


def main():
    os.makedirs(OUT, exist_ok=True)
    data = rows()
    write_csv(data)
    write_xlsx(data)


if __name__ == "__main__":
    main()
