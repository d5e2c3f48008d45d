#!/usr/bin/env python3
"""The stand-in check must catch a real definition beside a stand-in one."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "standin_check.py")


def compile_object(tmp, name, source):
    src = os.path.join(tmp, name + ".c")
    obj = os.path.join(tmp, name + ".o")
    with open(src, "w") as f:
        f.write(source)
    subprocess.run(["cc", "-c", "-o", obj, src], check=True)
    return obj


def run_check(*objects):
    return subprocess.run([sys.executable, CHECK, "--objects", *objects], capture_output=True, text=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        standin = compile_object(tmp, "standins", "int shared_entry(void) { return 0; }\nint only_here(void) { return 1; }\n")
        real = compile_object(tmp, "real_module", "int shared_entry(void) { return 42; }\n")
        other = compile_object(tmp, "other_module", "int unrelated(void) { return 2; }\n"
                               "__attribute__((weak)) int only_here(void) { return 3; }\n")
        clash = run_check(standin, real, other)
        if clash.returncode == 0 or "shared_entry" not in clash.stdout or "only_here" in clash.stdout:
            print("a stand-in shadowed by real code was not reported as it should be:\n" + clash.stdout)
            return 1
        clean = run_check(standin, other)
        if clean.returncode != 0:
            print("distinct symbols were reported as a clash:\n" + clean.stdout)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
