#!/usr/bin/python3
"""A seeded ';' CSV of sales-like rows: generate.py ROWS FILE [SEED].

Columns: an all-distinct id, two dates, an amount, ten text columns of 3 to 50,000
values with skewed frequencies (some values in two letter cases), four numeric
columns, a "|" list and a stage."""
import datetime
import random
import sys

TEXT_SIZES = [3, 7, 12, 25, 60, 150, 500, 2000, 10000, 50000]
TEXT_NAMES = ["region", "channel", "segment", "category", "brand", "city", "manager", "product", "customer", "sku"]
STAGES = ["New", "Qualified", "Proposal", "Negotiation", "Won", "Lost", "On hold", "Closed"]
TAGS = ["tag%02d" % i for i in range(20)]


def skewed_weights(n):
    return [1.0 / (i + 1) ** 1.1 for i in range(n)]


def main():
    rows, path = int(sys.argv[1]), sys.argv[2]
    rnd = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    start = datetime.date(2023, 1, 1)
    span = 730
    # Later days are busier, so the last two months hold a good share of the rows.
    day_weights = [1.0 + 3.0 * i / span for i in range(span)]
    days = rnd.choices(range(span), weights=day_weights, k=rows)
    day_text = [(start + datetime.timedelta(days=d)).isoformat() for d in range(span + 40)]
    ship = [d + rnd.randrange(0, 31) for d in days]
    ids = list(range(100001, 100001 + rows))
    rnd.shuffle(ids)
    amounts = ["%.2f" % min(rnd.lognormvariate(6.5, 1.2), 9999999.99) for _ in range(rows)]
    texts = []
    for name, size in zip(TEXT_NAMES, TEXT_SIZES):
        values = ["%s %d" % (name.capitalize(), i + 1) for i in range(size)]
        picks = rnd.choices(range(size), weights=skewed_weights(size), k=rows)
        column = [values[p] for p in picks]
        if size <= 60:
            # One row in fifty writes its value in capitals: the analysis folds letter case.
            for i in range(0, rows, 50):
                column[i] = column[i].upper()
        texts.append(column)
    qty = [str(rnd.randrange(1, 100)) for _ in range(rows)]
    discount = ["%.3f" % rnd.uniform(0, 0.4) for _ in range(rows)]
    price = ["%.2f" % rnd.uniform(1, 2500) for _ in range(rows)]
    weight = ["%.1f" % rnd.expovariate(0.2) for _ in range(rows)]
    tags = ["|".join(sorted(rnd.sample(TAGS, rnd.randrange(1, 4)))) for _ in range(rows)]
    stages = rnd.choices(STAGES, weights=[30, 20, 15, 10, 12, 8, 3, 2], k=rows)
    header = ["id", "order_date", "ship_date", "amount"] + TEXT_NAMES + ["qty", "discount", "price", "weight", "tags", "stage"]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(";".join(header) + "\n")
        for i in range(rows):
            f.write(";".join([str(ids[i]), day_text[days[i]], day_text[ship[i]], amounts[i]]
                             + [t[i] for t in texts]
                             + [qty[i], discount[i], price[i], weight[i], tags[i], stages[i]]) + "\n")


if __name__ == "__main__":
    main()
