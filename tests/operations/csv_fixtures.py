#!/usr/bin/python3
"""Files of separated values written by Python's csv module, an independent
writer, for the import tests: python3 csv_fixtures.py DIRECTORY."""
import csv
import os
import sys

out = sys.argv[1]


def write(name, rows, encoding="utf-8", **options):
    options.setdefault("delimiter", ";")
    options.setdefault("lineterminator", "\r\n")
    with open(os.path.join(out, name), "w", encoding=encoding, newline="") as f:
        csv.writer(f, **options).writerows(rows)


goods = [
    ["Název", "Cena", "Dodáno", "Poznámka"],
    ["Žluťoučký kůň", "1 234,50", "2016-01-05", 'řekl "ahoj"; odešel'],
    ["Čáp", "-7", "", "krátký"],
    ["Šťovík", "12,5", "2024-12-31", ""],
]
write("zbozi_1250.csv", goods, "cp1250")
write("zbozi_utf8.csv", goods, "utf-8")
write("zbozi_bom.csv", goods, "utf-8-sig")
write("zbozi_utf16.csv", goods, "utf-16")

# Quoted values holding line breaks.
write("radky.csv", [["Jméno", "Adresa"], ["Eva", "Dlouhá 5\nPraha"], ["Petr", "Krátká 1"]])

# Lines with another number of values, a text in a number column, dates.
write("pocty.csv", [
    ["Kod", "Mnozstvi", "Den"],
    ["A", "1", "05.01.2016"],
    ["B", "2", "25.01.2016"],
    ["C", "3"],
    ["D", "4"],
    ["E", "mnoho", "01.02.2016"],
    ["F", "6", ""],
    ["G", "7", "02.02.2016"],
    ["H", "8", "03.02.2016"],
    ["I", "9", "04.02.2016", "navic"],
])

# Headings that make the same name, illegal names and an empty one.
write("nazvy.csv", [["Cena", "cena", "1x", "", "a b", "Dlouhý název sloupce"], ["1", "2", "3", "4", "5", "6"]])

# The cases of the definition: decimals by column, a year before 1900.
write("cisla.csv", [["a", "b"], ["1", "2,5"], ["3", "4"]])
write("roky.csv", [["d"], ["1899-12-31"], ["2016-01-05"], [""]])

# A preamble, no heading line, tabs.
with open(os.path.join(out, "bez.txt"), "w", encoding="utf-8", newline="") as f:
    f.write("Export 2024\r\n=====\r\n")
    csv.writer(f, delimiter="\t", lineterminator="\r\n").writerows([["x", "1"], ["y", "2"]])

# Many lines: a bad run after line 99999 keeps all its digits.
rows = [["N", "T"]] + [[str(n), "t%d" % n] for n in range(1, 100005)]
rows[100002] = ["100002"]
write("dlouhy.csv", rows)
