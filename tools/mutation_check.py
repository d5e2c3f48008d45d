#!/usr/bin/env python3
"""Breaks the driver one line at a time and requires a test to notice.

    mutation_check.py [--work DIR] [--jobs N] [--only NAME]... [--binaries B...] [--list FILE]
    mutation_check.py --check-list [--list FILE]

Each entry of the list (tools/mutations.txt) names a file of the sources, a
text that occurs in it exactly once and what replaces it, and the test
binaries that must notice. The sources are copied into WORK/src (default
build-mutation/ beside this checkout; only changed files are copied again,
so later runs build incrementally) and built there without a compiler
cache, the driver and the named binaries only. The unchanged driver must
pass every named binary; then each fault in turn is applied to the copy,
built, and the binaries are run, each sharded over the jobs; a fault that
no test fails is reported as survived; the first test that fails ends
the fault's run, which names it. A shard that runs out of time
(600 s) is reported apart and catches nothing: only the tests that failed
in it before count. An entry that does not build is reported and the run
goes on with the next. A test that already fails on the
unchanged copy (one that depends on what ran before it in its shard) is
named and counts for no fault. An entry with a "pending" reason
may survive (a test that will see it is not there yet); one that no longer
survives is reported so its reason can go.

--binaries limits the run to the entries whose test binaries are all
among those named (./build.sh test runs those of test_e2e and test_tools,
which only relink the driver; the whole list is the command run before
each stop). --check-list only checks that every entry's text occurs once
in its file of this checkout (fast: no build).

Exits 1 when a fault survives (or only times out) that is not pending,
an entry does not build, or the list is stale.
"""
import argparse
import concurrent.futures
import configparser
import filecmp
import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading
import time

from run_test_binaries import environment

SOURCE = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_BINARIES = ["test_e2e", "test_tools"]
# Built beside the test binaries: the driver and the S3TC plug-ins some
# tests load.
SUPPORT_TARGETS = ["hx40_dri", "vorn_dxtn_full", "vorn_dxtn_partial"]


class Mutation:
    def __init__(self, name, section):
        self.name = name
        self.file = section.get("file", "")
        self.old = section.get("from", "")
        self.new = section.get("to", "")
        self.binaries = section.get("tests", " ".join(DEFAULT_BINARIES)).split()
        self.pending = section.get("pending", "").strip()
        if not self.file or not self.old:
            raise ValueError(f"[{name}]: needs file and from")


def read_list(path):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",), comment_prefixes=("#",))
    parser.optionxform = str
    with open(path) as f:
        parser.read_file(f)
    return [Mutation(name, parser[name]) for name in parser.sections()]


