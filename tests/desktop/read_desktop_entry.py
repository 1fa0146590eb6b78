#!/usr/bin/python3
"""Reads a desktop entry as the desktop does: desktop-file-validate checks
the format ("valid" when it finds nothing to complain of), then the fields
of [Desktop Entry] that a shortcut sets are printed, one a line."""
import configparser
import subprocess
import sys

path = sys.argv[1]
check = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
print("valid" if check.returncode == 0 and "error" not in check.stdout else "invalid: " + check.stdout.strip())
entry = configparser.RawConfigParser(interpolation=None, strict=True)
entry.optionxform = str
entry.read(path, encoding="utf-8")
for key in ("Name", "Exec", "Path", "Icon"):
    print("%s=%s" % (key, entry["Desktop Entry"][key]))
