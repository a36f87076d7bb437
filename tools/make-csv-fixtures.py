#!/usr/bin/python3
"""Writes the encoded CSV fixtures of tests/fixtures/csv: one small table in each
encoding the CSV reader must recognise. Run from the tree root."""
import pathlib

out = pathlib.Path("tests/fixtures/csv")
out.mkdir(parents=True, exist_ok=True)
rows = ["Дата;Регион;Сумма", "2024-01-05;Север;1200,50", "2024-01-06;Юг;\"99;5\"", "2024-01-07;Запад;0"]
text = "\r\n".join(rows) + "\r\n"
(out / "utf8-bom.csv").write_bytes(b"\xef\xbb\xbf" + text.encode("utf-8"))
(out / "utf8.csv").write_bytes(text.encode("utf-8"))
(out / "utf16le-bom.csv").write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
(out / "utf16be-bom.csv").write_bytes(b"\xfe\xff" + text.encode("utf-16-be"))
(out / "cp1251.csv").write_bytes(text.encode("cp1251"))
# The first 127 bytes are plain ASCII; the Cyrillic text comes later.
long_header = ";".join(f"Column number {i}" for i in range(1, 9))
late = [long_header] + [";".join(["Север"] * 8)] * 3
(out / "utf8-late-cyrillic.csv").write_bytes(("\n".join(late) + "\n").encode("utf-8"))
(out / "cp1251-late-cyrillic.csv").write_bytes(("\n".join(late) + "\n").encode("cp1251"))
