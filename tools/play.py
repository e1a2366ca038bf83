#!/usr/bin/env python3
"""Plays a MIDI file in RONDELAY.EXE under Wine as a double click would (the path on
its command line), in a Wine session of its own under build/play, and tells what
reached the MIDI port; without a file it plays the project's demo song.

play.py [--fresh] [--stop-after SECONDS] [FILE]
"""

import argparse
import os
import re
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "wine"))

from harness import capture, expected, midifile  # noqa: E402
from harness.drive import text_arg  # noqa: E402
from harness.judge import judge_play, song_plays  # noqa: E402
from harness.player import (ICON_CLASSES, IDI_IDLE, IDLE_CAPTION, IDM_CLOSE,  # noqa: E402
                            IDM_STOP)
from harness.scenario import Context, ScenarioFailure, check  # noqa: E402
from harness.session import Session, SessionError, windows_path  # noqa: E402



class PlaySession(Session):
    """The harness's session, on the caller's own X display when there is one."""

    def _start_xvfb(self):
        match = re.fullmatch(r":(\d+)(\.\d+)?", os.environ.get("DISPLAY", ""))
        if match and Path(f"/tmp/.X11-unix/X{match.group(1)}").exists():
            self.display = int(match.group(1))
            return
        super()._start_xvfb()


def say(text):
    print(f"play: {text}", flush=True)


def shown(data):
    return data.decode("cp932", errors="replace")


def demo_song(ctx):
    """A few seconds of the harness's generated song, with a GS reset so that the
    class shows."""
    song = midifile.demo_song(seconds=8.0, channels=(0, 1, 9),
                              title="RONDELAY デモ曲".encode("cp932"), sysex=midifile.GS_RESET)
    return ctx.write_file("demo.mid", midifile.build(song, fmt=1))


def port_names(ctx):
    lister = ctx.start(ctx.session.tool("mciplay.exe"), "--list")
    ctx.wait_exit(lister, 60)
    names = {}
    for line in ctx.output(lister).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[0] == "port":
            names[int(fields[1])] = shown(bytes.fromhex(fields[2]))
    return names


def answer_boxes(ctx):
    """A box of the player waits for a user who is not there: show it here and answer
    it."""
    res = ctx.drive("wait-box", "--timeout", 0, check=False)
    if res.code != 0:
        return
    text = shown(res.text("text") or b"").replace("\r\n", " / ").replace("\n", " / ")
    say(f"the player shows a box \"{shown(res.text('caption') or b'')}\": {text}")
    ctx.drive("answer-box", 1, check=False)


def watch(ctx, runner, exe, stop_after):
    """Follows the tray while the program runs; returns the (tip, icon) of every song
    shown. A sequence (an archive) leaves the player idle after its last song: it is
    closed then."""
    songs = []
    idle_since = None
    started = time.monotonic()
    stopped = False
    while runner.poll() is None:
        icons = [i for i in ctx.drive.tray_icons(exe) if "icon" in i] if \
            ctx.drive("wait-window", "--timeout", 0, check=False).code == 0 else []
        # The tray icon of a playing song tells its class; routing is on (DIST 1), so the
        # first icon stands for GS alone.
        for icon in icons:
            if icon["tip"] != IDLE_CAPTION and icon["icon"] in ICON_CLASSES and \
                    (icon["tip"], icon["icon"]) not in songs:
                songs.append((icon["tip"], icon["icon"]))
                say(f"playing \"{shown(icon['tip'])}\", class {ICON_CLASSES[icon['icon']]}")
        idle = bool(icons) and all(i["tip"] == IDLE_CAPTION and i["icon"] == IDI_IDLE
                                   for i in icons)
        idle_since = (idle_since or time.monotonic()) if idle and songs else None
        if idle_since and time.monotonic() - idle_since > 3:
            say("the player is idle after the sequence: closing it")
            ctx.drive("command", IDM_CLOSE, check=False)
        if stop_after and not stopped and time.monotonic() - started > stop_after:
            say(f"stopping after {stop_after:g} s")
            ctx.drive("command", IDM_STOP, check=False)
            stopped = True
        answer_boxes(ctx)
        time.sleep(0.3)
    return songs


