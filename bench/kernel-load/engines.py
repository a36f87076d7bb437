#!/usr/bin/python3
"""The other engines of bench/kernel-load.sh and the comparison of their figures.

  engines.py sql DIALECT CSV OUT.sql FIGURES   SQL for the sqlite3 shell or DuckDB
  engines.py pandas CSV FIGURES                 the figures by pandas
  engines.py compare OURS OTHER                 exit 1 when the figures differ

Figures, one line per cluster with rows in either period: column;key;current count;
current sum, minimum and maximum of the amount;base count;base sum. Current period:
the last 30 days up to the latest date of the date column; base: the 30 days before.
Text clusters are lower-cased texts, numeric clusters the 7 quantile ranges the
analysis cuts (cut points at sorted positions 0, s, 2s, ... with s = (n-1) div 7,
repeats left out, the maximum added; a value belongs to the range it starts, the
maximum to the last), the date column's clusters its days (current figures only)."""
import sys

DATE = "Created"
AMOUNT = "Amount"
TEXT = ["Region", "Channel", "Segment", "Manager", "Product", "City", "Source", "Campaign", "Company", "Contact",
        "Tags", "Stage"]
NUMERIC = ["ID", "Amount", "Quantity", "Discount", "Margin", "Score"]


def cut_points(sorted_values):
    n = len(sorted_values)
    step = (n - 1) // 7
    cuts = []
    for i in range(0, n, step):
        if not cuts or cuts[-1] != sorted_values[i]:
            cuts.append(sorted_values[i])
    if cuts[-1] != sorted_values[-1]:
        cuts.append(sorted_values[-1])
    return cuts


def sql(dialect, csv, out_sql, figures):
    q = (lambda c: '"%s"' % c)
    if dialect == "sqlite":
        num = lambda c: "cast(%s as real)" % q(c)
        day = "julianday(%s)" % q(DATE)
        head = [".bail on", ".mode csv", ".separator ;", ".import '%s' raw" % csv,
                "create temp table t as select *, %s as d from raw;" % day]
        text_key = lambda c: "lower(%s)" % q(c)
        day_text = q(DATE)
        fmt = lambda e: "printf('%%.2f', %s)" % e
    else:
        num = lambda c: "cast(%s as double)" % q(c)
        head = ["create temp table t as select *, cast(%s as date) as d from read_csv('%s', delim=';', header=true, "
                "all_varchar=true);" % (q(DATE), csv)]
        text_key = lambda c: "lower(%s)" % q(c)
        day_text = "strftime(d, '%Y-%m-%d')"
        fmt = lambda e: "printf('%%.2f', %s)" % e
    lines = list(head)
    if dialect == "sqlite":
        lines.append("create temp table p as select t.*, (d between m - 29 and m) as cur, "
                     "(d between m - 59 and m - 30) as base, %s as amt_ from t, (select max(d) m from t);" % num(AMOUNT))
    else:
        lines.append("create temp table p as select t.*, (d between m - 29 and m) as cur, "
                     "(d between m - 59 and m - 30) as base, %s as amt_ from t, (select max(d) m from t);" % num(AMOUNT))
    # Cut points of every numeric column, then its ranges [lo, hi) with the last one closed.
    lines.append("create temp table cuts(col text, v double);")
    step = "(n - 1) / 7" if dialect == "sqlite" else "(n - 1) // 7"
    for c in NUMERIC:
        lines.append(
            "insert into cuts select distinct '%s', v from (select v, row_number() over (order by v) - 1 as rn, "
            "count(*) over () as n from (select %s as v from t)) where rn %% (%s) = 0 or rn = n - 1;"
            % (c, num(c), step))
    lines.append("create temp table ranges as select col, row_number() over (partition by col order by v) - 1 as idx, "
                 "v as lo, lead(v) over (partition by col order by v) as hi from cuts;")
    lines.append("delete from ranges where hi is null;")
    lines.append("create temp table lastr as select col, max(idx) as idx from ranges group by col;")
    agg = ("sum(case when cur then 1 else 0 end), %s, %s, %s, sum(case when base then 1 else 0 end), %s"
           % (fmt("coalesce(sum(case when cur then amt_ end), 0)"), fmt("min(case when cur then amt_ end)"),
              fmt("max(case when cur then amt_ end)"), fmt("coalesce(sum(case when base then amt_ end), 0)")))
    having = "having sum(case when cur then 1 else 0 end) > 0 or sum(case when base then 1 else 0 end) > 0"
    parts = []
    for c in TEXT:
        parts.append("select '%s', %s, %s from p group by 2 %s" % (c, text_key(c), agg, having))
    for c in NUMERIC:
        parts.append("select '%s', cast(r.idx as varchar), %s from p join ranges r on r.col = '%s' and %s >= r.lo and "
                     "(%s < r.hi or (r.idx = (select idx from lastr where col = '%s') and %s <= r.hi)) group by 2 %s"
                     % (c, agg, c, num(c), num(c), c, num(c), having))
    parts.append("select '%s', %s, count(*), %s, %s, %s, 0, '0.00' from p where cur group by 2"
                 % (DATE, day_text, fmt("sum(amt_)"), fmt("min(amt_)"), fmt("max(amt_)")))
    body = " union all ".join("select * from (%s)" % p for p in parts)
    if dialect == "sqlite":
        lines += [".mode list", ".separator ;", ".once '%s'" % figures, body + ";"]
    else:
        lines.append("copy (%s) to '%s' (header false, delimiter ';');" % (body, figures))
    with open(out_sql, "w") as f:
        f.write("\n".join(lines) + "\n")


