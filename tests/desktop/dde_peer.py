#!/usr/bin/python3
"""Another program in a DDE conversation with the runtime, speaking the wire
of the runtime's DDE stand-in (header line of words + LF, payload of the
byte count the header ends with). Modes:
  client REPORT       - the client of the runtime's service Host/Input/Smessage
  server REPORT TEXT  - the service Control/Output/Command, which sends TEXT
                        through the hot link and takes pokes and commands
What it saw goes to REPORT, one line a step."""
import os
import socket
import stat
import sys
import time

PAYLOAD = {"DATA", "ADVDATA", "POKE", "EXECUTE"}


def folder():
    return os.path.join(os.environ["XDG_RUNTIME_DIR"], "tarvo-dde")


def report(line):
    with open(sys.argv[2], "a") as f:
        f.write(line + "\n")


class Wire:
    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def _read(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.pending += chunk
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def read(self):
        while b"\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.pending += chunk
        header, self.pending = self.pending.split(b"\n", 1)
        words = header.decode().split(" ")
        payload = b""
        if words[0] in PAYLOAD:
            payload = self._read(int(words.pop()))
        return words, payload

    def send(self, words, payload=None):
        header = " ".join(words + ([str(len(payload))] if payload is not None else []))
        self.sock.sendall(header.encode() + b"\n" + (payload or b""))


def client():
    path = os.path.join(folder(), "Host")
    deadline = time.time() + 60
    while not os.path.exists(path) and time.time() < deadline:
        time.sleep(0.05)
    report("socket %o folder %o" % (stat.S_IMODE(os.stat(path).st_mode), stat.S_IMODE(os.stat(folder()).st_mode)))
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(path)
    wire = Wire(sock)
    wire.send(["CONNECT", "Nic"])
    report("wrong topic " + wire.read()[0][0])
    wire.send(["CONNECT", "Input"])
    report("connect " + wire.read()[0][0])
    wire.send(["ADVISE", "Smessage"])
    report("advise " + wire.read()[0][0])
    data = None
    while data is None and time.time() < deadline:
        wire.send(["REQUEST", "Smessage"])
        while True:
            words, payload = wire.read()
            if words[0] == "ADVDATA":
                data = payload
                continue
            if words[0] == "DATA":
                data = payload
            break
        if data is None:
            time.sleep(0.05)
    report("data %d %s" % (len(data), data[:10].decode()))
    wire.send(["POKE", "Smessage"], b"x")
    report("poke " + wire.read()[0][0])
    # The procedure waits for this file before it ends.
    open("peer.done", "w").close()


def server(text):
    os.makedirs(folder(), mode=0o700, exist_ok=True)
    path = os.path.join(folder(), "Control")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    os.chmod(path, 0o600)
    listener.listen(1)
    report("ready")
    conn, _ = listener.accept()
    wire = Wire(conn)
    try:
        while True:
            words, payload = wire.read()
            verb = words[0]
            if verb == "CONNECT":
                wire.send(["OK" if words[1] == "Output" else "NO"])
            elif verb == "REQUEST":
                wire.send(["NONE"])
            elif verb == "ADVISE":
                wire.send(["OK"])
                wire.send(["ADVDATA", words[1]], text)
            elif verb == "POKE":
                report("poke %s %s" % (words[1], payload.decode()))
                wire.send(["OK"])
            elif verb == "EXECUTE":
                report("execute " + payload.decode())
                wire.send(["OK"])
            else:
                wire.send(["NO"])
    except EOFError:
        report("closed")
    os.unlink(path)


if sys.argv[1] == "client":
    client()
else:
    server(sys.argv[3].encode())
