#!/usr/bin/env python3
"""Runs every test binary of a build once, whole, in one process each, its
tests in a shuffled order (ctest runs each test in a process of its own,
which hides state that one test leaves to the next).

    run_test_binaries.py BUILD_DIR [--jobs N] [--seed S] [--filter REGEX]

Each binary runs where ctest runs its tests (tests/<folder> of the sources)
with the environment ctest gives it; the seed of every run is printed, so a
failing order can be run again with --gtest_random_seed. Exits 1 when any
binary fails.
"""
import argparse
import concurrent.futures
import os
import pathlib
import random
import re
import subprocess
import sys
import time


def environment(build, source):
    env = dict(os.environ)
    env["VORN_BUILD_DIR"] = str(build)
    env["VORN_SOURCE_DIR"] = str(source)
    env["VORN_DXTN_LIBRARY_DIR"] = str(build / "platform" / "dxtn_none")
    return env


def run(binary, source, env, seed, timeout):
    folder = source / "tests" / binary.name[len("test_"):]
    cwd = folder if folder.is_dir() else source / "tests"
    start = time.monotonic()
    try:
        p = subprocess.run([str(binary), "--gtest_shuffle", f"--gtest_random_seed={seed}", "--gtest_brief=1"],
                           cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        out, code = p.stdout.decode(errors="replace"), p.returncode
    except subprocess.TimeoutExpired as e:
        out, code = (e.stdout or b"").decode(errors="replace") + f"\ntimed out after {timeout} s\n", -1
    return binary.name, code, out, time.monotonic() - start


def failure_report(out):
    """The failure blocks of a run and its summary, without the rest."""
    lines, keep, blocks = [], 0, out.splitlines()
    for line in blocks:
        if re.search(r"Failure$|^\[  FAILED  \]|timed out|Sanitizer|runtime error|Segmentation|Aborted", line):
            keep = 12
        if keep:
            lines.append(line)
            keep -= 1
    return "\n".join(lines[-400:]) if lines else "\n".join(blocks[-40:])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--filter", default=".*", help="binaries whose name matches")
    ap.add_argument("--timeout", type=int, default=1200)
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    source = pathlib.Path(__file__).resolve().parent.parent
    binaries = sorted(p for p in (build / "tests").glob("test_*")
                      if p.is_file() and os.access(p, os.X_OK) and re.search(args.filter, p.name))
    if not binaries:
        print(f"no test binaries under {build / 'tests'}", file=sys.stderr)
        return 1
    seed = args.seed if args.seed is not None else random.randint(1, 99999)
    env = environment(build, source)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        # The longest first, so the pool ends together.
        order = sorted(binaries, key=lambda b: -b.stat().st_size)
        for name, code, out, seconds in pool.map(lambda b: run(b, source, env, seed, args.timeout), order):
            print(f"{'ok  ' if code == 0 else 'FAIL'} {name} ({seconds:.0f} s, seed {seed})", flush=True)
            if code != 0:
                failed.append(name)
                print(failure_report(out))
    if failed:
        print(f"{len(failed)} of {len(binaries)} binaries failed as one process: {' '.join(failed)}")
        return 1
    print(f"all {len(binaries)} binaries pass as one process in shuffled order (seed {seed})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
