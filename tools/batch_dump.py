#!/usr/bin/env python3
"""Records what a build submits and draws, and compares two such records:
a change meant to keep behaviour keeps every batch and every pixel.

    batch_dump.py run BUILD_DIR OUT_DIR [--jobs N] [--filter REGEX]
    batch_dump.py compare OUT_A OUT_B [--ignore REGEX]

run: every test of the build's ctest list that runs a test binary, with the
simulated device appending each batch it executes to OUT_DIR/batches/TEST
(VORN_I915SIM_DUMP; a / in its name becomes ~), and the renderer on every chip family, both paths,
into OUT_DIR/render/FAMILY (its batches in OUT_DIR/batches/render.FAMILY).
compare: the files that differ or exist on one side only; exits 1 when any.
The tests whose contexts run on several threads submit in no fixed order:
--ignore leaves out the files whose names match.
"""
import argparse
import concurrent.futures
import filecmp
import json
import os
import pathlib
import re
import subprocess
import sys

FAMILIES = {"965": "0x2982", "G4x": "0x2a42", "Ironlake": "0x0042", "SandybridgeGT1": "0x0102",
            "SandybridgeGT2": "0x0112"}


def ctest_commands(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True,
                         text=True).stdout
    for test in json.loads(out)["tests"]:
        command = test.get("command", [])
        if not any(arg.startswith("--gtest_filter=") for arg in command):
            continue
        props = {prop["name"]: prop["value"] for prop in test.get("properties", [])}
        if props.get("DISABLED"):
            continue
        yield test["name"], command, props.get("WORKING_DIRECTORY", build)


def run_one(name, command, cwd, dump):
    env = dict(os.environ, VORN_I915SIM_DUMP=str(dump))
    if dump.exists():
        dump.unlink()
    try:
        p = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=600)
        return name, p.returncode
    except subprocess.TimeoutExpired:
        return name, "timeout"


def run(args):
    build, out = pathlib.Path(args.build).resolve(), pathlib.Path(args.out).resolve()
    batches = out / "batches"
    batches.mkdir(parents=True, exist_ok=True)
    jobs = []
    for name, command, cwd in ctest_commands(build):
        if args.filter and not re.search(args.filter, name):
            continue
        jobs.append((name, command, cwd, batches / name.replace("/", "~")))
    if not args.filter or re.search(args.filter, "render"):
        for family, devid in FAMILIES.items():
            target = out / "render" / family
            target.mkdir(parents=True, exist_ok=True)
            jobs.append((f"render.{family}", [str(build / "vorn_render"), "--devid", devid, "--compare", "--out",
                                              str(target)], build, batches / f"render.{family}"))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, code in pool.map(lambda j: run_one(*j), jobs):
            if code != 0:
                failed.append(f"{name}: {code}")
    (out / "failed.txt").write_text("".join(f + "\n" for f in sorted(failed)))
    print(f"{len(jobs)} runs, {len(failed)} failed (listed in {out / 'failed.txt'})")
    return 0


def files(root):
    return {str(p.relative_to(root)) for p in root.rglob("*") if p.is_file()}


def compare(args):
    a, b = pathlib.Path(args.a), pathlib.Path(args.b)
    fa, fb = files(a), files(b)
    if args.ignore:
        fa = {f for f in fa if not re.search(args.ignore, f)}
        fb = {f for f in fb if not re.search(args.ignore, f)}
    problems = [f"only in {a}: {f}" for f in sorted(fa - fb)] + [f"only in {b}: {f}" for f in sorted(fb - fa)]
    same = sorted(fa & fb)
    problems += [f"differs: {f}" for f in same if not filecmp.cmp(a / f, b / f, shallow=False)]
    for p in problems:
        print(p)
    print(f"{len(same)} files in both, {len(problems)} differences")
    return 1 if problems else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="mode", required=True)
    r = sub.add_parser("run")
    r.add_argument("build")
    r.add_argument("out")
    r.add_argument("--jobs", type=int, default=8)
    r.add_argument("--filter")
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--ignore")
    args = ap.parse_args()
    return run(args) if args.mode == "run" else compare(args)


if __name__ == "__main__":
    sys.exit(main())
