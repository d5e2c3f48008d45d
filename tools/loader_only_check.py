#!/usr/bin/env python3
"""Fail when a program that should see the driver only as the loaded shared
object defines driver symbols itself, or when its sources read the driver's
own headers.

Usage: loader_only_check.py PROGRAM BUILD_DIR [ALLOWED_MODULE...]
  Every global code or data symbol of a driver module archive (lib<module>.a
  under BUILD_DIR/src) that PROGRAM defines is reported, except those of the
  allowed modules (the batch decoder the end-to-end tests link). A linked
  program turns the modules' hidden symbols into local ones, so PROGRAM's
  local definitions count too.
       loader_only_check.py --sources SOURCE_DIR TEST_FOLDER [ALLOWED_HEADER...]
  Every header under SOURCE_DIR/src that a file of TEST_FOLDER includes,
  directly or through the test headers it includes, is reported unless it
  matches an allowed pattern (relative to src/, as the include names it):
  a record type read from a driver header is the test's copy, not the
  loaded driver's.
"""
import fnmatch
import os
import re
import subprocess
import sys

STRONG = set("TDBRG")  # code, data, bss, read-only, small data


def module_archives(build_dir):
    found = []
    for root, _, files in os.walk(os.path.join(build_dir, "src")):
        found += [os.path.join(root, f) for f in files if f.startswith("libvorn_") and f.endswith(".a")]
    return sorted(found)


def archive_symbols(path):
    out = subprocess.run(["nm", "--defined-only", "-g", "-P", path], check=True, capture_output=True,
                         text=True).stdout
    return {f[0] for f in (line.split() for line in out.splitlines()) if len(f) >= 2 and f[1] in STRONG}


def program_symbols(path):
    out = subprocess.run(["nm", "--defined-only", "-P", path], check=True, capture_output=True, text=True).stdout
    return {f[0] for f in (line.split() for line in out.splitlines()) if len(f) >= 2 and f[1].upper() in STRONG}


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def check_sources(source_dir, folder, allowed):
    search = [os.path.join(source_dir, d) for d in ("include", "src", "platform/include", "tests")]
    driver_root = os.path.join(source_dir, "src") + os.sep
    todo = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith((".cpp", ".h")))
    seen, problems = set(todo), []
    while todo:
        path = todo.pop()
        with open(path) as f:
            names = INCLUDE.findall(f.read())
        for name in names:
            found = next((os.path.join(d, name) for d in search if os.path.exists(os.path.join(d, name))), None)
            if not found:
                continue
            if found.startswith(driver_root):
                if not any(fnmatch.fnmatch(name, pattern) for pattern in allowed):
                    problems.append(f"{os.path.relpath(path, source_dir)} includes the driver's {name}")
            elif found not in seen and found.startswith(os.path.join(source_dir, "tests") + os.sep):
                seen.add(found)
                todo.append(found)
    for p in sorted(problems):
        print(p)
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "--sources":
        return check_sources(argv[2], argv[3], argv[4:]) if len(argv) >= 4 else 2
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, build_dir, allowed = argv[1], argv[2], {f"lib{m}.a" for m in argv[3:]}
    archives = [a for a in module_archives(build_dir) if os.path.basename(a) not in allowed]
    if not archives:
        print(f"no driver module archives under {build_dir}/src", file=sys.stderr)
        return 1
    defined = program_symbols(program)
    found = {}
    for a in archives:
        for sym in sorted(archive_symbols(a) & defined):
            found.setdefault(sym, os.path.basename(a))
    for sym, archive in sorted(found.items()):
        print(f"{os.path.basename(program)} defines {sym} of {archive}")
    if found:
        print(f"{len(found)} driver symbols in {program}: it must reach the driver only through the loader")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
