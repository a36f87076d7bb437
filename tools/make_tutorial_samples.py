#!/usr/bin/python3
"""Writes the sample data the lessons open into Resources/Examples/{en,ru}/.

Run with Debian's own interpreter (python3-xlwt):
    /usr/bin/python3 tools/make_tutorial_samples.py

Each language gets a workbook of deals (en/Sales.xls, ru/Sales_ru.xls) and the project
Deals.qrd over it. The numbers are made up, from a fixed seed, and shaped to what the
lessons say about them: "Responsible 1" has 738 deals of which 348 were won, the average
conversion is about 34 %, the stage column shows the funnel in its own order (Final
invoice fifth, Successful sixth), and the responsibles rank 3, 2, 1, 4, 5, 6 by sum.
"""

import datetime
import os
import random
from xml.sax.saxutils import quoteattr

import xlwt

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "Resources", "Examples")

# The last deal; the tutorial samples measure their periods from it, not from today.
LAST_DAY = datetime.datetime(2024, 6, 27, 17, 40)
DAYS = 420

LANGUAGES = {
    "en": {
        "file": "Sales.xls",
        "sheet": "Deals",
        "columns": ["Date", "Amount", "Stage", "Responsible", "UTM source", "Product", "Region"],
        "stages": ["New", "Qualification", "Proposal", "Negotiation", "Final invoice", "Successful", "Lost"],
        "responsible": "Responsible %d",
        "sources": ["google", "yandex", "facebook", "e-mail", "direct", "partner"],
        "products": ["Licence", "Subscription", "Training", "Consulting", "Support"],
        "regions": ["North", "South", "East", "West", "Centre"],
    },
    "ru": {
        "file": "Sales_ru.xls",
        "sheet": "Сделки",
        "columns": ["Дата", "Сумма", "Стадия", "Ответственный", "Источник UTM", "Продукт", "Регион"],
        "stages": ["Новая", "Квалификация", "Предложение", "Переговоры", "Финальный счёт", "Успешная", "Проиграна"],
        "responsible": "Ответственный %d",
        "sources": ["google", "yandex", "vk", "e-mail", "direct", "partner"],
        "products": ["Лицензия", "Подписка", "Обучение", "Консалтинг", "Поддержка"],
        "regions": ["Север", "Юг", "Восток", "Запад", "Центр"],
    },
}

# Per responsible: deals, won deals, typical amount. The amounts set the order by sum.
RESPONSIBLES = [
    (1, 738, 348, 4200),
    (2, 642, 220, 6100),
    (3, 701, 229, 6900),
    (4, 455, 131, 4400),
    (5, 330, 88, 3900),
    (6, 214, 40, 3300),
]

# How the deals that were not won spread over the other stages (weights).
OPEN_STAGES = [(0, 9), (1, 8), (2, 7), (3, 6), (4, 5), (6, 65)]


def deals(rng):
    rows = []
    for number, count, won, amount in RESPONSIBLES:
        stages = [5] * won
        rest = count - won
        weights = [w for _, w in OPEN_STAGES]
        stages += [OPEN_STAGES[rng.choices(range(len(OPEN_STAGES)), weights)[0]][0] for _ in range(rest)]
        rng.shuffle(stages)
        for stage in stages:
            # Newer deals are more frequent: the business grows.
            age = int(DAYS * (1 - rng.random() ** 0.8))
            moment = LAST_DAY - datetime.timedelta(days=age, hours=rng.randint(0, 9), minutes=rng.randint(0, 59))
            value = round(max(150.0, rng.lognormvariate(0, 0.55) * amount), -1)
            rows.append((moment, value, stage, number, rng.randrange(6), rng.randrange(5), rng.randrange(5)))
    rows.sort(key=lambda r: r[0])
    # The last deal stands on the fixed last day, so the periods never move.
    last = rows[-1]
    rows[-1] = (LAST_DAY,) + last[1:]
    return rows


def write_workbook(path, lang, rows):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet(lang["sheet"])
    head = xlwt.easyxf("font: bold on")
    when = xlwt.easyxf(num_format_str="DD.MM.YYYY HH:MM")
    money = xlwt.easyxf(num_format_str="#,##0")
    for c, title in enumerate(lang["columns"]):
        ws.write(0, c, title, head)
    for r, (moment, value, stage, number, source, product, region) in enumerate(rows, start=1):
        ws.write(r, 0, moment, when)
        ws.write(r, 1, value, money)
        ws.write(r, 2, lang["stages"][stage])
        ws.write(r, 3, lang["responsible"] % number)
        ws.write(r, 4, lang["sources"][source])
        ws.write(r, 5, lang["products"][product])
        ws.write(r, 6, lang["regions"][region])
    ws.col(0).width = 18 * 256
    for c in range(2, 7):
        ws.col(c).width = 16 * 256
    wb.save(path)


def write_project(path, lang):
    columns = lang["columns"]
    # The analysed columns in the Kanban's order: the period column (with the period
    # clusters the kernel adds after it), the stage and the responsible, the rest, the amount.
    order = [columns[0], columns[2], columns[3], columns[4], columns[5], columns[6], columns[1]]
    entries = []
    for name in order:
        if name == columns[2]:
            segments = "\n".join("        <Segm Name=%s />" % quoteattr(s) for s in lang["stages"])
            entries.append(f"    <CN Visible=\"True\" Name={quoteattr(name)}>\n      <Segms>\n{segments}\n      </Segms>\n    </CN>")
        else:
            entries.append(f"    <CN Visible=\"True\" Name={quoteattr(name)} />")
    listed = "\n".join(entries)
    text = f"""<?xml version="1.0" encoding="utf-8"?>
<QrdFile AppVersion="1.0.0" QrdVersion="43" IsFromFile="True">
  <DataSources>
    <Source Name="Excel">
      <Params FileName={quoteattr(lang["file"])} ReportType="rtStandart" DefinedName={quoteattr(lang["file"])} Name={quoteattr(lang["sheet"])} />
    </Source>
  </DataSources>
  <ColumnsList>
{listed}
  </ColumnsList>
  <Kernel Time={quoteattr(columns[0])} Money={quoteattr(columns[1])} ScoringBaseProbability="-9876543" ScoringBaseSum="-9876543" GridWidth="0">
    <FormatSettings />
    <Code />
    <Rating />
  </Kernel>
  <Report Sort="0" />
  <Views ActiveView="Automatic">
    <View ChartTimePeriod="Auto" Name="Automatic">
      <CrossTable />
      <Cluster />
      <Trigger SegmentValue="0" TotalValue="0" ShowType="Table" />
      <Conversion />
    </View>
  </Views>
  <Project PeriodFast="All" ComparePeriod="Previous" />
</QrdFile>
"""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    for code, lang in LANGUAGES.items():
        folder = os.path.join(OUT, code)
        os.makedirs(folder, exist_ok=True)
        rows = deals(random.Random(20240627))
        write_workbook(os.path.join(folder, lang["file"]), lang, rows)
        write_project(os.path.join(folder, "Deals.qrd"), lang)
        won = sum(1 for r in rows if r[2] == 5)
        print(f"{code}: {len(rows)} deals, {won} won ({100 * won / len(rows):.1f} %)")


if __name__ == "__main__":
    main()
