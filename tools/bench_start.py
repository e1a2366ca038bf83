#!/usr/bin/env python3
"""Start to first note under Wine: RONDELAY.EXE with a song on its command line (reset
off), beside the floor program (only the steps that must come before such a song
plays, then MCI) and the bare MCI program, run in alternating rounds on one desktop.

bench_start.py [--rounds N] [--tray] [--compare OTHER.EXE]

--compare runs another build of the player in the same rounds (an earlier
version, say), so that before and after are measured side by side.

Each time runs from the moment the script starts the program to the first note at the
capture driver's port; the driver logs GetTickCount, which is Linux's
CLOCK_MONOTONIC_RAW, the clock the script reads at launch. Ratios are paired: per
round, then the median over the rounds.
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "wine"))

from harness import midifile  # noqa: E402
from harness.scenario import Context  # noqa: E402
from harness.session import Session, SessionError, windows_path  # noqa: E402


def say(text):
    print(f"bench_start: {text}", flush=True)


def short_song():
    """A note at once, then a few more: about 0.4 s."""
    song = midifile.Song(division=96, title=b"bench")
    song.tempos = [(0, 480000)]
    for i in range(4):
        song.note(i * 20, 16, 0, 60 + i)
    return midifile.build(song, fmt=1)


def first_note_after(ctx, launched):
    for event in ctx.captured():
        if event.tick + 1 >= launched and event.word == "data" and len(event.data) == 3 \
                and event.data[0] & 0xF0 == 0x90 and event.data[2] > 0:
            return event.tick - launched
    return None


def one_run(ctx, program, song):
    process = ctx.start(program, windows_path(song))
    code = ctx.wait_exit(process, 60)
    latency = first_note_after(ctx, process.launched_ms)
    if code != 0 or latency is None:
        raise SessionError(f"{Path(program).name} ended with {code}, first note {latency}: "
                           f"{ctx.output(process).strip()}")
    return latency


def figures(times):
    return f"{statistics.median(times):6.1f} ms median ({min(times):.0f} to {max(times):.0f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=15, help="alternating rounds (15)")
    parser.add_argument("--tray", action="store_true", help="the player in tray mode")
    parser.add_argument("--compare", metavar="EXE", help="another RONDELAY.EXE in the rounds")
    args = parser.parse_args()
    win32 = ROOT / "build" / "win32"
    exe = win32 / "bin" / "RONDELAY.EXE"
    session = Session(ROOT / "build" / "bench_start", win32)
    programs = {"RONDELAY.EXE": exe, "floor": session.tool("floorplay.exe"),
                "bare MCI": session.tool("mciplay.exe")}
    if args.compare:
        programs["compared"] = Path(args.compare).resolve()
    for name, path in programs.items():
        if not path.exists():
            say(f"{path} is missing: build the win32 preset")
            return 1
    # A kept prefix makes the next run quick; the capture driver is copied anew.
    os.environ.setdefault("RONDELAY_WINE_REUSE_PREFIX", "1")
    ctx = None
    try:
        session.start(log=lambda text: say(text.removeprefix("session: ")))
        ctx = Context(session, "start")
        ctx.reset_registry({"INIT": 0, "TRAY": 1 if args.tray else 0})
        song = ctx.write_file("song.mid", short_song())
        names = list(programs)
        for name in names:  # once each, unmeasured: files into the page cache
            one_run(ctx, programs[name], song)
        times = {name: [] for name in names}
        for round_index in range(args.rounds):
            # Each program takes each place in the round in turn.
            turn = round_index % len(names)
            order = names[turn:] + names[:turn]
            for name in order:
                times[name].append(one_run(ctx, programs[name], song))
                time.sleep(0.2)
        mode = "tray" if args.tray else "minimized window"
        say(f"start to first note, {args.rounds} alternating rounds, player as {mode}:")
        for name in names:
            say(f"  {name:13} {figures(times[name])}")
        def ratio(a, b):
            return statistics.median(x / y for x, y in zip(times[a], times[b]))

        say(f"paired median ratio: RONDELAY.EXE / floor {ratio('RONDELAY.EXE', 'floor'):.2f}, "
            f"RONDELAY.EXE / bare MCI {ratio('RONDELAY.EXE', 'bare MCI'):.2f} "
            f"(floor / bare MCI {ratio('floor', 'bare MCI'):.2f})")
        if args.compare:
            say(f"paired median ratio: compared / floor {ratio('compared', 'floor'):.2f}, "
                f"compared / bare MCI {ratio('compared', 'bare MCI'):.2f}")
        return 0
    except (SessionError, OSError) as error:
        say(f"failed: {error}")
        return 1
    finally:
        if ctx is not None:
            ctx.cleanup()
        session.stop(quiet=True)


if __name__ == "__main__":
    sys.exit(main())
