#!/usr/bin/env python3
"""Converts a window dump of `xwd` (ZPixmap, 24 or 32 bits a pixel) to PNG.

Usage: xwd_to_png.py IN.xwd OUT.png
Only the standard library is used, so the screenshot script needs nothing more.
"""
import struct
import sys
import zlib


def shift_of(mask):
    s = 0
    while mask and not mask & 1:
        mask >>= 1
        s += 1
    return s


def read_xwd(path):
    data = open(path, "rb").read()
    if len(data) < 100:
        raise ValueError("no XWD header")
    f = struct.unpack(">25I", data[:100])
    header_size, fmt, width, height = f[0], f[2], f[4], f[5]
    byte_order, bpp, bytes_per_line = f[7], f[11], f[12]
    red_mask, green_mask, blue_mask, ncolors = f[14], f[15], f[16], f[19]
    if fmt != 2 or bpp not in (24, 32):
        raise ValueError("unsupported XWD format %d/%d" % (fmt, bpp))
    offset = header_size + ncolors * 12
    if len(data) < offset + bytes_per_line * height:
        raise ValueError("XWD file truncated")
    rs, gs, bs = shift_of(red_mask), shift_of(green_mask), shift_of(blue_mask)
    step = bpp // 8
    order = "little" if byte_order == 0 else "big"
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        out = bytearray()
        for x in range(0, width * step, step):
            v = int.from_bytes(line[x:x + step], order)
            out += bytes((((v & red_mask) >> rs) & 0xFF, ((v & green_mask) >> gs) & 0xFF, ((v & blue_mask) >> bs) & 0xFF))
        rows.append(bytes(out))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        c = struct.pack(">I", len(body)) + kind + body
        return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path + ".tmp", "wb") as f:
        f.write(png)
    import os
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: xwd_to_png.py IN.xwd OUT.png")
    width, height, rows = read_xwd(sys.argv[1])
    write_png(sys.argv[2], width, height, rows)


if __name__ == "__main__":
    main()