def check_texts(mutations, root):
    """Problems with the list against the sources under root."""
    problems = []
    for m in mutations:
        path = root / m.file
        if not path.is_file():
            problems.append(f"[{m.name}]: no file {m.file}")
            continue
        n = path.read_text().count(m.old)
        if n != 1:
            problems.append(f"[{m.name}]: its text occurs {n} times in {m.file}, not once")
        if m.old == m.new:
            problems.append(f"[{m.name}]: changes nothing")
    return problems


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others", "--exclude-standard"], check=True, capture_output=True).stdout
        return [pathlib.Path(p) for p in out.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        return [p.relative_to(root) for p in root.rglob("*")
                if p.is_file() and not p.relative_to(root).parts[0].startswith("build") and ".git" not in p.parts]


def sync(root, copy):
    """Makes the copy hold the tracked files of root, touching only what changed."""
    wanted = set()
    for rel in tracked_files(root):
        src, dst = root / rel, copy / rel
        if not src.is_file():
            continue  # deleted in the working tree
        wanted.add(rel)
        if dst.is_file() and filecmp.cmp(src, dst, shallow=False):
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        # A new time, not the source's: a file an interrupted run left
        # changed is older than what was built from it.
        shutil.copy(src, dst)
    if copy.is_dir():
        for p in copy.rglob("*"):
            if p.is_file() and p.relative_to(copy) not in wanted:
                p.unlink()


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def build(build_dir, targets, jobs):
    p = run(["ninja", "-C", str(build_dir), f"-j{jobs}"] + sorted(targets))
    return p.returncode == 0, p.stdout


TIMEOUT = 600
FAILED = re.compile(r"^\[  FAILED  \] ([\w/.]+)")


class Stop:
    """Ends the shards of a run once one of them fails a test the unchanged
    copy passes: one such test is the catch, the rest would only take time."""

    def __init__(self, known):
        self.known, self.stopped, self.procs = set(known), False, []
        self.lock = threading.Lock()

    def add(self, proc):
        with self.lock:
            self.procs.append(proc)
            return not self.stopped

    def failed(self, test):
        if test in self.known:
            return
        with self.lock:
            self.stopped = True
            for proc in self.procs:
                kill(proc)


def kill(proc):
    try:
        os.killpg(proc.pid, 9)
    except (ProcessLookupError, PermissionError):
        pass


def run_shard(binary, copy, env, shard, shards, timeout, stop=None):
    """The shard's failed tests, and its timeout (a one-item list) when it
    ran out of time: a loaded machine makes hangs of slow tests, which are
    no catch. A shard that `stop` ends fails nothing more."""
    folder = copy / "tests" / binary.name[len("test_"):]
    shard_env = dict(env, GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(shard))
    proc = subprocess.Popen([str(binary), "--gtest_brief=1"], cwd=folder if folder.is_dir() else copy / "tests",
                            env=shard_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    if stop is not None and not stop.add(proc):
        kill(proc)
    expired = threading.Event()

    def expire():
        expired.set()
        kill(proc)

    timer = threading.Timer(timeout, expire)
    timer.start()
    failed = set()
    try:
        for raw in proc.stdout:
            m = FAILED.match(raw.decode(errors="replace"))
            if m:
                test = m[1] if m[1].startswith(binary.name) else f"{binary.name}: {m[1]}"
                failed.add(test)
                if stop is not None:
                    stop.failed(test)
        code = proc.wait()
    finally:
        timer.cancel()
        proc.stdout.close()
    timed_out = [f"{binary.name} (shard {shard} timed out after {timeout} s)"] if expired.is_set() else []
    ended = timed_out or (stop is not None and stop.stopped)
    if code != 0 and not failed and not ended:
        failed = {f"{binary.name} (shard {shard} exited {code})"}
    return sorted(failed), timed_out


def run_shards(shards, copy, env, jobs, timeout=TIMEOUT, known=None):
    """Runs the (binary, shard, of) shards, jobs at a time: the failed
    tests and the shards that timed out. With `known`, the failed tests of
    the unchanged copy, the run ends at the first other failure."""
    stop = Stop(known) if known is not None else None
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_shard, b, copy, env, s, n, timeout, stop) for b, s, n in shards]
        results = [f.result() for f in futures]
    return sorted(t for r in results for t in r[0]), sorted(t for r in results for t in r[1])


def failing_tests(build_dir, copy, binaries, jobs, timeout=TIMEOUT, known=None):
    """The failed tests of the binaries and the shards that timed out."""
    shards = [(build_dir / "tests" / b, s, jobs) for b in binaries for s in range(jobs)]
    return run_shards(shards, copy, environment(build_dir, copy), jobs, timeout, known)


def caught_by(failed):
    """Per binary, how many of its tests failed and the first two."""
    by_binary = {}
    for t in failed:
        binary, _, test = t.partition(": ")
        by_binary.setdefault(binary, []).append(test)
    return "; ".join(f"{b} {len(ts)} ({', '.join(ts[:2])}{', ...' if len(ts) > 2 else ''})"
                     for b, ts in sorted(by_binary.items()))


