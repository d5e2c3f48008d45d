#!/usr/bin/env python3
"""The mutation check counts a shard that runs out of time as no catch
(only the tests that failed in it before count), reports it apart, ends a
fault's run at its first new failure, and goes on past an entry that does
not build, which fails the check."""
import os
import pathlib
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import mutation_check  # noqa: E402


def fake_binary(folder, name, script):
    path = pathlib.Path(folder) / name
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return path


def main():
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append(f"{what}: got {got!r}, want {want!r}")

    with tempfile.TemporaryDirectory() as tmp:
        hangs = fake_binary(tmp, "test_hangs", "echo '[  FAILED  ] Suite.Before'\nexec sleep 30\n")
        quiet = fake_binary(tmp, "test_quiet", "exec sleep 30\n")
        fails = fake_binary(tmp, "test_fails", "echo '[  FAILED  ] Suite.Fails'\nexit 1\n")
        (pathlib.Path(tmp) / "tests").mkdir()  # where a binary without a folder of tests runs
        env = dict(os.environ)
        expect("a shard failing a test, then hanging", mutation_check.run_shard(hangs, pathlib.Path(tmp), env, 0, 1, 1),
               (["test_hangs: Suite.Before"], ["test_hangs (shard 0 timed out after 1 s)"]))
        expect("a shard that only hangs", mutation_check.run_shard(quiet, pathlib.Path(tmp), env, 2, 4, 1),
               ([], ["test_quiet (shard 2 timed out after 1 s)"]))
        expect("a shard that fails", mutation_check.run_shard(fails, pathlib.Path(tmp), env, 0, 1, 10),
               (["test_fails: Suite.Fails"], []))

        # A failure the unchanged copy does not have ends the other shards;
        # one it has does not.
        start = time.monotonic()
        shards = [(fails, 0, 1), (quiet, 0, 1)]
        expect("a new failure ends the run", mutation_check.run_shards(shards, pathlib.Path(tmp), env, 2, 20, set()),
               (["test_fails: Suite.Fails"], []))
        expect("the run ended early", time.monotonic() - start < 10, True)
        expect("a known failure does not end it",
               mutation_check.run_shards(shards, pathlib.Path(tmp), env, 2, 1, {"test_fails: Suite.Fails"}),
               (["test_fails: Suite.Fails"], ["test_quiet (shard 0 timed out after 1 s)"]))

        listing = pathlib.Path(tmp) / "mutations.txt"
        listing.write_text("".join(f"[{n}]\nfile = f.cpp\nfrom = a\nto = b\n{extra}\n" for n, extra in [
            ("breaks the build", ""), ("caught", ""), ("caught and timed out", ""), ("times out", ""),
            ("times out, pending", "pending = a test to come\n"), ("survives", "")]))
        outcomes = {
            "breaks the build": (False, "error: no such thing", [], []),
            "caught": (True, "", ["test_e2e: A.b"], []),
            "caught and timed out": (True, "", ["test_e2e: A.b"], ["test_e2e (shard 1 timed out after 600 s)"]),
            "times out": (True, "", [], ["test_e2e (shard 0 timed out after 600 s)"]),
            "times out, pending": (True, "", [], ["test_e2e (shard 0 timed out after 600 s)"]),
            "survives": (True, "", [], []),
        }
        ran, lines = [], []

        def attempt(m):
            ran.append(m.name)
            return outcomes[m.name]

        survived, timed_out, unbuildable, pending_caught = mutation_check.check_entries(
            mutation_check.read_list(listing), attempt, lines.append)
        expect("entries run", ran, list(outcomes))
        expect("survived", survived, ["survives"])
        expect("only timed out", timed_out, ["times out"])
        expect("do not build", unbuildable, ["breaks the build"])
        expect("pending and caught", pending_caught, [])
        expect("reported apart", [l.split(" (")[0] for l in lines if l.startswith("TIMED OUT")],
               ["TIMED OUT times out", "TIMED OUT times out, pending"])
        expect("the build's error reported", any("no such thing" in l for l in lines), True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
