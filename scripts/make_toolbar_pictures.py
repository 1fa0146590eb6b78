#!/usr/bin/env python3
"""Draws the toolbar's pictures as small XPM files (host/window/toolbar/).

Each button has its picture at the normal size (18 pixels high) and one of
double width and height for the large toolbar (the name with "2"); the
spacer, the text print-screen and the two keyboard buttons have one size
only. The alternative set (in "alt/") draws the same shapes in two tones. Run it again after changing a drawing; the files are kept in the
repository so that the build needs nothing but them.
"""
import math
import os
import sys

PALETTE = {
    ' ': None,
    'k': (0, 0, 0),
    'w': (255, 255, 255),
    'g': (192, 192, 192),
    'd': (128, 128, 128),
    'b': (0, 64, 192),
    'B': (0, 0, 128),
    'l': (96, 160, 240),
    'y': (255, 220, 64),
    'o': (200, 120, 0),
    'r': (200, 0, 0),
    'G': (0, 140, 0),
    'p': (240, 240, 200),
}

FONT = {  # 3 x 5
    'A': ['010', '101', '111', '101', '101'], 'C': ['011', '100', '100', '100', '011'],
    'E': ['111', '100', '110', '100', '111'], 'F': ['111', '100', '110', '100', '100'],
    'O': ['010', '101', '101', '101', '010'], 'R': ['110', '101', '110', '101', '101'],
    'S': ['011', '100', '010', '001', '110'], 'T': ['111', '010', '010', '010', '010'],
    'V': ['101', '101', '101', '101', '010'], '2': ['110', '001', '010', '100', '111'],
    '?': ['110', '001', '010', '000', '010'], 'N': ['101', '111', '111', '111', '101'],
    '1': ['010', '110', '010', '010', '111'], '+': ['000', '010', '111', '010', '000'],
    '-': ['000', '000', '111', '000', '000'], '=': ['000', '111', '000', '111', '000'],
}


class Picture:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[' '] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.set(xx, yy, c)

    def frame(self, x, y, w, h, c):
        for xx in range(x, x + w):
            self.set(xx, y, c)
            self.set(xx, y + h - 1, c)
        for yy in range(y, y + h):
            self.set(x, yy, c)
            self.set(x + w - 1, yy, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, c, width=1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - width <= d <= r:
                    self.set(x, y, c)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            glyph = FONT[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == '1':
                        self.fill(x + gx * scale, y + gy * scale, scale, scale, c)
            x += 4 * scale

    def two_tone(self):
        flat = Picture(self.w, self.h)
        for y in range(self.h):
            for x in range(self.w):
                c = self.px[y][x]
                if c != ' ':
                    r, g, b = PALETTE[c]
                    flat.px[y][x] = 'B' if 299 * r + 587 * g + 114 * b < 160000 else 'w'
        return flat

    def doubled(self):
        big = Picture(self.w * 2, self.h * 2)
        for y in range(self.h):
            for x in range(self.w):
                big.fill(2 * x, 2 * y, 2, 2, self.px[y][x])
        return big

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row})
        lines = ['/* XPM */', 'static char *%s[] = {' % name.lower(),
                 '"%d %d %d 1",' % (self.w, self.h, len(used))]
        for c in used:
            rgb = PALETTE[c]
            lines.append('"%s c %s",' % (c, 'None' if rgb is None else '#%02X%02X%02X' % rgb))
        rows = ['"%s"' % ''.join(row) for row in self.px]
        lines.append(',\n'.join(rows))
        lines.append('};')
        return '\n'.join(lines) + '\n'


def question(p, cx, cy, c):
    p.disc(cx, cy, 7.5, c)
    p.text(int(cx) - 3, int(cy) - 5, '?', 'w', 2)


def magnifier(p, x=1, y=1):
    p.ring(x + 5.5, y + 5.5, 5.5, 'k', 1.5)
    p.disc(x + 5.5, y + 5.5, 4.1, 'l')
    p.set(x + 4, y + 3, 'w'); p.set(x + 3, y + 4, 'w')
    for i in range(4):
        p.fill(x + 9 + i, y + 9 + i, 2, 2, 'o')


def monitor(p):
    p.fill(1, 1, 18, 13, 'k')
    p.fill(2, 2, 16, 11, 'w')
    p.fill(8, 14, 4, 2, 'd')
    p.fill(5, 16, 10, 2, 'd')


