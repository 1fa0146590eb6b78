#!/usr/bin/python3
"""The reference for tarvo_bench_terminal: the same sequence of full, changing
80x25 screens drawn through ncurses (Python's curses), one refresh a screen.
Usage: curses_redraw.py FRAMES"""
import curses
import sys

FOREGROUNDS = [196, 46, 21, 226, 201, 51, 231, 208]
BACKGROUNDS = [16, 17, 22, 52, 53, 58, 23, 236]
ROWS, COLUMNS = 25, 80


def main(screen):
    frames = int(sys.argv[1])
    curses.curs_set(0)
    for f in range(8):
        for b in range(8):
            curses.init_pair(1 + f * 8 + b, FOREGROUNDS[f], BACKGROUNDS[b])
    for k in range(frames):
        for r in range(ROWS):
            for c in range(COLUMNS):
                if r == ROWS - 1 and c == COLUMNS - 1:
                    continue  # curses cannot write the last cell with addch
                ch = chr(ord('A') + (r + c + k) % 26)
                pair = 1 + ((r + k) % 8) * 8 + (c // 10 + k) % 8
                screen.addch(r, c, ch, curses.color_pair(pair))
        screen.refresh()


curses.wrapper(main)
