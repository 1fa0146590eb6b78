#!/usr/bin/python3
"""Reads a help project folder as an HTML Help compiler would and checks that
every reference it holds lands: the pages' links, the contents and index
entries, the aliases and the topic map. Prints what it found one fact a line
(texts decoded from Windows-1250, printed in UTF-8); exits 1 naming the first broken reference."""
import html.parser
import os
import re
import sys


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.anchors, self.links, self.title, self.tags = set(), [], "", []
        self._in_title = False
        self._link = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append(tag)
        if tag == "title":
            self._in_title = True
        if tag == "a" and "name" in a:
            self.anchors.add(a["name"])
        if tag == "a" and "href" in a:
            self._link = [a["href"], ""]
        if tag == "param" and a.get("name") == "Local":
            self.links.append([a["value"], self._entry_name])
        if tag == "param" and a.get("name") == "Name":
            self._entry_name = a["value"]

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False
        if tag == "a" and self._link:
            self.links.append(self._link)
            self._link = None

    def handle_data(self, data):
        if self._in_title:
            self.title += data
        if self._link:
            self._link[1] += data


def parse(path):
    p = Page()
    p._entry_name = ""
    with open(path, encoding="cp1250") as f:
        p.feed(f.read())
    p.close()
    return p


def main(folder):
    pages = {}
    for name in sorted(os.listdir(folder)):
        if re.fullmatch(r"(d|\d{4})\.htm", name):
            pages[name] = parse(os.path.join(folder, name))

    def lands(target, where):
        file, _, anchor = target.partition("#")
        if file not in pages:
            sys.exit(f"{where}: {target}: no page {file}")
        if anchor and anchor not in pages[file].anchors:
            sys.exit(f"{where}: {target}: no anchor {anchor}")

    for name, p in pages.items():
        for target, _ in p.links:
            lands(target, name)
    facts = []
    for n, p in pages.items():
        facts.append(f"page {n} {p.title}")
        facts += [f"link {n} {target} {text}" for target, text in p.links]
    for sitemap in ("d.hhc", "d.hhk"):
        path = os.path.join(folder, sitemap)
        if not os.path.exists(path):
            continue
        entries = parse(path).links
        for target, _ in entries:
            lands(target, sitemap)
        facts += [f"{sitemap} {t} {n}" for t, n in entries]
    aliases = os.path.join(folder, "dopl.txt")
    if os.path.exists(aliases):
        with open(aliases, encoding="cp1250", newline="") as f:
            text = f.read()
        body, _, map_section = text.partition("\r\n\r\n[MAP]\r\n")
        if map_section != "#define IDH_TOPTOP99999 99999\r\n#include d.h\r\n":
            sys.exit("dopl.txt: no map section")
        topics = {}
        for line in body.split("\r\n"):
            if not line:
                continue
            m = re.fullmatch(r"X(\d{5})=(\d{4}\.htm#\d{5})", line)
            if not m:
                sys.exit(f"dopl.txt: {line!r}")
            lands(m.group(2), "dopl.txt")
            topics[m.group(1)] = m.group(2)
        with open(os.path.join(folder, "d.h"), encoding="ascii", newline="") as f:
            defined = re.findall(r"#define X(\d{5}) (\d{5})\r\n", f.read())
        if [a for a, b in defined] != list(topics) or any(a != b for a, b in defined):
            sys.exit("d.h does not define the aliases' topics")
        facts += [f"topic {a} {t}" for a, t in topics.items()]
    print("\n".join(facts))


main(sys.argv[1])
