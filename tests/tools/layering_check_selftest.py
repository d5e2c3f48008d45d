#!/usr/bin/env python3
"""The layering check must refuse a call into an undeclared module."""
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


def run(tmp, graph):
    path = os.path.join(tmp, "graph.txt")
    with open(path, "w") as f:
        f.write(graph)
    return subprocess.run([sys.executable, CHECK, path, tmp], capture_output=True, text=True)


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
    return 0


if __name__ == "__main__":
    sys.exit(main())
