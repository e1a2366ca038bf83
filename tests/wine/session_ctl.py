#!/usr/bin/env python3
"""Sets up or ends the Wine session that the scenarios share (CTest fixture steps).

session_ctl.py setup|teardown|status --work DIR --win32 DIR
"""

import argparse
import sys

from harness.session import Session, SessionError


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["setup", "teardown", "status"])
    parser.add_argument("--work", required=True, help="folder for the prefix, logs and shots")
    parser.add_argument("--win32", required=True, help="the win32 build folder")
    args = parser.parse_args()
    session = Session(args.work, args.win32)
    if args.action == "setup":
        try:
            session.start()
        except (SessionError, OSError) as error:
            print(f"session: set-up failed: {error}", file=sys.stderr)
            session.stop(quiet=True)
            return 1
        return 0
    if args.action == "teardown":
        session.stop()
        return 0
    alive = session.load()
    print(f"session: {'running on :' + str(session.display) if alive else 'not running'}")
    return 0 if alive else 1


if __name__ == "__main__":
    sys.exit(main())
