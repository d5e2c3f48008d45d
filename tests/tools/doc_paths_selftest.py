#!/usr/bin/env python3
"""The paths check must refuse a hop whose file or function does not exist,
under src/ and under platform/, and a hop the path does not reach: one no
hop before it calls, or a hook the text does not name."""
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
        f.write("struct hooks { void (*draw)(int); };\n"
                "hooks *the_hooks();\n"
                "void drawn(int x) {}\n"
                "void bounded(int x) {}\n"
                "void split(int x, void (*next)(int)) { next(x); }\n"
                "void install(hooks *h) { h->draw = drawn; }\n"
                "void present(int x) { helper(x); the_hooks()->draw(x); split(x, bounded); run(x); }\n")
    with open(os.path.join(tmp, "platform", "p", "d.cpp"), "w") as f:
        f.write("int Device::run(int x) { return x; }\n")
    with open(os.path.join(tmp, "docs", "architecture.md"), "w") as f:
        f.write("# Architecture\n\n## Paths through the code\n" + hops + "\n## Layout\n`m/a.cpp:elsewhere`\n")
    with open(os.path.join(tmp, "README.md"), "w") as f:
        f.write("[paths](docs/architecture.md#paths-through-the-code)\n")
    return subprocess.run([sys.executable, CHECK, tmp], capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for hops in ("1. `m/a.cpp:present` does it.\n2. `platform/p/d.cpp:run` runs it.\n",
                     "A path:\n1. `m/a.cpp:present` calls `platform/p/d.cpp:run`.\n",
                     "A path:\n1. `m/a.cpp:present` calls the `draw` hook,\n2. `m/a.cpp:drawn`.\n",
                     "A path:\n1. `m/a.cpp:present` hands on to `split`, `m/a.cpp:split`.\n"):
            ok = run(tmp, hops)
            if ok.returncode != 0:
                print(f"a real hop was refused in {hops!r}:\n" + ok.stdout)
                return 1
        unreached = "is neither called by a hop before it"
        for hops, text in (("A path:\n1. `platform/p/d.cpp:run` runs\n2. `m/a.cpp:present`.\n", unreached),
                           ("A path:\n1. `m/a.cpp:present` calls a hook,\n2. `m/a.cpp:drawn`.\n", unreached),
                           ("A path:\n1. `m/a.cpp:present` calls\n2. `m/a.cpp:bounded`.\n", unreached),
                           ("A path:\n1. `m/a.cpp:present`, beside `absent` (`m/a.cpp`).\n",
                            "has no function absent")):
            bad = run(tmp, hops)
            if bad.returncode == 0 or text not in bad.stdout:
                print(f"{hops!r} was not refused:\n" + bad.stdout)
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
