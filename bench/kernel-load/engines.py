#!/usr/bin/python3
"""The other engines of bench/kernel-load.sh and the comparison of their figures.

  engines.py sql DIALECT CSV OUT.sql FIGURES   SQL for the sqlite3 shell or DuckDB
  engines.py pandas CSV FIGURES                 the figures by pandas
  engines.py compare OURS OTHER                 exit 1 when the figures differ

Figures, one line per cluster with rows in either period: column;key;current count;
current sum, minimum and maximum of the amount;base count;base sum. Current period:
the last 30 days up to the latest date of the date column; base: the 30 days before.
Text clusters are lower-cased texts (the empty text is a cluster too), numeric clusters
the 7 quantile ranges the analysis cuts (cut points at sorted positions 0, s, 2s, ...
with s = (n-1) div 7, repeats left out, the maximum added; a value belongs to the range
it starts, the maximum to the last), the date column's clusters its days (current
figures only).

Each engine is written as its practised users write it: the columns typed at the load
(no sniffing, no text-to-number casts per query), no second copy of the table, only the
rows of the two periods aggregated."""
import sys

DATE = "Created"
AMOUNT = "Amount"
# "UID" (a text unique per row) is in the files made with gen-sales-csv.py --text-id only.
TEXT = ["UID", "Region", "Channel", "Segment", "Manager", "Product", "City", "Source", "Campaign", "Company",
        "Contact", "Tags", "Stage"]
NUMERIC = ["ID", "Amount", "Quantity", "Discount", "Margin", "Score"]
DATES = ["Created", "Closed"]
INTEGER = ["ID", "Quantity", "Score"]


def header_of(csv):
    with open(csv, encoding="utf-8") as f:
        return f.readline().rstrip("\n").split(";")


def text_columns(header):
    return [c for c in TEXT if c in header]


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


def q(column):
    return '"%s"' % column


def duckdb_sql(csv, figures):
    header = header_of(csv)
    text = text_columns(header)

    def type_of(c):
        if c in DATES:
            return "DATE"
        if c in INTEGER:
            return "BIGINT"
        return "DOUBLE" if c in NUMERIC else "VARCHAR"

    columns = ", ".join("'%s': '%s'" % (c, type_of(c)) for c in header)
    lines = ["create table t as select * from read_csv('%s', delim=';', header=true, auto_detect=false, "
             "columns={%s});" % (csv, columns),
             "set variable n = (select count(*) from t);",
             "set variable last = (select max(%s) from t);" % q(DATE)]
    # The sorted positions 0, s, 2s, ... and the last: quantile_disc takes position
    # ceil(n q) - 1, so q = (i + 0.5) / n hits position i.
    positions = ("list_transform(range(0, getvariable('n'), (getvariable('n') - 1) // 7), "
                 "i -> (i + 0.5) / getvariable('n')) || [1.0]")
    lines.append("set variable cuts = (select {%s} from t);"
                 % ", ".join("'%s': list_sort(list_distinct(quantile_disc(%s, %s)))" % (c, q(c), positions)
                             for c in NUMERIC))
    # The range of v: the number of inner cut points up to v (the maximum ends the last range).
    lines.append("create macro range_of(v, c) as %s;"
                 % " + ".join("coalesce(len(c) > %d and v >= c[%d], false)::int" % (j, j) for j in range(2, 10)))
    lines.append("create view p as select *, %s between getvariable('last') - 29 and getvariable('last') as cur, "
                 "%s between getvariable('last') - 59 and getvariable('last') - 30 as base, %s from t;"
                 % (q(DATE), q(DATE), ", ".join("range_of(%s, getvariable('cuts')['%s']) as %s"
                                                % (q(c), c, q("range " + c)) for c in NUMERIC)))
    fmt = lambda e: "printf('%%.2f', %s)" % e
    agg = ("count(*) filter (where cur), %s, %s, %s, count(*) filter (where base), %s"
           % (fmt("coalesce(sum(%s) filter (where cur), 0)" % q(AMOUNT)),
              fmt("min(%s) filter (where cur)" % q(AMOUNT)), fmt("max(%s) filter (where cur)" % q(AMOUNT)),
              fmt("coalesce(sum(%s) filter (where base), 0)" % q(AMOUNT))))
    parts = ["select '%s', lower(%s), %s from p where cur or base group by 2" % (c, q(c), agg) for c in text]
    parts += ["select '%s', cast(%s as varchar), %s from p where cur or base group by 2" % (c, q("range " + c), agg)
              for c in NUMERIC]
    parts.append("select '%s', cast(%s as varchar), count(*), %s, %s, %s, 0, '0.00' from p where cur group by 2"
                 % (DATE, q(DATE), fmt("sum(%s)" % q(AMOUNT)), fmt("min(%s)" % q(AMOUNT)),
                    fmt("max(%s)" % q(AMOUNT))))
    lines.append("copy (%s) to '%s' (header false, delimiter ';');" % (" union all ".join(parts), figures))
    return lines


