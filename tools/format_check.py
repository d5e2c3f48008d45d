#!/usr/bin/env python3
"""Fail when a C++ source of the project is not in the .clang-format style.

Generated files keep their generator's layout and are skipped. Without
clang-format the check skips (exit 77), except in CI, where a missing
formatter must not pass unnoticed.

Usage: format_check.py [--fix]
"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIRS = ("src", "include", "platform", "tests", "tools", "bench", "fuzz")
SUFFIXES = (".cpp", ".h", ".c")
GENERATED = {
    "include/vorn_gl/vorn_gl.h",
    "include/vorn_dri/glapi_slots.h",
    "src/glsl/builtin_function_texts.cpp",
}


def sources():
    for top in DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, top)):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                if name.endswith(SUFFIXES) and rel not in GENERATED:
                    yield rel


def formatter():
    for name in ("clang-format-14", "clang-format"):
        path = shutil.which(name)
        if path:
            return path
    return None


def main():
    fix = "--fix" in sys.argv[1:]
    tool = formatter()
    if tool is None:
        print("clang-format not found", file=sys.stderr)
        return 1 if os.environ.get("CI") else 77
    files = list(sources())
    bad = []
    for start in range(0, len(files), 64):
        chunk = files[start:start + 64]
        args = [tool, "-i"] if fix else [tool, "--dry-run", "--Werror"]
        result = subprocess.run(args + chunk, cwd=ROOT, capture_output=True, text=True)
        if result.returncode != 0:
            bad.append(result.stderr)
    if bad:
        sys.stderr.write("".join(bad))
        print("not formatted; run tools/format_check.py --fix", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