def check_entries(mutations, attempt, log=print):
    """Applies each entry by attempt(m) -> (built, build output, failed
    tests, timed-out shards) and reports it; an entry that does not build
    is reported and the next one runs. The names of the entries that
    survived, only timed out, did not build, and were caught though
    pending."""
    survived, timed_out_only, unbuildable, pending_caught = [], [], [], []
    for m in mutations:
        t0 = time.monotonic()
        built, out, failed, timed_out = attempt(m)
        took = time.monotonic() - t0
        if not built:
            log(f"NO BUILD  {m.name} ({took:.0f} s):\n{out[-3000:]}")
            unbuildable.append(m.name)
            continue
        pending = f": pending, {m.pending}" if m.pending else ""
        if failed:
            log(f"caught    {m.name} ({took:.0f} s): {caught_by(failed)}")
            for t in timed_out:
                log(f"          also {t}, which counts for nothing")
            if m.pending:
                pending_caught.append(m.name)
        elif timed_out:
            log(f"TIMED OUT {m.name} ({took:.0f} s), not caught: {', '.join(timed_out)}{pending}")
            if not m.pending:
                timed_out_only.append(m.name)
        else:
            log(f"SURVIVED  {m.name} ({took:.0f} s){pending}")
            if not m.pending:
                survived.append(m.name)
    return survived, timed_out_only, unbuildable, pending_caught


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--list", default=str(SOURCE / "tools" / "mutations.txt"))
    ap.add_argument("--work", default=str(SOURCE / "build-mutation"))
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
    ap.add_argument("--only", action="append", default=[], help="run only the entries whose name contains this")
    ap.add_argument("--binaries", nargs="+", help="run only the entries whose test binaries are among these")
    ap.add_argument("--check-list", action="store_true")
    args = ap.parse_args()

    mutations = read_list(args.list)
    problems = check_texts(mutations, SOURCE)
    if problems:
        print("\n".join(problems))
        return 1
    if args.check_list:
        print(f"{len(mutations)} mutations, each text found once")
        return 0
    if args.only:
        mutations = [m for m in mutations if any(o in m.name for o in args.only)]
    if args.binaries:
        left = [m.name for m in mutations if not set(m.binaries) <= set(args.binaries)]
        mutations = [m for m in mutations if set(m.binaries) <= set(args.binaries)]
        for name in left:
            print(f"left to the whole list's run: {name}")

    work = pathlib.Path(args.work).resolve()
    copy, build_dir = work / "src", work / "build"
    start = time.monotonic()
    sync(SOURCE, copy)
    if not (build_dir / "build.ninja").is_file():
        p = run(["cmake", "-S", str(copy), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 "-DVORN_BUILD_BENCH=OFF", "-DCMAKE_CXX_COMPILER_LAUNCHER=", "-DCMAKE_C_COMPILER_LAUNCHER="])
        if p.returncode:
            print(p.stdout)
            return 1
    binaries = sorted({b for m in mutations for b in m.binaries})
    targets = {*SUPPORT_TARGETS, *binaries}
    ok, out = build(build_dir, targets, args.jobs)
    if not ok:
        print(out[-4000:])
        print("mutation check: the unchanged copy does not build")
        return 1
    failed, timed_out = failing_tests(build_dir, copy, binaries, args.jobs)
    baseline = set(failed)
    if any("exited" in t for t in baseline) or timed_out:
        print("mutation check: the unchanged driver's tests do not run:\n  " +
              "\n  ".join(sorted(baseline) + timed_out))
        return 1
    for t in sorted(baseline):
        print(f"fails unchanged, counts for nothing: {t}")
    print(f"baseline built and run in {time.monotonic() - start:.0f} s")

    def attempt(m):
        path = copy / m.file
        original = path.read_text()
        path.write_text(original.replace(m.old, m.new, 1))
        try:
            ok, out = build(build_dir, {*SUPPORT_TARGETS, *m.binaries}, args.jobs)
            if not ok:
                return False, out, [], []
            failed, timed_out = failing_tests(build_dir, copy, m.binaries, args.jobs, known=baseline)
            return True, out, [t for t in failed if t not in baseline], timed_out
        finally:
            path.write_text(original)

    survived, timed_out_only, unbuildable, pending_caught = check_entries(mutations, attempt)
    # The copy is left as the sources are, for the next run to build on.
    build(build_dir, targets, args.jobs)
    for name in pending_caught:
        print(f"note: [{name}] is caught now; its pending reason can go")
    print(f"{len(mutations)} mutations in {time.monotonic() - start:.0f} s, "
          f"{len(survived)} survived that must not, {len(timed_out_only)} only timed out, "
          f"{len(unbuildable)} do not build")
    return 1 if survived or timed_out_only or unbuildable else 0


if __name__ == "__main__":
    sys.exit(main())
