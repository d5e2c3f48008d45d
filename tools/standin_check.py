#!/usr/bin/env python3
"""Fail when a stand-in defines a symbol that real driver code also defines.

Static archives never pull a member whose symbols are already defined, so a
module that lands beside a stand-in it forgot to delete would link silently
and lose to the no-op. This reads every driver module archive with nm and
reports each strong definition a stand-in object shares with another object.

Usage: standin_check.py BUILD_DIR
       standin_check.py --objects STANDIN.o... -- OTHER.o...   (self-test)
"""
import os
import subprocess
import sys

STRONG = set("TDBRG")  # code, data, bss, read-only, small data


def defined_symbols(path):
    out = subprocess.run(["nm", "--defined-only", "-g", "-P", "-A", path],
                         check=True, capture_output=True, text=True).stdout
    by_member = {}
    for line in out.splitlines():
        # "archive[member.o]: symbol TYPE value size" or "file.o: symbol TYPE ..."
        where, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2 or fields[1] not in STRONG:
            continue
        by_member.setdefault(where, set()).add(fields[0])
    return by_member


def is_standin(member):
    return "standins" in os.path.basename(member.rstrip("]"))


def check(paths):
    members = {}
    for p in paths:
        members.update(defined_symbols(p))
    owners = {}
    for member, syms in members.items():
        if not is_standin(member):
            for s in syms:
                owners.setdefault(s, member)
    clashes = []
    for member, syms in members.items():
        if is_standin(member):
            clashes += [(s, member, owners[s]) for s in sorted(syms) if s in owners]
    for sym, standin, real in clashes:
        print(f"stand-in symbol also defined by real code: {sym}\n  stand-in: {standin}\n  real:     {real}")
    return 1 if clashes else 0


def module_archives(build_dir):
    found = []
    for root, _, files in os.walk(os.path.join(build_dir, "src")):
        found += [os.path.join(root, f) for f in files if f.startswith("libvorn_") and f.endswith(".a")]
    return sorted(found)


def main(argv):
    if len(argv) >= 2 and argv[1] == "--objects":
        return check([a for a in argv[2:] if a != "--"])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    archives = module_archives(argv[1])
    if not archives:
        print(f"no driver module archives under {argv[1]}/src", file=sys.stderr)
        return 1
    return check(archives)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
