#!/usr/bin/env python3
"""The build targets a chosen set of tests needs, read from a configured build's ctest files.

    test_programs.py BUILD [-R REGEX] [-E REGEX] [-L REGEX] [-LE REGEX]

The filters mean what they mean to ctest (test name, name excluded, label, label excluded; the last -R and
-E count, and each -L and each -LE given must match a label of the test). Prints one
target a line: the program each chosen test runs, or, for a test whose command is no target of the build
(a script run by cmake), the target named after the test when there is one, else "all".
"""
import os
import re
import subprocess
import sys

FILTERS = {"-R": "regex", "--tests-regex": "regex", "-E": "exclude", "--exclude-regex": "exclude",
           "-L": "label", "--label-regex": "label", "-LE": "label_exclude", "--label-exclude": "label_exclude"}


def read_tests(build):
    """{test name: (program file name, [labels])} from every CTestTestfile.cmake under |build|."""
    tests = {}
    for folder, _, files in os.walk(build):
        if "CTestTestfile.cmake" not in files:
            continue
        with open(os.path.join(folder, "CTestTestfile.cmake")) as f:
            text = f.read()
        for name, program in re.findall(r'add_test\(\[=\[(.+?)\]=\] "([^"]+)"', text):
            tests[name] = (os.path.basename(program), [])
        for name, labels in re.findall(r'set_tests_properties\(\[=\[(.+?)\]=\] PROPERTIES .*?LABELS "([^"]*)"', text):
            if name in tests and labels:
                tests[name][1].extend(labels.split(";"))
    return tests


def build_targets(build):
    out = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], check=True, capture_output=True,
                         text=True).stdout
    return {line.split(":")[0] for line in out.splitlines()}


def chosen(tests, regex=None, exclude=None, label=(), label_exclude=()):
    for name, (program, labels) in tests.items():
        if regex is not None and not re.search(regex, name):
            continue
        if exclude is not None and re.search(exclude, name):
            continue
        if not all(any(re.search(l, have) for have in labels) for l in label):
            continue
        if label_exclude and all(any(re.search(l, have) for have in labels) for l in label_exclude):
            continue
        yield name, program


def programs(build, **filters):
    known = build_targets(build)
    result = set()
    for name, program in chosen(read_tests(build), **filters):
        if program in known:
            result.add(program)
        elif name in known:
            result.add(name)
        else:
            return ["all"]
    return sorted(result)


def main(argv):
    if not argv:
        sys.exit(__doc__)
    build, rest, filters = argv[0], argv[1:], {"label": [], "label_exclude": []}
    while rest:
        if rest[0] not in FILTERS or len(rest) < 2:
            sys.exit(f"test_programs.py: unexpected argument {rest[0]!r}")
        try:
            re.compile(rest[1])
        except re.error as e:
            sys.exit(f"scripts/test: {rest[0]} {rest[1]!r} is no regular expression: {e}")
        key = FILTERS[rest[0]]
        if key.startswith("label"):
            filters[key].append(rest[1])
        else:
            filters[key] = rest[1]
        rest = rest[2:]
    print("\n".join(programs(build, **filters)))


if __name__ == "__main__":
    main(sys.argv[1:])
