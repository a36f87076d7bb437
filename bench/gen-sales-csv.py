#!/usr/bin/python3
"""Seeded generator of a sales-like ';' CSV: ROWS rows of 20 columns.

Columns: an all-distinct ID, two dates, an amount, ten text columns of 3 to 50,000
values with skewed frequencies, four numeric columns, a multi-value column and a
stage column. The same seed and row count always give the same file.

usage: gen-sales-csv.py PATH [ROWS] [SEED]
"""
import datetime
import random
import sys

path = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
rnd = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 20240131)

# Value counts of the ten text columns, from a handful to tens of thousands.
text_sizes = [3, 7, 12, 25, 60, 150, 600, 2500, 12000, 50000]
text_names = ["Region", "Channel", "Segment", "Manager", "Product", "City",
              "Source", "Campaign", "Company", "Contact"]
prefixes = ["reg", "chan", "seg", "mgr", "prod", "city", "src", "camp", "comp", "contact"]
stages = ["New", "Qualified", "Proposal", "Negotiation", "Won", "Lost"]
tags = ["vip", "promo", "repeat", "web", "partner", "urgent", "bulk"]


def skewed(n):
    # Zipf-like: small indexes far more often than large ones.
    return min(n - 1, int(n ** rnd.random()) - 1)


start = datetime.date(2022, 1, 1)
span = 900
header = (["ID", "Created", "Closed", "Amount"] + text_names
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
        out.append(";".join([str(1000000 + i), created.isoformat(), closed.isoformat(),
                             f"{amount:.2f}"] + texts + nums + [multi, stages[skewed(len(stages))]]))
        if len(out) == 10000:
            f.write("\n".join(out) + "\n")
            out = []
    if out:
        f.write("\n".join(out) + "\n")
