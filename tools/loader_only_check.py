#!/usr/bin/env python3
"""Fail when a program that should see the driver only as the loaded shared
object defines driver symbols itself.

Usage: loader_only_check.py PROGRAM BUILD_DIR [ALLOWED_MODULE...]
  Every global code or data symbol of a driver module archive (lib<module>.a
  under BUILD_DIR/src) that PROGRAM defines is reported, except those of the
  allowed modules (the batch decoder the end-to-end tests link). A linked
  program turns the modules' hidden symbols into local ones, so PROGRAM's
  local definitions count too.
"""
import os
import subprocess
import sys

from standin_check import STRONG, module_archives


def archive_symbols(path):
    out = subprocess.run(["nm", "--defined-only", "-g", "-P", path], check=True, capture_output=True,
                         text=True).stdout
    return {f[0] for f in (line.split() for line in out.splitlines()) if len(f) >= 2 and f[1] in STRONG}


def program_symbols(path):
    out = subprocess.run(["nm", "--defined-only", "-P", path], check=True, capture_output=True, text=True).stdout
    return {f[0] for f in (line.split() for line in out.splitlines()) if len(f) >= 2 and f[1].upper() in STRONG}


def main(argv):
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
