#!/usr/bin/python3
"""The other end of a serial line for the COM port tests: answers PING with
PONG, stays silent until GO, then floods 10000 bytes and expects the same
bytes back. What it saw goes to the report file, one line a step."""
import sys
import serial

device, report_path = sys.argv[1], sys.argv[2]
FLOOD = bytes(i % 251 for i in range(10000))


def report(line):
    with open(report_path, "a") as f:
        f.write(line + "\n")


def read_exactly(port, n):
    data = b""
    while len(data) < n:
        chunk = port.read(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


port = serial.Serial(device, 9600, timeout=60)
report("ready")
if read_exactly(port, 4) == b"PING":
    report("got PING")
    port.write(b"PONG")
if read_exactly(port, 2) == b"GO":
    report("got GO")
    port.write(FLOOD)
    port.flush()
    back = read_exactly(port, len(FLOOD))
    report("echo whole" if back == FLOOD else "echo differs: %d bytes" % len(back))
port.close()
