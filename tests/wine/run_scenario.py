#!/usr/bin/env python3
"""Runs one scenario of a scenario file in a Wine session (or in a session of its own
when none is running there), with a screenshot when it fails.

run_scenario.py --work DIR --win32 DIR FILE NAME     (NAME: scenario_NAME in FILE)
run_scenario.py --pool DIR --win32 DIR FILE NAME

--work names one session's folder; --pool the folder of the sessions that
session_ctl.py set up, of which the scenario takes the first that no other scenario
holds, waiting while all are busy. Exit code 0 passed, 1 failed, 77 skipped.
"""

import argparse
import fcntl
import importlib.util
import os
import sys
import time
import traceback
from pathlib import Path

from harness.scenario import Context, Skip
from harness.session import Session, SessionError

SKIPPED = 77


def load_scenario(path, name):
    spec = importlib.util.spec_from_file_location(Path(path).stem, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return getattr(module, "scenario_" + name)


def take_session(pool):
    """The folder of a free session of the pool, held (by a lock on a file in it, which
    ends with this process) until the scenario is done."""
    folders = sorted(Path(pool).glob("session[0-9]*"), key=lambda p: int(p.name[7:]))
    if not folders:
        return Path(pool) / "session0"
    while True:
        for folder in folders:
            lock = os.open(folder / "busy.lock", os.O_RDWR | os.O_CREAT, 0o644)
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return folder  # the descriptor stays open: the lock is held
            except BlockingIOError:
                os.close(lock)
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--work", help="one session's folder")
    where.add_argument("--pool", help="the folder of the sessions to choose from")
    parser.add_argument("--win32", required=True)
    parser.add_argument("file")
    parser.add_argument("name")
    args = parser.parse_args()
    scenario = load_scenario(args.file, args.name)
    session = Session(args.work or take_session(args.pool), args.win32)
    own_session = not session.load()
    if own_session:
        try:
            session.start()
        except (SessionError, OSError) as error:
            print(f"session: set-up failed: {error}", file=sys.stderr)
            session.stop(quiet=True)
            return 1
    label = f"{Path(args.file).stem}.{args.name}"
    ctx = Context(session, label)
    started = time.monotonic()
    code = 0
    try:
        # Every scenario starts from no settings and its own capture log; one that needs
        # values sets them again.
        ctx.reset_registry()
        scenario(ctx)
        print(f"{label}: passed in {time.monotonic() - started:.1f} s")
    except Skip as reason:
        print(f"{label}: skipped: {reason}")
        code = SKIPPED
    except Exception:  # any failure of a scenario is reported the same way
        traceback.print_exc()
        shot = session.screenshot(label)
        print(f"{label}: FAILED; screenshot {shot}; files in {ctx.dir}")
        code = 1
    finally:
        try:
            ctx.cleanup()
        finally:
            if own_session:
                session.stop()
    return code


if __name__ == "__main__":
    sys.exit(main())
