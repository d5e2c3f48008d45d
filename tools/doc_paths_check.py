#!/usr/bin/env python3
"""Fail when the paths section of docs/architecture.md names a file or a
function that does not exist, names a hop the path does not reach, or when
the README does not link to it.

Usage: doc_paths_check.py [SOURCE_DIR]   (default: the checkout this file is in)
  Every `file:function` in the section (file relative to src/, or from the
  checkout's top when it starts with platform/) must name a file that
  holds the function. Each numbered path is a chain: a hop after the first
  must be called by the body of a hop before it in the same path, or be
  installed as a hook that the text names in backticks since the hop
  before (a source line takes the function as a value and names the
  hook), or be called in a file the text names alone, as `file`, since the
  hop before. A function beside the chain is written `function` (`file`) and is
  only checked to exist.
"""
import os
import re
import sys

HEADING = "## Paths through the code"
ANCHOR = "docs/architecture.md#paths-through-the-code"
FILE = r"[\w./-]+\.(?:cpp|h|ll|yy|def)"
HOP = re.compile(r"`(" + FILE + r"):(\w+)`")
BESIDE = re.compile(r"`(\w+)` \(`(" + FILE + r")`\)")
HOOK = re.compile(r"`([A-Za-z_][\w.>-]*)`")
NAMED_FILE = re.compile(r"`(" + FILE + r")`")
# A path: a line ending in ':' and the numbered list that follows it.
PATH = re.compile(r"^[^\n]*:\n1\. .*?(?=\n\n|\Z)", re.S | re.M)


def section(text):
    start = text.find(HEADING + "\n")
    if start < 0:
        return None
    end = text.find("\n## ", start + len(HEADING))
    return text[start:end if end >= 0 else len(text)]


def shown_path(name):
    return name if name.startswith("platform/") else "src/" + name


def bodies(text, function):
    """The bodies of every definition of function in text, joined."""
    found = []
    for m in re.finditer(r"\b" + re.escape(function) + r"\s*\(", text):
        i, depth = m.end(), 1
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        j = i
        while j < len(text) and text[j] not in "{;,)=":
            j += 1
        if j >= len(text) or text[j] != "{":
            continue
        k, depth = j + 1, 1
        while k < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[k], 0)
            k += 1
        found.append(text[j:k])
    return "\n".join(found)


class Sources:
    def __init__(self, source_dir):
        self.dir = source_dir
        self.cache = {}
        self._lines = None

    def read(self, shown):
        if shown not in self.cache:
            with open(os.path.join(self.dir, shown), errors="replace") as f:
                self.cache[shown] = f.read()
        return self.cache[shown]

    def lines(self):
        """Every line of the driver and the platform sources."""
        if self._lines is None:
            self._lines = []
            for top in ("src", "platform"):
                for root, _, files in os.walk(os.path.join(self.dir, top)):
                    for name in files:
                        if re.search(r"\.(cpp|h)$", name):
                            with open(os.path.join(root, name), errors="replace") as f:
                                self._lines.extend(f.read().splitlines())
        return self._lines

    def installed_as(self, function, hook):
        """Whether a line takes function as a value (not a call) and names hook besides it."""
        value = re.compile(r"\b" + re.escape(function) + r"\b(?!\s*\()")
        for line in self.lines():
            if function in line and value.search(line) and hook in value.sub("", line):
                return True
        return False


def check_path(text, sources, problems):
    hops = [(m.start(), m.group(1), m.group(2)) for m in HOP.finditer(text)]
    earlier = []  # bodies of the hops before
    last_end = 0
    for index, (start, name, function) in enumerate(hops):
        body = bodies(sources.read(shown_path(name)), function)
        if index:
            called = any(re.search(r"\b" + re.escape(function) + r"\s*\(", b) for b in earlier)
            between = HOP.sub("", text[last_end:start])
            hooks = [h.split(".")[-1].split(">")[-1] for h in HOOK.findall(between)]
            hooked = any(sources.installed_as(function, h) for h in hooks if h)
            # A call from code the text points at by its file alone (a template header).
            from_file = any(
                os.path.isfile(os.path.join(sources.dir, shown_path(f))) and
                re.search(r"\b" + re.escape(function) + r"\s*\(", sources.read(shown_path(f)))
                for f in NAMED_FILE.findall(between))
            if not called and not hooked and not from_file:
                problems.append(f"{shown_path(name)}:{function} is neither called by a hop before it "
                                "nor installed as a hook the text names")
        earlier.append(body)
        last_end = start + len(name) + len(function) + 3


def check(source_dir):
    with open(os.path.join(source_dir, "docs", "architecture.md")) as f:
        paths = section(f.read())
    if paths is None:
        print(f"docs/architecture.md has no '{HEADING}' section")
        return 1
    problems = []
    named = HOP.findall(paths) + [(f, fn) for fn, f in BESIDE.findall(paths)]
    if not HOP.findall(paths):
        problems.append("the paths section names no file:function")
    sources = Sources(source_dir)
    missing = False
    for name, function in named:
        shown = shown_path(name)
        if not os.path.isfile(os.path.join(source_dir, shown)):
            problems.append(f"{shown} does not exist (named with {function})")
            missing = True
            continue
        if not re.search(r"\b" + re.escape(function) + r"\s*\(", sources.read(shown)):
            problems.append(f"{shown} has no function {function}")
            missing = True
    if not missing:
        for path in PATH.findall(paths):
            check_path(path, sources, problems)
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
