#!/usr/bin/python3
"""Seeded generator of a sales-like ';' CSV: ROWS rows of 20 columns.

Columns: an all-distinct ID, two dates, an amount, ten text columns of 3 to 50,000
values with skewed frequencies, four numeric columns, a multi-value column and a
stage column. The same seed and row count always give the same file.

--text-id adds a column "UID" after ID: a text unique per row (a lower-case UUID-like
hex key, as CRM exports carry), one cluster per row. It is made from the row number
alone, so every other column is the same as in the file without it.

usage: gen-sales-csv.py [--text-id] PATH [ROWS] [SEED]
"""
import datetime
import random
import sys

args = sys.argv[1:]
text_id = "--text-id" in args
if text_id:
    args.remove("--text-id")
path = args[0]
rows = int(args[1]) if len(args) > 1 else 1000000
rnd = random.Random(int(args[2]) if len(args) > 2 else 20240131)

# Value counts of the ten text columns, from a handful to tens of thousands.
text_sizes = [3, 7, 12, 25, 60, 150, 600, 2500, 12000, 50000]
text_names = ["Region", "Channel", "Segment", "Manager", "Product", "City",
              "Source", "Campaign", "Company", "Contact"]
prefixes = ["reg", "chan", "seg", "mgr", "prod", "city", "src", "camp", "comp", "contact"]
stages = ["New", "Qualified", "Proposal", "Negotiation", "Won", "Lost"]
tags = ["vip", "promo", "repeat", "web", "partner", "urgent", "bulk"]


def mix64(x):
    # A bijection of 64-bit numbers (the splitmix64 finalizer): distinct rows, distinct keys.
    x &= (1 << 64) - 1
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & ((1 << 64) - 1)
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & ((1 << 64) - 1)
    return x ^ (x >> 31)


def uid(i):
    h = "%016x%016x" % (mix64(i + 0x9E3779B97F4A7C15), mix64(i ^ 0x5DEECE66D))
    return "-".join((h[0:8], h[8:12], h[12:16], h[16:20], h[20:32]))


def skewed(n):
    # Zipf-like: small indexes far more often than large ones.
    return min(n - 1, int(n ** rnd.random()) - 1)


start = datetime.date(2022, 1, 1)
span = 900
header = (["ID"] + (["UID"] if text_id else []) + ["Created", "Closed", "Amount"] + text_names
          + ["Quantity", "Discount", "Margin", "Score", "Tags", "Stage"])
with open(path, "w", encoding="utf-8", newline="\n") as f:
    f.write(";".join(header) + "\n")
    out = []
    for i in range(rows):
        created = start + datetime.timedelta(days=rnd.randrange(span))
        closed = created + datetime.timedelta(days=rnd.randrange(60))
        amount = round(rnd.lognormvariate(7, 1.2), 2)
        texts = [f"{prefixes[c]}{skewed(n)}" for c, n in enumerate(text_sizes)]
        nums = [str(rnd.randrange(1, 50)), f"{rnd.random() * 0.3:.2f}",
                f"{rnd.gauss(0.25, 0.1):.3f}", str(rnd.randrange(0, 101))]
        multi = ",".join(rnd.sample(tags, rnd.randrange(0, 3)))
        key = [str(1000000 + i)] + ([uid(i)] if text_id else [])
        out.append(";".join(key + [created.isoformat(), closed.isoformat(), f"{amount:.2f}"] + texts + nums
                            + [multi, stages[skewed(len(stages))]]))
        if len(out) == 10000:
            f.write("\n".join(out) + "\n")
            out = []
    if out:
        f.write("\n".join(out) + "\n")
