#!/usr/bin/env python3
"""Fail when a driver module uses a module it does not declare.

Usage: layering_check.py MODULE_GRAPH ARCHIVE_DIR
  MODULE_GRAPH: one "module: dependency..." line per module (written by
  CMake from the DEPENDS lists of src/CMakeLists.txt); ARCHIVE_DIR holds
  lib<module>.a for each.

Every symbol a module's objects leave undefined must be defined by the
module itself, by a module it declares, or outside the driver's modules.
"""
import os
import subprocess
import sys

STRONG = set("TDBRG")


def read_graph(path):
    graph = {}
    with open(path) as f:
        for line in f:
            if ":" not in line:
                continue
            name, deps = line.split(":", 1)
            graph[name.strip()] = set(deps.split())
    return graph


def symbols(archive):
    """Defined and undefined symbols of an archive."""
    out = subprocess.run(["nm", "-P", "-g", "-A", archive], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        _, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        if fields[1] in STRONG or fields[1] in "VW":
            defined.add(fields[0])
        elif fields[1] == "U":
            undefined.add(fields[0])
    return defined, undefined


def demangle(names):
    try:
        return subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                              check=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return names


def check(graph, archives):
    defs, undefs, owners = {}, {}, {}
    for module, path in archives.items():
        defs[module], undefs[module] = symbols(path)
        for sym in defs[module]:
            owners.setdefault(sym, set()).add(module)
    problems = []
    for module in sorted(archives):
        allowed = graph.get(module, set())
        for sym in sorted(undefs[module] - defs[module]):
            users = owners.get(sym, set()) - {module}
            if users and not users & allowed:
                problems.append((module, sym, sorted(users)))
    if problems:
        names = demangle([sym for _, sym, _ in problems])
        for (module, _, users), name in zip(problems, names):
            print(f"{module} uses {name} of {', '.join(users)}, which it does not declare")
        print("Declare the dependency in src/CMakeLists.txt or move the code to a module that may use it.")
    return 1 if problems else 0


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    graph = read_graph(argv[1])
    archives = {m: os.path.join(argv[2], f"lib{m}.a") for m in graph}
    archives = {m: p for m, p in archives.items() if os.path.exists(p)}
    if not archives:
        print(f"no module archives in {argv[2]}", file=sys.stderr)
        return 1
    return check(graph, archives)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
