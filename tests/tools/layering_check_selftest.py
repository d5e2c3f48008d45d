#!/usr/bin/env python3
"""The layering check must refuse a call into an undeclared module and a
declared module nothing calls, name the cycles of the graph, and stay quiet
about the cycles a document names while failing on any other."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "layering_check.py")


def archive(tmp, name, source):
    src = os.path.join(tmp, name + ".c")
    obj = os.path.join(tmp, name + ".o")
    with open(src, "w") as f:
        f.write(source)
    subprocess.run(["cc", "-c", "-o", obj, src], check=True)
    subprocess.run(["ar", "rcs", os.path.join(tmp, f"lib{name}.a"), obj], check=True)


def run(tmp, graph, doc=None):
    path = os.path.join(tmp, "graph.txt")
    with open(path, "w") as f:
        f.write(graph)
    extra = []
    if doc is not None:
        extra = ["--cycles", os.path.join(tmp, "docs", "cycles.md")]
        os.makedirs(os.path.dirname(extra[1]), exist_ok=True)
        with open(extra[1], "w") as f:
            f.write(doc)
    return subprocess.run([sys.executable, CHECK, path, tmp] + extra, capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        archive(tmp, "core", "int core_value(void) { return 1; }\n")
        archive(tmp, "driver", "int core_value(void);\nint driver_value(void) { return core_value() + 1; }\n")
        archive(tmp, "upward", "int driver_value(void);\nint upward(void) { return driver_value(); }\n")
        ok = run(tmp, "core:\ndriver: core\nupward: driver\n")
        if ok.returncode != 0:
            print("declared calls were refused:\n" + ok.stdout)
            return 1
        bad = run(tmp, "core:\ndriver: core\nupward: core\n")
        if bad.returncode == 0 or "upward uses driver_value of driver" not in bad.stdout:
            print("an undeclared call was not reported:\n" + bad.stdout)
            return 1
        unused = run(tmp, "core:\ndriver: core\nupward: driver core\n")
        if unused.returncode == 0 or "upward declares core but uses nothing of it" not in unused.stdout:
            print("a declared module nothing calls was not reported:\n" + unused.stdout)
            return 1
        # core calls back into driver: one cycle, reported but allowed.
        archive(tmp, "core", "int driver_value(void);\nint core_value(void) { return 1; }\n"
                "int core_hook(void) { return driver_value(); }\n")
        loop = run(tmp, "core: driver\ndriver: core\nupward: driver\n")
        if loop.returncode != 0 or "module cycle: core -> driver -> core" not in loop.stdout:
            print("a declared cycle was refused or not named:\n" + loop.stdout)
            return 1
        graph = "core: driver\ndriver: core\nupward: driver\n"
        named = run(tmp, graph, "Cycles:\n- `core -> driver -> core`: the core calls its hook.\n")
        if named.returncode != 0 or named.stdout:
            print("a cycle the document names was refused or printed:\n" + named.stdout)
            return 1
        unnamed = run(tmp, graph, "Cycles:\n- `core -> upward -> core`: stale.\n")
        if (unnamed.returncode == 0 or "module cycle not named in docs/cycles.md: core -> driver -> core"
                not in unnamed.stdout or "docs/cycles.md names a module cycle the modules no longer have: "
                "core -> upward -> core" not in unnamed.stdout):
            print("a cycle the document does not name, or one it names that is gone, was not refused:\n" +
                  unnamed.stdout)
            return 1
        archive(tmp, "core", "int core_value(void) { return 1; }\n")
        gone = run(tmp, "core:\ndriver: core\nupward: driver\n", "- `core -> driver -> core`: no more.\n")
        if gone.returncode == 0 or "names a module cycle the modules no longer have" not in gone.stdout:
            print("a named cycle the graph lost was not reported:\n" + gone.stdout)
            return 1
        undeclared = run(tmp, "core:\ndriver:\nupward: driver\n", "")
        if undeclared.returncode == 0 or "driver uses core_value of core" not in undeclared.stdout:
            print("an undeclared call was not reported with a cycle document:\n" + undeclared.stdout)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
