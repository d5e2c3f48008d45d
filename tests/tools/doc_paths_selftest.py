#!/usr/bin/env python3
"""The paths check must refuse a hop whose file or function does not exist,
under src/ and under platform/."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "doc_paths_check.py")


def run(tmp, hops):
    os.makedirs(os.path.join(tmp, "docs"), exist_ok=True)
    os.makedirs(os.path.join(tmp, "src", "m"), exist_ok=True)
    os.makedirs(os.path.join(tmp, "platform", "p"), exist_ok=True)
    with open(os.path.join(tmp, "src", "m", "a.cpp"), "w") as f:
        f.write("void present(int x) {}\n")
    with open(os.path.join(tmp, "platform", "p", "d.cpp"), "w") as f:
        f.write("int Device::run(int x) { return x; }\n")
    with open(os.path.join(tmp, "docs", "architecture.md"), "w") as f:
        f.write("# Architecture\n\n## Paths through the code\n" + hops + "\n## Layout\n`m/a.cpp:elsewhere`\n")
    with open(os.path.join(tmp, "README.md"), "w") as f:
        f.write("[paths](docs/architecture.md#paths-through-the-code)\n")
    return subprocess.run([sys.executable, CHECK, tmp], capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        ok = run(tmp, "1. `m/a.cpp:present` does it.\n2. `platform/p/d.cpp:run` runs it.\n")
        if ok.returncode != 0:
            print("a real hop was refused:\n" + ok.stdout)
            return 1
        for hops, text in (("`m/a.cpp:absent`", "has no function absent"),
                           ("`m/b.cpp:present`", "src/m/b.cpp does not exist"),
                           ("`platform/p/d.cpp:stop`", "platform/p/d.cpp has no function stop"),
                           ("`platform/p/e.cpp:run`", "platform/p/e.cpp does not exist")):
            bad = run(tmp, hops)
            if bad.returncode == 0 or text not in bad.stdout:
                print(f"{hops} was not refused:\n" + bad.stdout)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
