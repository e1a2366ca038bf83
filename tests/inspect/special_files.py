#!/usr/bin/env python3
"""rondelay-inspect on what is not an ordinary song file: a FIFO without a writer,
/dev/zero and a folder are refused with a message and exit status 2 (never a hang or
an abort), and a sparse file of 1 GiB is inspected from its head like any other.

special_files.py --tool PATH
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

NOT_REGULAR = b"is not a regular file"


def song(title):
    track = b"\x00\xff\x03" + bytes([len(title)]) + title + b"\x00\x90\x3c\x40\x60\x80\x3c\x00"
    track += b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track))
            + track)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    tool = parser.parse_args().tool
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        fifo = os.path.join(folder, "fifo.mid")
        os.mkfifo(fifo)
        big = os.path.join(folder, "big.mid")
        with open(big, "wb") as f:
            f.write(song(b"Big"))
            f.truncate(1 << 30)
        cases = [
            # what, arguments, exit status, lines on stdout, texts on stderr
            ("FIFO without a writer", [fifo], 2, [], [NOT_REGULAR]),
            ("endless device", ["/dev/zero"], 2, [], [NOT_REGULAR]),
            ("folder", [folder], 2, [], [NOT_REGULAR]),
            ("1 GiB file", [big], 0, [f"{big}: MIDI Other \"Big - big.mid\"".encode()], []),
            ("refused beside a song", ["/dev/zero", big], 2,
             [f"{big}: MIDI Other \"Big - big.mid\"".encode()], [NOT_REGULAR]),
        ]
        for what, args, status, out, err in cases:
            try:
                run = subprocess.run([tool, *args], capture_output=True, timeout=30,
                                     stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                failures.append(f"{what}: no answer within 30 s")
                continue
            if run.returncode != status:
                failures.append(f"{what}: exit status {run.returncode}, not {status}: "
                                f"{run.stderr!r}")
            if run.stdout.splitlines() != out:
                failures.append(f"{what}: printed {run.stdout!r}")
            missing = [text for text in err if text not in run.stderr]
            if missing or (not err and run.stderr):
                failures.append(f"{what}: told {run.stderr!r}")
    for failure in failures:
        print("FAILED " + failure)
    print(f"special files: {len(cases) - len(failures)} of {len(cases)} cases as expected"
          if not failures else "special files: FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