def sqlite_sql(csv, figures):
    header = header_of(csv)
    text = text_columns(header)

    def type_of(c):
        if c in INTEGER:
            return "integer"
        return "real" if c in NUMERIC else "text"

    lines = [".bail on",
             "pragma journal_mode = off;", "pragma synchronous = off;", "pragma temp_store = memory;",
             "pragma cache_size = -4000000;",
             "create table t (%s);" % ", ".join("%s %s" % (q(c), type_of(c)) for c in header),
             ".mode csv", ".separator ;", ".import --skip 1 '%s' t" % csv,
             # ISO dates compare as texts.
             "create table m as select max(%s) as last, date(max(%s), '-29 days') as cur_from, "
             "date(max(%s), '-59 days') as base_from, date(max(%s), '-30 days') as base_to from t;"
             % (q(DATE), q(DATE), q(DATE), q(DATE)),
             "create table n as select count(*) as n from t;",
             "create table cuts (col text, lo real, primary key (col, lo));"]
    # The values at the sorted positions read from an index; a repeat is left out. The
    # positions go up to 9 s: those past the end give no value.
    for c in NUMERIC:
        lines.append("create index %s on t(%s);" % (q("by " + c), q(c)))
        lines += ["insert or ignore into cuts select '%s', %s from t order by %s limit 1 offset "
                  "(select %d * ((n - 1) / 7) from n);" % (c, q(c), q(c), k) for k in range(10)]
        lines.append("insert or ignore into cuts select '%s', max(%s) from t;" % (c, q(c)))
    # The maximum is no range's start: it belongs to the last range.
    lines += ["delete from cuts where (col, lo) in (select col, max(lo) from cuts group by col);",
              "create table ranges as select col, lo, row_number() over (partition by col order by lo) - 1 as idx "
              "from cuts;",
              "create index range_by_start on ranges(col, lo);"]
    lines.append("create view p as select *, %s between (select cur_from from m) and (select last from m) as cur, "
                 "%s between (select base_from from m) and (select base_to from m) as base from t;"
                 % (q(DATE), q(DATE)))
    fmt = lambda e: "printf('%%.2f', %s)" % e
    opt = lambda e: "case when %s is not null then printf('%%.2f', %s) end" % (e, e)
    agg = ("count(*) filter (where cur), %s, %s, %s, count(*) filter (where base), %s"
           % (fmt("coalesce(sum(%s) filter (where cur), 0)" % q(AMOUNT)),
              opt("min(%s) filter (where cur)" % q(AMOUNT)), opt("max(%s) filter (where cur)" % q(AMOUNT)),
              fmt("coalesce(sum(%s) filter (where base), 0)" % q(AMOUNT))))
    parts = ["select '%s', lower(%s), %s from p where cur or base group by 2" % (c, q(c), agg) for c in text]
    parts += ["select '%s', (select idx from ranges where col = '%s' and lo <= %s order by lo desc limit 1), %s "
              "from p where cur or base group by 2" % (c, c, q(c), agg) for c in NUMERIC]
    parts.append("select '%s', %s, count(*), %s, %s, %s, 0, '0.00' from p where cur group by 2"
                 % (DATE, q(DATE), fmt("sum(%s)" % q(AMOUNT)), fmt("min(%s)" % q(AMOUNT)),
                    fmt("max(%s)" % q(AMOUNT))))
    lines += [".mode list", ".separator ;", ".once '%s'" % figures, " union all ".join(parts) + ";"]
    return lines


def sql(dialect, csv, out_sql, figures):
    lines = sqlite_sql(csv, figures) if dialect == "sqlite" else duckdb_sql(csv, figures)
    with open(out_sql, "w") as f:
        f.write("\n".join(lines) + "\n")


def pandas(csv, figures):
    import numpy as np
    import pandas as pd
    header = header_of(csv)
    text = text_columns(header)
    dtype = {c: "category" for c in text + DATES}
    dtype.update({c: ("int64" if c in INTEGER else "float64") for c in NUMERIC})
    df = pd.read_csv(csv, sep=";", na_filter=False, dtype=dtype)

    # Days as numbers, converted once per distinct date.
    created = df[DATE].cat
    day_of_code = (pd.to_datetime(created.categories, format="%Y-%m-%d") - pd.Timestamp(0)).days.to_numpy()
    day = day_of_code[created.codes.to_numpy()]
    age = day.max() - day
    cur = (age >= 0) & (age <= 29)
    base = (age >= 30) & (age <= 59)
    # Only the rows of the two periods are aggregated.
    rows = cur | base
    amount = df[AMOUNT].to_numpy()[rows]
    cur_in = cur[rows]
    base_in = base[rows]
    frames = []

    def emit(column, codes, names):
        current = pd.Series(amount[cur_in]).groupby(codes[cur_in]).agg(["count", "sum", "min", "max"])
        former = pd.Series(amount[base_in]).groupby(codes[base_in]).agg(["count", "sum"])
        r = current.join(former, how="outer", rsuffix="_base")
        frames.append(pd.DataFrame({
            "column": column, "key": names[r.index.to_numpy()],
            "cc": r["count"].fillna(0).astype("int64"), "cs": r["sum"].fillna(0), "mn": r["min"], "mx": r["max"],
            "bc": r["count_base"].fillna(0).astype("int64"), "bs": r["sum_base"].fillna(0)}))

    for c in text:
        # Lower-cased once per distinct text; texts equal but for case share a code.
        cat = df[c].cat
        folded, names = pd.factorize(cat.categories.str.lower())
        emit(c, folded[cat.codes.to_numpy()[rows]], np.asarray(names, dtype=object))
    for c in NUMERIC:
        v = df[c].to_numpy()
        cuts = np.array(cut_points(np.sort(v)))
        ranges = np.minimum(np.searchsorted(cuts[1:], v[rows], side="right"), len(cuts) - 2)
        emit(c, ranges, np.arange(len(cuts) - 1).astype(str).astype(object))
    days = created.codes.to_numpy()[rows][cur_in]
    g = pd.Series(amount[cur_in]).groupby(days).agg(["count", "sum", "min", "max"])
    frames.append(pd.DataFrame({
        "column": DATE, "key": np.asarray(created.categories, dtype=object)[g.index.to_numpy()], "cc": g["count"],
        "cs": g["sum"], "mn": g["min"], "mx": g["max"], "bc": 0, "bs": 0.0}))
    pd.concat(frames).to_csv(figures, sep=";", header=False, index=False, float_format="%.2f")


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
