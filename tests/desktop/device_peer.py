#!/usr/bin/python3
"""A device on a serial line for the request/answer tests: before the first
request it sends a stale byte the program must drop; "STAV\\r" is answered
"OK" then, after a short pause, " 0042\\r\\n" (one answer in two pieces);
"TICHO\\r" gets no answer. What it saw goes to the report file."""
import sys
import time
import serial

device, report_path = sys.argv[1], sys.argv[2]


def report(line):
    with open(report_path, "a") as f:
        f.write(line + "\n")


def read_request(port):
    data = b""
    while not data.endswith(b"\r"):
        chunk = port.read(1)
        if not chunk:
            return None
        data += chunk
    return data[:-1].decode("ascii")


port = serial.Serial(device, 9600, timeout=60)
port.write(b"X")
port.flush()
report("ready")
for _ in range(2):
    request = read_request(port)
    report("got %s" % request)
    if request == "STAV":
        port.write(b"OK")
        port.flush()
        time.sleep(0.03)
        port.write(b" 0042\r\n")
        port.flush()
time.sleep(0.5)
port.close()
