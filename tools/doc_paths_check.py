#!/usr/bin/env python3
"""Fail when the paths section of docs/architecture.md names a file or a
function that does not exist, or when the README does not link to it.

Usage: doc_paths_check.py [SOURCE_DIR]   (default: the checkout this file is in)
  Every `file:function` in the section (file relative to src/, or from the
  checkout's top when it starts with platform/) must name a file that holds
  the function's name followed by "(".
"""
import os
import re
import sys

HEADING = "## Paths through the code"
ANCHOR = "docs/architecture.md#paths-through-the-code"
HOP = re.compile(r"`([\w./-]+\.(?:cpp|h|ll|yy|def)):(\w+)`")


def section(text):
    start = text.find(HEADING + "\n")
    if start < 0:
        return None
    end = text.find("\n## ", start + len(HEADING))
    return text[start:end if end >= 0 else len(text)]


def check(source_dir):
    with open(os.path.join(source_dir, "docs", "architecture.md")) as f:
        paths = section(f.read())
    if paths is None:
        print(f"docs/architecture.md has no '{HEADING}' section")
        return 1
    problems = []
    hops = HOP.findall(paths)
    if not hops:
        problems.append("the paths section names no file:function")
    for name, function in hops:
        shown = name if name.startswith("platform/") else "src/" + name
        path = os.path.join(source_dir, shown)
        if not os.path.isfile(path):
            problems.append(f"{shown} does not exist (named with {function})")
            continue
        with open(path, errors="replace") as f:
            if not re.search(r"\b" + re.escape(function) + r"\s*\(", f.read()):
                problems.append(f"{shown} has no function {function}")
    with open(os.path.join(source_dir, "README.md")) as f:
        if ANCHOR not in f.read():
            problems.append(f"README.md does not link to {ANCHOR}")
    for p in problems:
        print(p)
    return 1 if problems else 0


def main(argv):
    source_dir = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    return check(source_dir)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