def pandas(csv, figures):
    import numpy as np
    import pandas as pd
    df = pd.read_csv(csv, sep=";", keep_default_na=False, dtype={c: str for c in TEXT})
    day = pd.to_datetime(df[DATE], format="%Y-%m-%d")
    last = day.max()
    age = (last - day).dt.days
    cur = (age >= 0) & (age <= 29)
    base = (age >= 30) & (age <= 59)
    amount = df[AMOUNT].astype(float)
    out = []

    def emit(column, keys):
        frame = pd.DataFrame({"k": keys, "a": amount, "c": cur, "b": base})
        ca = frame["a"].where(frame["c"])
        ba = frame["a"].where(frame["b"])
        g = pd.DataFrame({"k": keys, "c": cur.astype(int), "ca": ca, "b": base.astype(int), "ba": ba}).groupby("k")
        r = pd.DataFrame({"cc": g["c"].sum(), "cs": g["ca"].sum(), "mn": g["ca"].min(), "mx": g["ca"].max(),
                          "bc": g["b"].sum(), "bs": g["ba"].sum()})
        r = r[(r.cc > 0) | (r.bc > 0)]
        for k, row in r.iterrows():
            mn = "" if row.cc == 0 else "%.2f" % row.mn
            mx = "" if row.cc == 0 else "%.2f" % row.mx
            out.append("%s;%s;%d;%.2f;%s;%s;%d;%.2f" % (column, k, row.cc, row.cs, mn, mx, row.bc, row.bs))

    for c in TEXT:
        emit(c, df[c].str.lower())
    for c in NUMERIC:
        v = df[c].astype(float).to_numpy()
        cuts = np.array(cut_points(np.sort(v)))
        emit(c, np.minimum(np.searchsorted(cuts[1:], v, side="right"), len(cuts) - 2))
    days = day[cur].dt.strftime("%Y-%m-%d")
    g = pd.DataFrame({"k": days, "a": amount[cur]}).groupby("k")["a"]
    for k, s in g:
        out.append("%s;%s;%d;%.2f;%.2f;%.2f;0;0.00" % (DATE, k, len(s), s.sum(), s.min(), s.max()))
    with open(figures, "w") as f:
        f.write("\n".join(out) + "\n")


def read_figures(path):
    figures = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split(";")
            if len(parts) < 8:
                continue
            key = (parts[0], parts[1])
            # Numbers as numbers ("1" and "1.0" alike); minimum and maximum empty without rows.
            figures[key] = tuple(float(x) if x not in ("", "NULL") else None for x in parts[2:8])
    return figures


def compare(ours, other):
    a, b = read_figures(ours), read_figures(other)
    bad = []
    for key in sorted(set(a) | set(b)):
        x, y = a.get(key), b.get(key)
        if x is None or y is None:
            bad.append("%s: only in %s" % (key, ours if y is None else other))
            continue
        for i, (u, v) in enumerate(zip(x, y)):
            if u is None or v is None:
                if u != v and not (x[0] == 0):
                    bad.append("%s field %d: %s vs %s" % (key, i, u, v))
            elif abs(u - v) > max(0.011, 1e-9 * abs(u)):
                bad.append("%s field %d: %s vs %s" % (key, i, u, v))
    for line in bad[:10]:
        print("   ", line)
    if bad:
        print("    %d of %d clusters differ" % (len(bad), len(set(a) | set(b))))
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "sql":
        sql(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
    elif sys.argv[1] == "pandas":
        pandas(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
