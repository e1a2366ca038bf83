#!/usr/bin/env python3
"""Sets up or ends the Wine sessions that the scenarios share (CTest fixture steps).

session_ctl.py setup|teardown|status --work DIR --win32 DIR [--sessions N]

Each of the N sessions has its own prefix (a clone of one template prefix), Xvfb
display and wineserver, in DIR/session<K>, so that N scenarios can run side by side.
"""

import argparse
import os
import shutil
import sys
import threading
from pathlib import Path

from harness.session import Session, SessionError, make_template


def session_dirs(work, count=None):
    """The folders of the sessions: the first `count`, or all that exist."""
    if count is not None:
        return [Path(work) / f"session{k}" for k in range(count)]
    return sorted(Path(work).glob("session[0-9]*"), key=lambda p: int(p.name[7:]))


def setup(args):
    try:
        template = make_template(Path(args.work) / "template")
    except (SessionError, OSError) as error:
        print(f"session: template prefix failed: {error}", file=sys.stderr)
        return 1
    sessions = [Session(folder, args.win32) for folder in session_dirs(args.work, args.sessions)]
    # Sessions of an earlier run with more of them would be taken, and set up anew, by
    # scenarios: they go.
    for folder in session_dirs(args.work)[args.sessions:]:
        Session(folder, args.win32).stop(quiet=True)
        shutil.rmtree(folder, ignore_errors=True)
    # The templates of other locales are made anew, once, by the first scenario that
    # asks for one.
    if os.environ.get("RONDELAY_WINE_REUSE_PREFIX") != "1":
        for folder in Path(args.work).glob("template-*"):
            if folder.is_dir():
                shutil.rmtree(folder, ignore_errors=True)
    failures = []

    def start(session):
        try:
            session.start(log=lambda text: print(f"{session.work_dir.name}: {text}"),
                          template=template)
        except (SessionError, OSError) as error:
            failures.append(f"{session.work_dir.name}: set-up failed: {error}")

    # Side by side: each set-up mostly waits for its own Wine processes.
    threads = [threading.Thread(target=start, args=(s,)) for s in sessions]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        print("\n".join(failures), file=sys.stderr)
        for session in sessions:
            session.stop(quiet=True)
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["setup", "teardown", "status"])
    parser.add_argument("--work", required=True, help="folder for the prefixes, logs and shots")
    parser.add_argument("--win32", required=True, help="the win32 build folder")
    parser.add_argument("--sessions", type=int, default=1, help="sessions to set up")
    args = parser.parse_args()
    if args.action == "setup":
        return setup(args)
    if args.action == "teardown":
        for folder in session_dirs(args.work):
            Session(folder, args.win32).stop()
        return 0
    alive = 0
    for folder in session_dirs(args.work):
        session = Session(folder, args.win32)
        running = session.load()
        alive += running
        print(f"{folder.name}: {'running on :' + str(session.display) if running else 'not running'}")
    return 0 if alive else 1


if __name__ == "__main__":
    sys.exit(main())
