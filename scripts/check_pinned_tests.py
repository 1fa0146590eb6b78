#!/usr/bin/env python3
"""Checks that every test that docs/decisions.md names after "Pinned by"
exists in the test sources as they are now (GoogleTest tests, and script
tests registered by name with add_test).

    scripts/check_pinned_tests.py [SOURCE_ROOT]

A name is `Suite.Test`, `Suite.*` (any test of the suite) or a parameterised
`Prefix/Suite.Test/*`. Prints each missing name with its line and exits 1
when there is one; 0 otherwise."""
import os
import re
import sys

NAME = re.compile(r"^(?:(?P<prefix>\w+)/)?(?P<suite>[A-Za-z_]\w*)\.(?P<test>\*|[A-Za-z_]\w*)(?:/(?:\*|\d+))?$")
DEFINITION = re.compile(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)")
INSTANCE = re.compile(r"\b(?:INSTANTIATE_TEST_SUITE_P|INSTANTIATE_TYPED_TEST_SUITE_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*,")
# Tests that are scripts: add_test(NAME Suite.Test ...) in a CMakeLists.txt.
SCRIPT_TEST = re.compile(r"\badd_test\s*\(\s*NAME\s+(\w+)\.(\w+)\b")
SKIPPED = {"build", ".git", "node_modules"}


def test_sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith("build")]
        for name in files:
            if name.endswith((".cpp", ".cc", ".h")) or name == "CMakeLists.txt":
                yield os.path.join(folder, name)


def defined_tests(root):
    tests, instances = set(), set()
    for path in test_sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "TEST" not in text and "add_test" not in text:
            continue
        tests.update(DEFINITION.findall(text))
        tests.update(SCRIPT_TEST.findall(text))
        instances.update(INSTANCE.findall(text))
    return tests, instances


def pinned_names(decisions):
    with open(decisions, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            at = line.find("Pinned by")
            if at < 0:
                continue
            for name in re.findall(r"`([^`]+)`", line[at:]):
                if NAME.match(name):
                    yield number, name


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    tests, instances = defined_tests(root)
    suites = {suite for suite, _ in tests}
    missing = []
    for number, name in pinned_names(os.path.join(root, "docs", "decisions.md")):
        m = NAME.match(name)
        suite, test, prefix = m["suite"], m["test"], m["prefix"]
        found = suite in suites if test == "*" else (suite, test) in tests
        if found and prefix:
            found = (prefix, suite) in instances
        if not found:
            missing.append(f"docs/decisions.md:{number}: `{name}` names no test")
    for line in missing:
        print(line)
    print(f"{len(missing)} pinned test name(s) missing" if missing else "every pinned test name exists")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
