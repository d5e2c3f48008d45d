#!/usr/bin/env python3
"""Fail when the build saw a system GL/EGL/GLES/KHR header or links a GL library.

Usage: system_gl_check.py BUILD_DIR

Headers: every dependency the compiler recorded (ninja's deps log, and any
make-style .d files). Libraries: the NEEDED entries of `readelf -d` of every
ELF file in the build tree.
"""
import os
import re
import subprocess
import sys

FORBIDDEN_DIRS = ("/usr/include/GL/", "/usr/include/EGL/", "/usr/include/GLES/",
                  "/usr/include/GLES2/", "/usr/include/GLES3/", "/usr/include/KHR/")
FORBIDDEN_LIBS = ("libGL", "libEGL", "libGLX", "libOpenGL", "libglapi", "libGLdispatch",
                  "libGLESv1_CM", "libGLESv2", "libgbm")
NEEDED = re.compile(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]")


def forbidden_headers(dep_text):
    """Forbidden header paths named in compiler dependency text."""
    hits = []
    for token in re.split(r"[\s\\]+", dep_text):
        path = os.path.normpath(token.rstrip(":")) if token.startswith("/") else token
        if any((path + "/").startswith(d) or path.startswith(d) for d in FORBIDDEN_DIRS):
            hits.append(path)
    return hits


def forbidden_libraries(readelf_text):
    """Forbidden libraries among the NEEDED entries of `readelf -d` output."""
    hits = []
    for lib in NEEDED.findall(readelf_text):
        stem = lib.split(".so")[0]
        if stem in FORBIDDEN_LIBS:
            hits.append(lib)
    return hits


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip())
        return 2
    build = sys.argv[1]
    problems = []
    if os.path.exists(os.path.join(build, ".ninja_deps")):
        out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True)
        problems += ["header: " + h for h in forbidden_headers(out.stdout)]
    for dirpath, _, files in os.walk(build):
        for name in files:
            path = os.path.join(dirpath, name)
            if name.endswith(".d"):
                with open(path, errors="replace") as f:
                    problems += ["header: %s (in %s)" % (h, path) for h in forbidden_headers(f.read())]
            elif (name.endswith(".so") or os.access(path, os.X_OK)) and is_elf(path) and not name.endswith(".o"):
                out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True)
                problems += ["library: %s (needed by %s)" % (l, path) for l in forbidden_libraries(out.stdout)]
    for p in problems:
        print("system GL used:", p)
    if problems:
        return 1
    print("no system GL header or library used")
    return 0


if __name__ == "__main__":
    sys.exit(main())
