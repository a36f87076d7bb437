#!/usr/bin/python3
"""Writes the sample folder of the developer self-test into tests/fixtures/selftest/.

    /usr/bin/python3 tools/make-selftest-samples.py
    /usr/bin/python3 tools/make-selftest-samples.py --expected OUTPUT_FOLDER

Three small CSV files and one project file over each; every project shows the period
"All" without comparison, so nothing depends on the day the test runs. The summaries
the self-test writes for them are kept in expected/ (one "<project>.qrd.txt" each): run
the self-test once on a copy of the folder, check its summaries by hand, then copy them
over with --expected and the self-test's output folder.
"""

import os
import shutil
import sys
from xml.sax.saxutils import quoteattr

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "selftest")

# name: (columns, rows); the first column is the date, the last one the amount.
SAMPLES = {
    "Deals": (
        ["Date", "Manager", "Stage", "Amount"],
        [
            ("03.01.2024", "Ann", "Won", "120"),
            ("15.01.2024", "Bob", "Lost", "80"),
            ("02.02.2024", "Ann", "Won", "200"),
            ("20.02.2024", "Cid", "New", "50"),
            ("05.03.2024", "Bob", "Won", "310"),
            ("18.03.2024", "Ann", "Lost", "40"),
        ],
    ),
    "Orders": (
        ["Date", "Region", "Product", "Amount"],
        [
            ("10.04.2023", "North", "Licence", "900"),
            ("11.04.2023", "South", "Support", "150"),
            ("12.05.2023", "North", "Support", "150"),
            ("13.06.2023", "East", "Licence", "900"),
            ("14.06.2023", "South", "Training", "300"),
        ],
    ),
    "Tickets": (
        ["Date", "Agent", "Priority", "Amount"],
        [
            ("01.09.2024", "Dee", "High", "3"),
            ("02.09.2024", "Eve", "Low", "1"),
            ("03.09.2024", "Dee", "Low", "2"),
            ("04.10.2024", "Eve", "High", "5"),
        ],
    ),
}


def write_csv(path, columns, rows):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(";".join(columns) + "\r\n")
        for row in rows:
            f.write(";".join(row) + "\r\n")


def write_project(path, data_file, columns):
    listed = "\n".join(f"    <CN Visible=\"True\" Name={quoteattr(name)} />" for name in columns)
    text = f"""<?xml version="1.0" encoding="utf-8"?>
<QrdFile AppVersion="1.0.0" QrdVersion="43" IsFromFile="True">
  <DataSources>
    <Source Name="CSV">
      <Params FileName={quoteattr(data_file)} ReportType="rtStandart" DefinedName={quoteattr(data_file)} />
    </Source>
  </DataSources>
  <ColumnsList>
{listed}
  </ColumnsList>
  <Kernel Time={quoteattr(columns[0])} Money={quoteattr(columns[-1])} ScoringBaseProbability="-9876543" ScoringBaseSum="-9876543" GridWidth="0">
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
  <Project PeriodFast="All" ComparePeriod="NoCompare" />
</QrdFile>
"""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    os.makedirs(OUT, exist_ok=True)
    if len(sys.argv) == 3 and sys.argv[1] == "--expected":
        expected = os.path.join(OUT, "expected")
        os.makedirs(expected, exist_ok=True)
        for name in SAMPLES:
            shutil.copyfile(os.path.join(sys.argv[2], name + ".qrd.txt"), os.path.join(expected, name + ".qrd.txt"))
        return
    for name, (columns, rows) in SAMPLES.items():
        write_csv(os.path.join(OUT, name + ".csv"), columns, rows)
        write_project(os.path.join(OUT, name + ".qrd"), name + ".csv", columns)


if __name__ == "__main__":
    main()
