#!/usr/bin/python3
"""The independent side of the XML document tests, on Python's xml.etree.

  fixtures DIR        writes the catalogue in UTF-8, UTF-16 (with its mark) and
                      windows-1250 (declared, and without a declaration), and a
                      document whose path is too long
  compare A B         the two documents hold the same elements, attributes and texts
  values FILE PATH    prints the texts of the elements PATH (ElementTree path), one a line
  attrs FILE PATH A   prints attribute A of the elements PATH, one a line
  count FILE PATH     prints how many elements PATH there are
"""
import sys
import xml.etree.ElementTree as ET

NS = "urn:tarvo:poznamky"
ET.register_namespace("p", NS)


def catalogue():
    root = ET.Element("katalog", {"verze": "2"})
    items = [
        ("A1", "Žluťoučký kůň", "12.50", "13.02.2016", 'Příliš & "drahé" <zboží>'),
        ("B2", "Ďábelské ódy", "7.00", "01.03.2016", "Úžasné €"),
        ("C3", "Čtvrť", "1250.00", "28.12.2015", "it's"),
    ]
    for code, name, price, day, note in items:
        p = ET.SubElement(root, "polozka", {"kod": code})
        ET.SubElement(p, "nazev").text = name
        ET.SubElement(p, "cena").text = price
        ET.SubElement(p, "datum").text = day
        ET.SubElement(p, "{%s}pozn" % NS).text = note
    return ET.ElementTree(root)


def fixtures(d):
    tree = catalogue()
    ET.indent(tree)
    tree.write(d + "/zbozi_utf8.xml", encoding="UTF-8", xml_declaration=True)
    tree.write(d + "/zbozi_utf16.xml", encoding="UTF-16", xml_declaration=True)
    tree.write(d + "/zbozi_1250.xml", encoding="windows-1250", xml_declaration=True)
    tree.write(d + "/zbozi_bez.xml", encoding="windows-1250", xml_declaration=False)
    deep = ET.Element("a")
    e = deep
    for _ in range(45):
        e = ET.SubElement(e, "uroven_dlouha")
    e.text = "x"
    ET.ElementTree(deep).write(d + "/dlouha.xml", encoding="UTF-8", xml_declaration=True)


def same(a, b, where):
    if a.tag != b.tag:
        return "%s: element %s / %s" % (where, a.tag, b.tag)
    if a.attrib != b.attrib:
        return "%s: attributes %s / %s" % (where, a.attrib, b.attrib)
    if (a.text or "").strip() != (b.text or "").strip():
        return "%s: text %r / %r" % (where, a.text, b.text)
    if len(a) != len(b):
        return "%s: %d / %d children" % (where, len(a), len(b))
    for i, (x, y) in enumerate(zip(a, b)):
        d = same(x, y, "%s/%s[%d]" % (where, x.tag, i))
        if d:
            return d
    return None


def main():
    cmd = sys.argv[1]
    if cmd == "fixtures":
        fixtures(sys.argv[2])
    elif cmd == "compare":
        d = same(ET.parse(sys.argv[2]).getroot(), ET.parse(sys.argv[3]).getroot(), "")
        if d:
            print(d)
            return 1
    elif cmd == "values":
        for e in ET.parse(sys.argv[2]).getroot().iterfind(sys.argv[3]):
            print((e.text or "").strip())
    elif cmd == "attrs":
        for e in ET.parse(sys.argv[2]).getroot().iterfind(sys.argv[3]):
            print(e.get(sys.argv[4], ""))
    elif cmd == "count":
        print(len(ET.parse(sys.argv[2]).getroot().findall(sys.argv[3])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