def report(ctx, song, songs, names, exit_line, stopped):
    """Tells what reached the ports and has the harness's judge look at a single song's
    play; returns whether it passed."""
    events = ctx.captured()
    messages = capture.channel_data(events)
    long = [e for e in events if e.word == "data" and e.data[:1] == b"\xf0"]
    if songs:
        for tip, icon in songs:
            say(f"title \"{shown(tip)}\", class {ICON_CLASSES[icon]} (tray icon {icon})")
    else:
        say("no song was shown as playing")
    devices = sorted({e.device for e in messages})
    for device in devices:
        count = sum(1 for e in messages if e.device == device)
        say(f"port: device {device} \"{names.get(device, '?')}\", {count} channel messages")
    passed = bool(messages)
    if messages:
        span = (messages[-1].tick - messages[0].tick) / 1000
        say(f"{len(messages)} channel messages and {len(long)} System Exclusive in "
            f"{span:.1f} s")
    data = song.read_bytes()
    skip = 128 if data[:4] != b"MThd" and data[128:132] == b"MThd" else 0
    plays = song_plays(events)
    if messages and data[skip:skip + 4] == b"MThd":
        try:
            check(len(plays) == 1, f"{len(plays)} plays of the song")
            want = expected.channel_messages(song, skip)
            # A stop during the second after the song's end leaves it whole.
            whole = not stopped or len(plays[0].messages) >= len(want)
            judge_play(plays[0], want, events, "play: timing", whole=whole)
            say(f"{len(plays[0].messages)} of the file's {len(want)} channel messages, in the "
                "file's order, all on one port")
        except ScenarioFailure as problem:
            say(f"NOT as the file says: {problem}")
            passed = False
    say(f"capture log: {ctx.capture_log}")
    say(f"RONDELAY.EXE {exit_line}")
    return passed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?", help="a MIDI file (default: the demo song)")
    parser.add_argument("--fresh", action="store_true", help="make a new Wine prefix")
    parser.add_argument("--stop-after", type=float, default=0, metavar="SECONDS",
                        help="send Stop after this many seconds")
    args = parser.parse_args()
    exe = ROOT / "build" / "win32" / "bin" / "RONDELAY.EXE"
    if not exe.exists():
        say(f"{exe} is missing: build the win32 preset")
        return 1
    if args.file and not Path(args.file).is_file():
        say(f"{args.file} is not a file")
        return 1
    # A kept prefix makes the next start quick; the capture driver is copied anew.
    os.environ["RONDELAY_WINE_REUSE_PREFIX"] = "0" if args.fresh else "1"
    session = PlaySession(ROOT / "build" / "play", ROOT / "build" / "win32")
    ctx = None
    try:
        session.start(log=lambda text: say(text.removeprefix("session: ")))
        ctx = Context(session, "play")
        # Tray mode shows the title as the icon's tip and the class as its picture.
        ctx.reset_registry({"TRAY": 1, "DIST": 1})
        song = Path(args.file).resolve() if args.file else demo_song(ctx)
        names = port_names(ctx)
        say(f"playing {song}")
        command_line = f'"{windows_path(exe)}" "{windows_path(song)}"'
        runner = ctx.start(session.tool("rondelay-drive.exe"), "run", text_arg(command_line),
                           "--timeout", 2000000000)
        songs = watch(ctx, runner, exe, args.stop_after)
        exit_line = next((line.replace("exit", "ended with", 1)
                          for line in ctx.output(runner).splitlines()
                          if line.startswith("exit ")), "did not report its end")
        return 0 if report(ctx, song, songs, names, exit_line, args.stop_after > 0) else 1
    except (SessionError, OSError) as error:
        say(f"failed: {error}")
        return 1
    except KeyboardInterrupt:
        say("interrupted")
        return 1
    finally:
        if ctx is not None:
            ctx.cleanup()
        session.stop(quiet=True)


if __name__ == "__main__":
    sys.exit(main())