def keycap(p, x, y, w, h, label=None):
    p.fill(x, y, w, h, 'w')
    p.frame(x, y, w, h, 'k')
    p.line(x + 1, y + h - 2, x + w - 2, y + h - 2, 'd')
    if label:
        p.text(x + (w - 3) // 2, y + (h - 5) // 2 - 1, label, 'k')


def draw(name):
    if name == 'SPACE':
        return Picture(4, 18)
    if name == 'TARVO':
        p = Picture(42, 18)
        p.fill(1, 1, 40, 16, 'B')
        p.frame(1, 1, 40, 16, 'k')
        p.text(11, 5, 'TARVO', 'y')
        p.fill(4, 12, 34, 2, 'l')
        return p
    if name == 'HELP':
        p = Picture(18, 18)
        question(p, 9, 9, 'b')
        return p
    if name == 'HELPA':  # the manual: a book with the question mark
        p = Picture(18, 18)
        p.fill(2, 2, 13, 15, 'G')
        p.frame(2, 2, 13, 15, 'k')
        p.fill(14, 3, 2, 14, 'p')
        p.line(15, 3, 15, 17, 'k')
        p.line(3, 16, 15, 16, 'p')
        p.text(5, 5, '?', 'w', 2)
        return p
    if name == 'HELPC':  # the help of commands: the question mark with a prompt
        p = Picture(18, 18)
        question(p, 10, 8, 'r')
        p.fill(0, 13, 7, 5, 'k')
        p.text(1, 13, 'C', 'w')
        p.set(5, 15, 'w')
        return p
    if name == 'F2':  # a disk: to save
        p = Picture(18, 18)
        p.fill(1, 1, 16, 16, 'B')
        p.fill(4, 1, 10, 6, 'w')
        p.fill(10, 2, 2, 4, 'B')
        p.fill(3, 10, 12, 7, 'g')
        p.text(6, 11, 'F2', 'k')
        p.frame(1, 1, 16, 16, 'k')
        return p
    if name == 'CUT':
        p = Picture(18, 18)
        p.line(5, 1, 11, 11, 'd'); p.line(6, 1, 12, 11, 'd')
        p.line(12, 1, 6, 11, 'd'); p.line(11, 1, 5, 11, 'd')
        p.ring(5, 14, 3.5, 'r', 1.5)
        p.ring(13, 14, 3.5, 'r', 1.5)
        return p
    if name == 'COPY':
        p = Picture(18, 18)
        for x, y in ((1, 1), (7, 6)):
            p.fill(x, y, 10, 12, 'w')
            p.frame(x, y, 10, 12, 'k')
            for r in range(3, 10, 2):
                p.line(x + 2, y + r, x + 7, y + r, 'b')
        return p
    if name == 'PASTE':
        p = Picture(18, 18)
        p.fill(2, 3, 12, 14, 'o')
        p.frame(2, 3, 12, 14, 'k')
        p.fill(5, 1, 6, 4, 'd')
        p.frame(5, 1, 6, 4, 'k')
        p.fill(8, 7, 9, 11, 'w')
        p.frame(8, 7, 9, 11, 'k')
        for r in range(10, 16, 2):
            p.line(10, r, 14, r, 'b')
        return p
    if name == 'TPSCR':  # text print-screen: the screen with lines of text
        p = Picture(20, 18)
        monitor(p)
        p.text(3, 4, 'T', 'B')
        for r in (4, 6, 8, 10):
            p.line(7, r, 15, r, 'k')
        return p
    if name == 'GPSCR':  # graphic print-screen: the screen with a picture
        p = Picture(20, 18)
        monitor(p)
        p.fill(2, 2, 16, 11, 'l')
        p.disc(14, 5, 2, 'y')
        for i in range(6):
            p.line(2 + i, 12 - i, 12 - i + 2 * i, 12 - i, 'G')
        p.line(10, 12, 17, 8, 'G')
        p.fill(11, 10, 7, 3, 'G')
        return p
    if name == 'KALK':
        p = Picture(18, 18)
        p.fill(2, 0, 14, 18, 'd')
        p.frame(2, 0, 14, 18, 'k')
        p.fill(4, 2, 10, 4, 'G')
        p.text(10, 2, '1', 'k')
        for r in range(3):
            for c in range(3):
                p.fill(4 + c * 4, 8 + r * 3, 2, 2, 'w')
        p.fill(4, 17 - 1, 10, 1, 'k')
        return p
    if name == 'HLEDEJ':
        p = Picture(18, 18)
        magnifier(p, 2, 1)
        return p
    if name in ('DALSI', 'ZPET'):
        p = Picture(18, 18)
        magnifier(p, 0, 0)
        y = 15
        if name == 'DALSI':
            p.line(7, y, 16, y, 'r'); p.line(7, y + 1, 16, y + 1, 'r')
            p.line(13, y - 3, 16, y, 'r'); p.line(13, y + 4, 16, y + 1, 'r')
        else:
            p.line(1, y, 10, y, 'r'); p.line(1, y + 1, 10, y + 1, 'r')
            p.line(4, y - 3, 1, y, 'r'); p.line(4, y + 4, 1, y + 1, 'r')
        return p
    if name == 'UNIK':  # Esc: the way out
        p = Picture(18, 18)
        p.fill(2, 1, 9, 16, 'o')
        p.frame(2, 1, 9, 16, 'k')
        p.set(8, 9, 'y')
        p.fill(10, 8, 7, 2, 'r')
        p.line(13, 5, 16, 8, 'r'); p.line(13, 12, 16, 9, 'r')
        p.line(12, 5, 15, 8, 'r'); p.line(12, 12, 15, 9, 'r')
        return p
    if name == 'PSCR':  # the picture print-screen into a file: a camera
        p = Picture(20, 18)
        p.fill(1, 5, 18, 11, 'd')
        p.frame(1, 5, 18, 11, 'k')
        p.fill(6, 3, 7, 3, 'd')
        p.frame(6, 3, 7, 3, 'k')
        p.disc(10, 10.5, 4, 'k')
        p.disc(10, 10.5, 2.6, 'l')
        p.set(9, 9, 'w')
        p.fill(15, 7, 2, 1, 'y')
        return p
    if name == 'KLA':
        p = Picture(38, 36)
        p.fill(0, 6, 38, 24, 'g')
        p.frame(0, 6, 38, 24, 'k')
        for r in range(3):
            for c in range(6):
                keycap(p, 2 + c * 6 + (r % 2) * 2, 8 + r * 6, 5, 5)
        keycap(p, 8, 25, 22, 4)
        return p
    if name == 'NUM':
        p = Picture(38, 36)
        p.fill(6, 0, 26, 36, 'g')
        p.frame(6, 0, 26, 36, 'k')
        labels = ['=', '+', '-', '1']
        for r in range(4):
            for c in range(3):
                keycap(p, 8 + c * 8, 2 + r * 8, 7, 7)
        keycap(p, 8, 34 - 2, 23, 2)
        p.text(10, 4, '1', 'k'); p.text(18, 4, '2', 'k')
        p.text(26, 12, '+', 'k'); p.text(26, 4, '-', 'k')
        return p
    if name == 'ENTER':
        p = Picture(18, 18)
        p.fill(12, 2, 3, 11, 'b')
        p.fill(4, 10, 11, 3, 'b')
        for i in range(5):
            p.line(5 - i + 4, 11 - i, 5 - i + 4, 11 + i, 'b')
        p.fill(3, 11, 1, 1, 'b')
        return p
    raise KeyError(name)


SINGLE = {'SPACE', 'TPSCR', 'KLA', 'NUM'}
NAMES = ['SPACE', 'TARVO', 'HELP', 'HELPA', 'HELPC', 'F2', 'CUT', 'COPY', 'PASTE', 'TPSCR', 'GPSCR', 'KALK',
         'HLEDEJ', 'DALSI', 'ZPET', 'UNIK', 'PSCR', 'KLA', 'NUM', 'ENTER']


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'host', 'window', 'toolbar')
    for folder, style in ((out, lambda p: p), (os.path.join(out, 'alt'), Picture.two_tone)):
        os.makedirs(folder, exist_ok=True)
        for name in NAMES:
            p = style(draw(name))
            with open(os.path.join(folder, name + '.xpm'), 'w') as f:
                f.write(p.xpm(name))
            if name not in SINGLE:
                with open(os.path.join(folder, name + '2.xpm'), 'w') as f:
                    f.write(p.doubled().xpm(name + '2'))


if __name__ == '__main__':
    main()
