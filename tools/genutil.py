"""Helpers the registry-driven generators share: where the registry is,
and writing outputs (or, with --check, only comparing them)."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The registry lives beside the checkout (or beside the worktree folder);
# VORN_GL_REGISTRY names it elsewhere.
DEFAULT_XML = os.environ.get("VORN_GL_REGISTRY") or next((p for p in (os.path.join(ROOT, *up, "shared", "khronos", "gl.xml") for up in (("..",), ("..", "..")))
                    if os.path.exists(p)), os.path.join(ROOT, "..", "shared", "khronos", "gl.xml"))

CHECK = "--check" in sys.argv
_stale = []


def write_output(path, text):
    """Write a generated file, or with --check only compare it."""
    if CHECK:
        try:
            with open(path) as f:
                if f.read() == text:
                    return
        except OSError:
            pass
        _stale.append(os.path.relpath(path, ROOT))
        return
    with open(path, "w") as f:
        f.write(text)


def registry_path():
    """The registry path (first non-flag argument, else the default) and the
    remaining arguments. Under --check without one it exits 77 (skipped),
    except in CI, where a missing registry must not pass unnoticed."""
    args = [a for a in sys.argv[1:] if a != "--check"]
    path = args[0] if args else DEFAULT_XML
    if CHECK and not os.path.exists(path):
        if os.environ.get("CI"):
            sys.exit("registry %s not found: cannot check the generated files" % path)
        print("registry %s not found: nothing to check" % path)
        sys.exit(77)  # skipped
    return path, args


def finish():
    if _stale:
        sys.exit("out of date (rerun the generator): " + ", ".join(_stale))
