#!/usr/bin/python3
"""The independent side of the dBase tests: tables written by the `dbf`
library (and a dBase IV table with its .dbt laid out here by hand, which that
library does not write), and every table read back by `dbfread`.

  dbase_peer.py write KIND PATH     KIND: db3, db4, fp, vfp
  dbase_peer.py czech KIND PATH     KIND: db3, fp; names that begin with Czech
                                    letters, records 2 and 4 deleted
  dbase_peer.py binary PATH         a Visual FoxPro table of the binary kinds:
                                    ID I, CASTKA Y, KDY T, CISLO B, NAZEV C(5)
  dbase_peer.py dump PATH           one line per record, deleted ones too:
                                    D|NAZEV|CENA|DEN|POZN  (D is * or blank)
  dbase_peer.py count PATH          the header's count and whether the file ends in 0x1A
"""
import datetime
import struct
import sys

# Memo lengths around the block sizes of every kind (64 and 512 bytes).
MEMOS = [0, 1, 55, 56, 63, 64, 100, 503, 504, 511, 512, 513, 2000]
DELETED = {2, 5}


def memo_text(i, n):
    letters = "abcdefghijklmnopqrstuvwxyz"
    return "".join(letters[(i + k) % 26] for k in range(n))


def rows():
    for i, n in enumerate(MEMOS):
        yield ("Zbozi%d" % i, 1.25 * i - 3, datetime.date(2024, 1 + i % 12, 1 + i), memo_text(i, n))


def write_dbf_library(kind, path):
    import dbf
    t = dbf.Table(path, "NAZEV C(10); CENA N(8,2); DEN D; POZN M", dbf_type=kind, codepage="cp1250")
    t.open(dbf.READ_WRITE)
    for r in rows():
        t.append(r)
    for i in sorted(DELETED):
        with t[i] as rec:
            dbf.delete(rec)
    t.close()


CZECH = [("Čaj", 10, "čaj zelený"), ("Šunka", 20, "smazaná"), ("Žluťoučký", 30, "kůň"),
         ("Řepa", 40, ""), ("mouka", 50, "hladká")]
CZECH_DELETED = {1, 3}


def write_czech(kind, path):
    import dbf
    t = dbf.Table(path, "NAZEV C(10); CENA N(8,2); DEN D; POZN M", dbf_type=kind, codepage="cp1250")
    t.open(dbf.READ_WRITE)
    for name, cena, memo in CZECH:
        t.append((name, cena, datetime.date(2024, 5, 1), memo))
    for i in sorted(CZECH_DELETED):
        with t[i] as rec:
            dbf.delete(rec)
    t.close()


def write_binary(path):
    import dbf
    import decimal
    t = dbf.Table(path, "ID I; CASTKA Y; KDY T; CISLO B; NAZEV C(5)", dbf_type="vfp", codepage="cp1250")
    t.open(dbf.READ_WRITE)
    t.append((7, decimal.Decimal("12.3400"), datetime.datetime(2024, 5, 1, 10, 20, 30), 2.5, "ab"))
    t.close()


def write_db4(path):
    """dBase IV (version 139) with a .dbt of 512-byte blocks: each memo
    preceded by FF FF 08 00 and its length + 8."""
    block = 512
    memo = bytearray(block)
    records = []
    next_block = 1
    for i, (name, cena, den, text) in enumerate(rows()):
        pointer = b" " * 10
        if text:
            body = b"\xff\xff\x08\x00" + struct.pack("<I", len(text) + 8) + text.encode("ascii")
            blocks = (len(body) + block - 1) // block
            memo += body + b"\0" * (blocks * block - len(body))
            pointer = ("%10d" % next_block).encode()
            next_block += blocks
        rec = (b"*" if i in DELETED else b" ") + name.encode().ljust(10) + ("%8.2f" % cena).encode() + den.strftime("%Y%m%d").encode() + pointer
        records.append(rec)
    struct.pack_into("<I", memo, 0, next_block)
    struct.pack_into("<H", memo, 20, block)
    fields = [(b"NAZEV", b"C", 10, 0), (b"CENA", b"N", 8, 2), (b"DEN", b"D", 8, 0), (b"POZN", b"M", 10, 0)]
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(f[2] for f in fields)
    head = struct.pack("<BBBBIHH", 139, 124, 5, 17, len(records), header_length, record_length) + b"\0" * 17 + b"\xc8" + b"\0\0"
    for name, typ, length, dec in fields:
        head += name.ljust(11, b"\0") + typ + b"\0" * 4 + bytes([length, dec]) + b"\0" * 14
    head += b"\r"
    with open(path, "wb") as f:
        f.write(head + b"".join(records) + b"\x1a")
    with open(path[:-4] + ".dbt", "wb") as f:
        f.write(bytes(memo))


def dump(path):
    import dbfread
    table = dbfread.DBF(path, load=True, encoding="cp1250", char_decode_errors="strict")
    # dbfread keeps live and deleted records apart; the file order comes from the raw marks.
    with open(path, "rb") as f:
        raw = f.read()
    count, header_length, record_length = struct.unpack_from("<IHH", raw, 4)
    live, dead = iter(table.records), iter(table.deleted)
    for n in range(count):
        mark = raw[header_length + n * record_length]
        rec = next(dead) if mark == ord("*") else next(live)
        values = list(rec.values()) + [None] * 4
        name, cena, den, pozn = values[0], values[1], values[2], values[3]
        cena = "" if cena is None else "%.2f" % cena
        den = "" if den is None else den.strftime("%Y%m%d")
        pozn = pozn or ""
        if isinstance(pozn, str):
            pozn = pozn.encode("cp1250")
        # dbfread takes a dBase IV memo's stored length (the text + 8) as the
        # text's length and reads 8 bytes too many: the block's zero padding
        # or the head of the next memo, cut off here.
        pozn = pozn.split(b"\xff\xff\x08\x00")[0].rstrip(b"\0").decode("cp1250")
        print("%s|%s|%s|%s|%s" % ("*" if mark == ord("*") else " ", name.rstrip(), cena, den, pozn))


def count(path):
    with open(path, "rb") as f:
        raw = f.read()
    print(struct.unpack_from("<I", raw, 4)[0], "end" if raw[-1:] == b"\x1a" else "no-end")


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "write":
        if sys.argv[2] == "db4":
            write_db4(sys.argv[3])
        else:
            write_dbf_library(sys.argv[2], sys.argv[3])
    elif what == "czech":
        write_czech(sys.argv[2], sys.argv[3])
    elif what == "binary":
        write_binary(sys.argv[2])
    elif what == "dump":
        dump(sys.argv[2])
    elif what == "count":
        count(sys.argv[2])
