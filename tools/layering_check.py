#!/usr/bin/env python3
"""Fail when a driver module uses a module it does not declare, or declares
one it does not use, or when the cycles of the module graph are not the
ones the documentation names.

Usage: layering_check.py MODULE_GRAPH ARCHIVE_DIR [--cycles DOC]
  MODULE_GRAPH: one "module: dependency..." line per module (written by
  CMake from the DEPENDS lists of src/CMakeLists.txt); ARCHIVE_DIR holds
  lib<module>.a for each. DOC names each cycle the design needs on a list
  line of its own, "- `a -> b -> a`: why"; a cycle it does not name, or a
  named one the graph no longer has, is printed and fails the check.
  Without DOC every cycle is printed.

Every symbol a module's objects leave undefined must be defined by the
module itself, by a module it declares, or outside the driver's modules.
Every declared module must define at least one of them, so the declared
graph is the one the code has.
"""
import collections
import os
import re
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


def components(graph, alone=False):
    """The strongly connected components of more than one module, or with
    alone every one (Tarjan): each comes after all the components it reaches."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.add(w)
                if w == v:
                    break
            if alone or len(component) > 1:
                found.append(component)

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def cycles(graph):
    """For every edge on a cycle, the shortest cycle through it, each cycle
    once, starting at its least module: every edge that closes a loop shows."""
    found = set()
    for component in components(graph):
        for u in sorted(component):
            for v in sorted(graph[u] & component):
                # Breadth-first from v back to u inside the component.
                back, todo = {v: None}, collections.deque([v])
                while u not in back:
                    x = todo.popleft()
                    for w in sorted(graph[x] & component):
                        if w not in back:
                            back[w] = x
                            todo.append(w)
                path, x = [], u
                while x is not None:
                    path.append(x)
                    x = back[x]
                loop = [u] + path[::-1][:-1]  # u, v, ..., the module before u
                first = loop.index(min(loop))
                found.add(tuple(loop[first:] + loop[:first]))
    return sorted(found, key=lambda c: (len(c), c))


CYCLE_LINE = re.compile(r"^\s*- `(\w+(?: -> \w+)+)`", re.M)


def documented_cycles(path):
    """The cycles a document names, each as the tuple of its modules."""
    with open(path) as f:
        found = set()
        for text in CYCLE_LINE.findall(f.read()):
            loop = text.split(" -> ")
            if len(loop) > 2 and loop[0] == loop[-1]:
                found.add(tuple(loop[:-1]))
        return found


def cycle_text(loop):
    return " -> ".join(loop + (loop[0],))


def check(graph, archives, known=None, doc=None):
    defs, undefs, owners = {}, {}, {}
    for module, path in archives.items():
        defs[module], undefs[module] = symbols(path)
        for sym in defs[module]:
            owners.setdefault(sym, set()).add(module)
    problems, used = [], {m: set() for m in archives}
    for module in sorted(archives):
        allowed = graph.get(module, set())
        for sym in sorted(undefs[module] - defs[module]):
            users = owners.get(sym, set()) - {module}
            if users and not users & allowed:
                problems.append((module, sym, sorted(users)))
            used[module] |= users & allowed
    if problems:
        names = demangle([sym for _, sym, _ in problems])
        for (module, _, users), name in zip(problems, names):
            print(f"{module} uses {name} of {', '.join(users)}, which it does not declare")
        print("Declare the dependency in src/CMakeLists.txt or move the code to a module that may use it.")
    unused = [(m, d) for m in sorted(archives) for d in sorted(graph.get(m, set()) - used[m]) if d in archives]
    for module, dep in unused:
        print(f"{module} declares {dep} but uses nothing of it")
    if unused:
        print("Remove the dependency from src/CMakeLists.txt.")
    found = cycles({m: used[m] for m in archives})
    if known is None:
        for loop in found:
            print("module cycle: " + cycle_text(loop))
        return 1 if problems or unused else 0
    new = [loop for loop in found if loop not in known]
    gone = sorted(known - set(found), key=lambda c: (len(c), c))
    for loop in new:
        print(f"module cycle not named in {doc}: {cycle_text(loop)}")
    for loop in gone:
        print(f"{doc} names a module cycle the modules no longer have: {cycle_text(loop)}")
    if new or gone:
        print(f"Name each cycle with its reason in {doc}, or remove it; the cycles now:")
        for loop in found:
            print("  - `" + cycle_text(loop) + "`")
    return 1 if problems or unused or new or gone else 0


def main(argv):
    doc = None
    if len(argv) == 5 and argv[3] == "--cycles":
        doc, argv = argv[4], argv[:3]
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    graph = read_graph(argv[1])
    archives = {m: os.path.join(argv[2], f"lib{m}.a") for m in graph}
    archives = {m: p for m, p in archives.items() if os.path.exists(p)}
    if not archives:
        print(f"no module archives in {argv[2]}", file=sys.stderr)
        return 1
    known = documented_cycles(doc) if doc else None
    return check(graph, archives, known, doc and os.path.basename(os.path.dirname(doc)) + "/" + os.path.basename(doc))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
