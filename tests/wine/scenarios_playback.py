"""Scenarios of playing songs: a file from the command line to its end, the output port
of each class of song and the tone generator reset, Start, Stop and Next, the hand-off
from a second start, files that cannot be played, a sequencer that refuses a file and a
reset whose port is held, the process priority, real files of other makers, and the
time from the command line to the first message."""

import os
import statistics
import subprocess
import time
from pathlib import Path

from harness import capture, expected, midifile
from harness.judge import check_reset, check_start, judge, judge_play, plays_of, song_plays
from harness.player import (CAPTION_PROGRAM, IDI_PLAY, IDI_PLAY_OTHER, IDI_PLAY_XG, IDLE_CAPTION,
                            IDM_NEXT, IDM_START, IDM_STOP, NOT_FOUND, NOT_MIDI, TEMP_NAME,
                            TITLE_SELECT, TYPES_WITHOUT_ARCHIVES, close_player, sjis,
                            start_idle_player, temp_folder)
from harness.drive import text_arg
from harness.scenario import check, serial
from harness.session import monotonic_raw_ms, windows_path

NOT_A_SONG = b"Not a song: only text that has been named like one.\r\n"


# -- songs -------------------------------------------------------------------------------
def write_song(ctx, name, seconds=3.0, channels=(0, 1, 9), title=b"Demo", sysex=None, fmt=1,
               prefix=False):
    """A generated song in the scenario's folder (whole milliseconds per tick)."""
    song = midifile.demo_song(seconds, channels=channels, title=title, sysex=sysex)
    return ctx.write_file(name, midifile.build(song, fmt=fmt, prefix=prefix))


def shown_title(title, path):
    """The title as the player composes it: the track name, " - " and the file name,
    at most 63 bytes."""
    name = windows_path(path).encode("cp932").rsplit(b"\\", 1)[-1]
    return ((title + b" - " if title else b"") + name)[:63]


# -- what reached the ports ----------------------------------------------------------------
def judge_file(play, path, label, skip=0, whole=True, stopped_ms=None):
    return judge(expected.channel_messages(path, skip), play.messages, label, whole,
                 stopped_ms)


def wait_song_plays(ctx, count, closed=False, timeout=40.0):
    what = f"{'the end of ' if closed else ''}song play {count}"
    events = ctx.wait_capture(
        lambda ev: len(song_plays(ev)) >= count and
        (not closed or song_plays(ev)[count - 1].closed is not None),
        timeout=timeout, what=what)
    return song_plays(events)


# -- the player --------------------------------------------------------------------------
def play_from_command_line(ctx, song):
    """RONDELAY.EXE started with the song's path, as a double click starts it."""
    return ctx.start_player(windows_path(song))


def wait_ended(ctx, player, label, timeout=60):
    """Waits for the player's end; returns when it ended (CLOCK_MONOTONIC_RAW ms)."""
    code = ctx.wait_exit(player, timeout)
    ended = monotonic_raw_ms()
    check(code == 0, f"{label}: the player ended with {code}")
    ctx.drive("wait-gone", "--timeout", 10000)
    return ended


def wait_caption(ctx, caption, timeout_ms=30000):
    ctx.drive("wait-caption", text_arg(caption), "--timeout", timeout_ms)


# -- scenarios ---------------------------------------------------------------------------
def scenario_command_line_song_plays_to_its_end(ctx):
    """A file from the command line: the caption is its title while it plays; every
    channel message reaches the standard port in order and on time; a second after the
    song's end the program ends with 0; a temporary file left from an earlier run is
    deleted at the end of this one. The file is named ソング.mid: the second byte of
    ソ (83 5C) splits the path like a backslash, so the title ends in ング.mid, and the
    file is still found."""
    song = write_song(ctx, "曲/ソング.mid", seconds=3.0, channels=(0, 1, 9),
                      title=sjis("コマンド行の曲"))
    stale = temp_folder(ctx) / TEMP_NAME
    stale.write_bytes(b"left from an earlier run")
    player = play_from_command_line(ctx, song)
    wait_caption(ctx, sjis("コマンド行の曲 - ング.mid"))
    check(stale.exists(), "the old temporary file was deleted at the start, not at the end")
    ended = wait_ended(ctx, player, "command line")
    events = ctx.captured()
    plays = song_plays(events)
    check(len(plays) == 1 and plays[0].device == 0,
          f"expected one play on port 0: {[(p.device, len(p.messages)) for p in plays]}")
    check(len(plays_of(events)) == 1, "a port was opened besides the song's")
    check_start(plays[0], player.launched_ms, "command line")
    judge_file(plays[0], song, "command line")
    # The sequencer closes its port at the song's end; the player pauses a second
    # before it closes the device and ends.
    gap = ended - plays[0].closed.tick
    check(gap >= 990, f"the program ended {gap:.0f} ms after the song, not after 1 s")
    check(not stale.exists(), "the temporary file is left after the program ended")
    check(ctx.player_values() == {}, f"a command-line song saved values: {ctx.player_values()}")


ROUTING_CASES = [
    # label, registry values, kind of song, port of the song, port of the reset or None,
    # the tray icon of the song, copies of the reset
    ("GS on port 2 with reset", {"DIST": 1, "GS": 2, "XG": 3, "ETC": 3, "INIT": 1},
     midifile.GS_RESET, 1, 1, IDI_PLAY, 1),
    ("routing off with reset", {"DIST": 0, "GS": 2, "XG": 3, "ETC": 3, "INIT": 1},
     midifile.GS_RESET, 0, 0, IDI_PLAY, 16),
    ("XG on port 3", {"DIST": 1, "GS": 2, "XG": 3, "ETC": 2},
     midifile.XG_SYSTEM_ON, 2, None, IDI_PLAY_XG, 0),
    ("other on port 2 with reset", {"DIST": 1, "GS": 3, "XG": 3, "ETC": 2, "INIT": 1},
     None, 1, 1, IDI_PLAY_OTHER, 1),
]


def scenario_output_port_by_class_and_reset(ctx):
    """With routing on, a GS, XG or other song (by its SysEx in the first kilobyte)
    plays on the port chosen for its class and shows its class's icon; with the reset
    option GM System On goes to that port before the sequencer opens it; with routing
    off the song plays on the standard port (device 0) and the reset goes to the
    mapper's port (device 0).

    Wine's MIDI mapper sends a long message once per channel, 16 times; Windows' sends
    it once. The routing-off case therefore expects 16 copies, all on device 0."""
    for label, values, sysex, device, reset_device, icon, copies in ROUTING_CASES:
        ctx.reset_registry({"TRAY": 1, **values})
        title = label.encode("ascii")
        song = write_song(ctx, f"{label.replace(' ', '_')}.mid", seconds=2.0, channels=(0, 9),
                          title=title, sysex=sysex)
        data = song.read_bytes()
        if sysex is not None:
            at = data.find(b"\xf0")
            check(0 < at < 1024 and data[at + 2] == sysex[1],
                  f"{label}: the class's SysEx is not where the scan finds it")
        player = play_from_command_line(ctx, song)
        exe = text_arg(windows_path(ctx.dir / "app" / "RONDELAY.EXE"))
        ctx.drive("wait-window", "--timeout", 30000, "+", "wait-tip",
                  text_arg(shown_title(title, song)), "--icon", icon, "--exe", exe,
                  "--timeout", 30000)
        wait_ended(ctx, player, label)
        events = ctx.captured()
        plays = song_plays(events)
        check(len(plays) == 1 and plays[0].device == device,
              f"{label}: the song played on {[p.device for p in plays]}, not on {device}")
        check(not plays[0].long, f"{label}: System Exclusive reached the port with the song")
        judge_file(plays[0], song, label)
        if reset_device is None:
            check(len(plays_of(events)) == 1 and not any(e.data[:1] == b"\xf0" for e in events),
                  f"{label}: a reset was sent with the option off")
        else:
            check_reset(events, reset_device, plays[0], label, copies)
        ctx.capture_log.unlink()


def wait_messages(ctx, count, timeout=30.0):
    """Until the song's port has had `count` channel messages."""
    ctx.wait_capture(lambda ev: sum(len(p.messages) for p in song_plays(ev)) >= count,
                     timeout=timeout, what=f"{count} messages of the song")


def wait_span(ctx, ms, timeout=60.0):
    """Until the first song has played `ms` milliseconds: a stopped song's rate is
    judged over that span at least, where the sequencer's jitter of some 15 ms cannot
    pass for a wrong rate."""
    ctx.wait_capture(lambda ev: any(p.messages[-1].tick - p.messages[0].tick >= ms
                                    for p in song_plays(ev)),
                     timeout=timeout, what=f"{ms} ms of the song")


def scenario_stop_ends_a_command_line_song(ctx):
    """Stop while a file from the command line plays: the song stops where it was (its
    first messages arrived, in order and on time, not all of them) and the program
    ends with 0."""
    song = write_song(ctx, "stopped.mid", seconds=6.0)
    player = play_from_command_line(ctx, song)
    wait_span(ctx, 2500)
    stopped = monotonic_raw_ms()
    ctx.drive("command", IDM_STOP)
    wait_ended(ctx, player, "stop")
    plays = song_plays(ctx.captured())
    check(len(plays) == 1 and plays[0].closed is not None, f"plays: {plays}")
    check_start(plays[0], player.launched_ms, "stopped song")
    judge_file(plays[0], song, "stopped song", whole=False, stopped_ms=stopped)


def scenario_next_leaves_a_command_line_song_alone(ctx):
    """Next while a file from the command line plays does nothing: the song plays on to
    its end, whole and on time, and then the program ends."""
    song = write_song(ctx, "next.mid", seconds=3.0)
    player = play_from_command_line(ctx, song)
    wait_messages(ctx, 8)
    ctx.drive("command", IDM_NEXT)
    wait_ended(ctx, player, "next")
    plays = song_plays(ctx.captured())
    check(len(plays) == 1, f"{len(plays)} plays after Next")
    judge_file(plays[0], song, "song after Next")


def choose_file(ctx, path, title=TITLE_SELECT):
    """Start: the open-file dialog with its title and types; the path typed and
    confirmed."""
    ctx.drive("command", IDM_START)
    res = ctx.drive("open-file", text_arg(windows_path(path)), "--timeout", 20000)
    check(res.text("title") == title, f"dialog title {res.text('title')!r}")
    types = [bytes.fromhex(v.split()[1]) for v in res.all("type")]
    check(types == TYPES_WITHOUT_ARCHIVES,
          f"dialog types {types}")
    check(res.get("type-selected") == "0", "the first type is not preselected")
    return res


def folder_value(path):
    """DIR of a chosen file as the player stores it: its folder, the trailing
    backslash and the terminator."""
    return windows_path(path).encode("cp932").rsplit(b"\\", 1)[0] + b"\\\0"


def scenario_start_plays_the_chosen_file(ctx):
    """Start: the dialog "ＭＩＤＩファイル選択" takes a file; it plays whole on the
    standard port; then the player stays, idle, with the chosen file's folder saved as
    DIR (with its trailing backslash) and the rest of the source and position groups
    written as they were. A second file chosen and stopped leaves the player idle too,
    with its own folder as DIR; a hand-off to the idle player then plays at once, and
    the program ends after it."""
    song = write_song(ctx, "選んだ曲/chosen.mid", seconds=2.5, title=b"Chosen")
    other = write_song(ctx, "別の曲/other.mid", seconds=6.0, title=b"Other")
    player = start_idle_player(ctx, caption=IDLE_CAPTION)
    choose_file(ctx, song)
    wait_caption(ctx, shown_title(b"Chosen", song))
    check(ctx.drive("caption").get("visible") == "1 iconic 1",
          "the window is not minimized while the song plays")
    plays = wait_song_plays(ctx, 1, closed=True)
    wait_caption(ctx, IDLE_CAPTION)
    check(len(plays) == 1 and plays[0].device == 0, f"plays {[p.device for p in plays]}")
    judge_file(plays[0], song, "chosen file")
    values = ctx.player_values()
    check(values == {"CONTDIR": b"\0", "DIR": folder_value(song), "LZH": 0, "CONTLINE": 0},
          f"values after the chosen song: {values}")
    check(player.poll() is None, "the player ended after a song chosen with Start")
    ctx.drive("no-box")

    # The player keeps its capture log open: later plays are counted on from here.
    choose_file(ctx, other)
    ctx.wait_capture(lambda ev: len(song_plays(ev)) == 2 and
                     song_plays(ev)[1].messages[-1].tick - song_plays(ev)[1].opened.tick >= 2500,
                     what="2.5 s of the second song")
    stopped = monotonic_raw_ms()
    ctx.drive("command", IDM_STOP)
    plays = wait_song_plays(ctx, 2, closed=True)
    wait_caption(ctx, IDLE_CAPTION)
    judge_file(plays[1], other, "chosen and stopped", whole=False, stopped_ms=stopped)
    check(ctx.drive.reg_get("DIR") == folder_value(other), "DIR is not the second file's folder")
    check(player.poll() is None, "Stop of a song chosen with Start ended the player")

    hand_off(ctx, song)
    wait_ended(ctx, player, "hand-off after Start")
    plays = song_plays(ctx.captured())
    check(len(plays) == 3, f"{len(plays) - 2} plays after the hand-off")
    judge_file(plays[2], song, "handed off after Start")


def hand_off(ctx, song):
    """A second RONDELAY.EXE started with a path: it hands the path over and ends."""
    second = ctx.start(ctx.dir / "app" / "RONDELAY.EXE", windows_path(song))
    code = ctx.wait_exit(second, 30)
    check(code == 0, f"the second start ended with {code}")


def scenario_hand_off_while_playing_and_while_idle(ctx):
    """A second start with a path while a song plays: the song stops, the handed-off
    file plays whole, and the program ends after it. A hand-off to an idle player plays
    at once, and the program ends after that song too."""
    first = write_song(ctx, "first.mid", seconds=6.0, title=b"First")
    second = write_song(ctx, "second.mid", seconds=2.5, channels=(2, 3), title=b"Second")
    player = play_from_command_line(ctx, first)
    wait_span(ctx, 2500)
    hand_off(ctx, second)
    wait_caption(ctx, shown_title(b"Second", second))
    wait_ended(ctx, player, "hand-off while playing")
    plays = song_plays(ctx.captured())
    check(len(plays) == 2, f"{len(plays)} plays, expected the stopped one and the handed-off")
    judge_file(plays[0], first, "stopped for the hand-off", whole=False)
    judge_file(plays[1], second, "handed-off song")
    check(plays[0].closed.tick <= plays[1].opened.tick, "the two songs overlapped")

    ctx.capture_log.unlink()
    player = start_idle_player(ctx, caption=IDLE_CAPTION)
    hand_off(ctx, second)
    wait_ended(ctx, player, "hand-off while idle")
    plays = song_plays(ctx.captured())
    check(len(plays) == 1, f"{len(plays)} plays after the hand-off to an idle player")
    judge_file(plays[0], second, "handed off while idle")


def priority(ctx):
    return ctx.drive("priority").get("priority").split()[0]


def scenario_priority_while_playing(ctx):
    """The process runs at high priority while a song plays and at normal priority
    before and after it; with PRI 1 it stays at normal priority throughout."""
    song = write_song(ctx, "priority.mid", seconds=2.5, title=b"Priority")
    for keep, during in ((0, "high"), (1, "normal")):
        ctx.reset_registry({"PRI": keep} if keep else {})
        player = start_idle_player(ctx, caption=IDLE_CAPTION)
        check(priority(ctx) == "normal", f"PRI {keep}: not normal before the song")
        choose_file(ctx, song)
        wait_caption(ctx, shown_title(b"Priority", song))
        # Well into the song: the start, which sets the priority last, is over.
        wait_messages(ctx, 12)
        check(priority(ctx) == during, f"PRI {keep}: {priority(ctx)} while the song plays")
        wait_song_plays(ctx, 1, closed=True)
        wait_caption(ctx, IDLE_CAPTION)
        check(priority(ctx) == "normal", f"PRI {keep}: {priority(ctx)} after the song")
        close_player(ctx, player)
        ctx.capture_log.unlink()


def system_error_text(ctx, code):
    """The system's message text for an error code, as FormatMessageA gives it here."""
    return ctx.drive("error-text", code).text("text")


def expect_boxes(ctx, boxes, label):
    """The player shows exactly these boxes, one after another: (caption, text, icon)."""
    for number, (caption, text, icon) in enumerate(boxes, 1):
        box = ctx.drive.message_box(40000)
        got = (box["caption"], box["text"], box["icon"])
        check(got == (caption, text, icon), f"{label}: box {number} is {got}, "
                                            f"expected {(caption, text, icon)}")
        ctx.drive("answer-box", 1)


ERROR_FILE_NOT_FOUND = 2
ERROR_SHARING_VIOLATION = 32


def start_holder(ctx, *args):
    """Another program that holds something (the driver program's hold-file or
    hold-mutex, for a minute at most); returns once it holds it."""
    holder = ctx.start(ctx.session.tool("rondelay-drive.exe"), *args, 60000)
    deadline = time.monotonic() + 30
    while "held" not in ctx.output(holder).split():
        check(holder.poll() is None and time.monotonic() < deadline,
              f"{args[0]} did not hold: {ctx.output(holder)!r}")
        time.sleep(0.05)
    return holder


def end_holder(holder):
    os.killpg(holder.pid, 15)
    holder.wait(timeout=30)


def hold_file(ctx, path):
    """Another program keeps the file open without sharing."""
    return start_holder(ctx, "hold-file", text_arg(windows_path(path)))


def unplayable_cases(ctx):
    """(label, path, file held open by another program, boxes on the command line,
    first box through Start or None when the dialog refuses the path itself)."""
    text = ctx.write_file("notes.mid", NOT_A_SONG)
    missing = ctx.dir / "missing.mid"
    locked = write_song(ctx, "locked.mid", seconds=1.0)
    missing_text = system_error_text(ctx, ERROR_FILE_NOT_FOUND)
    locked_text = system_error_text(ctx, ERROR_SHARING_VIOLATION)
    full = windows_path(text).encode("cp932")
    return [
        ("not a MIDI file", text, False,
         [(CAPTION_PROGRAM, NOT_MIDI + b"\n" + full, "question"),
          (CAPTION_PROGRAM, NOT_FOUND, "question")],
         (NOT_MIDI + b"\n" + full, "question")),
        ("a missing file", missing, False,
         [(CAPTION_PROGRAM, missing_text, "error"), (CAPTION_PROGRAM, NOT_FOUND, "question")],
         None),
        ("a file open in another program", locked, True,
         [(CAPTION_PROGRAM, locked_text, "error"), (CAPTION_PROGRAM, NOT_FOUND, "question")],
         (locked_text, "error")),
    ]


def scenario_unplayable_files_from_the_command_line(ctx):
    """A file that is not a MIDI file, a missing one and one that another program holds
    open without sharing, from the command line: the loader's box (not a MIDI file,
    with the full path after a line feed, and the question icon; or the system's text
    for the error, with the error icon), then "ＭＩＤＩファイルが見つかりません"; the
    program ends with 0; no port is opened."""
    for label, path, held, boxes, _ in unplayable_cases(ctx):
        holder = hold_file(ctx, path) if held else None
        player = play_from_command_line(ctx, path)
        expect_boxes(ctx, boxes, label)
        wait_ended(ctx, player, label)
        ctx.drive("no-box")
        check(not ctx.captured(), f"{label}: something reached a port")
        if holder is not None:
            end_holder(holder)


def scenario_unplayable_files_through_start(ctx):
    """Through Start: a file that is not a MIDI file, or one that another program holds
    open, gives the loader's box and then "ＭＩＤＩファイルではありません" alone, both
    captioned with the dialog's title; the dialog itself refuses a missing file. Each
    time the player stays idle, nothing is played, and the stored settings are as
    before (DIR keeps its value)."""
    stored = {"DIR": windows_path(ctx.dir).encode("cp932") + b"\\"}
    ctx.reset_registry(stored)
    player = start_idle_player(ctx, caption=IDLE_CAPTION)
    for label, path, held, _, first_box in unplayable_cases(ctx):
        holder = hold_file(ctx, path) if held else None
        if first_box is None:
            ctx.drive("command", IDM_START)
            ctx.drive("open-file", text_arg(windows_path(path)), "--timeout", 20000)
            box = ctx.drive.message_box(20000)
            check(sjis("ファイルが見つかりません") in box["text"],
                  f"{label}: the dialog's box says {box['text']!r}")
            ctx.drive("answer-box", 1, "+", "cancel-file")
        else:
            choose_file(ctx, path)
            expect_boxes(ctx, [(TITLE_SELECT, *first_box), (TITLE_SELECT, NOT_MIDI, "question")],
                         label)
        wait_caption(ctx, IDLE_CAPTION)
        ctx.drive("no-box")
        values = ctx.player_values()
        check(values == {"DIR": stored["DIR"] + b"\0"}, f"{label}: values {values}")
        check(not ctx.captured(), f"{label}: something reached a port")
        check(player.poll() is None, f"{label}: the player ended")
        if holder is not None:
            end_holder(holder)
    close_player(ctx, player)


def scenario_prefixed_file_plays_from_the_temporary_file(ctx):
    """A file with a 128-byte prefix, from the command line and through Start: the
    temporary file holds the song from its "MThd" on while it plays, the port gets every
    message of the song, the title ends in the file's own name; the temporary file is
    deleted when the program ends (and not before)."""
    title = sjis("前置きつき")
    song = write_song(ctx, "prefixed.mid", seconds=2.5, title=title, prefix=True)
    data = song.read_bytes()
    check(data[128:132] == b"MThd" and data[:4] != b"MThd", "the prefix is not in place")
    temp = temp_folder(ctx) / TEMP_NAME

    player = play_from_command_line(ctx, song)
    wait_caption(ctx, shown_title(title, song))
    check(temp.exists() and temp.read_bytes() == data[128:],
          "the temporary file does not hold the song from its MThd on while it plays")
    wait_ended(ctx, player, "prefixed from the command line")
    plays = song_plays(ctx.captured())
    check(len(plays) == 1, f"{len(plays)} plays")
    judge_file(plays[0], song, "prefixed from the command line", skip=128)
    check(not temp.exists(), "the temporary file is left after the program ended")

    ctx.capture_log.unlink()
    player = start_idle_player(ctx, caption=IDLE_CAPTION)
    choose_file(ctx, song)
    wait_caption(ctx, shown_title(title, song))
    check(temp.read_bytes() == data[128:], "Start: the temporary file is not the song")
    plays = wait_song_plays(ctx, 1, closed=True)
    wait_caption(ctx, IDLE_CAPTION)
    judge_file(plays[0], song, "prefixed through Start", skip=128)
    check(temp.exists(), "the temporary file was deleted before the program ended")
    close_player(ctx, player)
    check(not temp.exists(), "the temporary file is left after Close")


# -- real files of other makers ----------------------------------------------------------
def wine_sequencer_times(path, skip=0):
    """[(ms, bytes)] of the file's channel messages at the times at which Wine's MCI
    sequencer sends them: it walks all tracks' events (meta and SysEx included) in tick
    order, ties by track, and moves its clock from one event tick to the next by the
    whole milliseconds of each step (the fraction is dropped, step by step); in a format
    1 file it takes tempo changes from the first track only."""
    records = expected.read_csv(path, skip)
    header = next(r for r in records if r[2] == "Header")
    fmt, division = int(header[3]), int(header[5])
    events = []
    for order, fields in enumerate(records):
        track, kind = int(fields[0]), fields[2]
        if kind in ("Header", "Start_track", "End_of_file") or track == 0:
            continue
        events.append((int(fields[1]), track, order, kind, fields))
    events.sort(key=lambda e: (e[0], e[1], e[2]))
    first_track = min((e[1] for e in events), default=1)
    ms, tempo, last_tick = 0, 500000, 0
    messages = []
    for tick, track, _, kind, fields in events:
        if tick > last_tick:
            ms += int((tick - last_tick) * (tempo / 1000) / division)
            last_tick = tick
        if kind == "Tempo" and (fmt != 1 or track == first_track):
            tempo = int(fields[3])
        elif kind in expected.CHANNEL_RECORDS:
            status, count = expected.CHANNEL_RECORDS[kind]
            values = [int(v) for v in fields[3:4 + count]]
            rest = values[1:]
            if kind == "Pitch_bend_c":
                rest = [rest[0] & 0x7F, rest[0] >> 7]
            messages.append((float(ms), bytes([status | values[0], *rest])))
    return messages


def class_port(data):
    """The device a song goes to with DIST 1, GS 2, XG 3, ETC 1: the first F0 in the
    first kilobyte whose second-next byte is 41 (GS, device 1) or 43 (XG, device 2);
    else Other (device 0)."""
    window = data[128:1024] if data[:4] != b"MThd" and data[128:132] == b"MThd" else data[:1024]
    for i in range(len(window) - 2):
        if window[i] == 0xF0 and window[i + 2] in (0x41, 0x43):
            return 1 if window[i + 2] == 0x41 else 2
    return 0


# Songs of Debian's music packages (tools/install_deps.sh installs them), chosen so that
# a few seconds of each meet what matters: format 1 from two makers, a tempo change
# 4.7 s in, and, rewritten by csvmidi, format 0 and the GS and XG classes (the packages
# hold format-1 songs without class SysEx only). (file, how it is rewritten)
OPENMSX = Path("/usr/share/games/openttd/baseset/openmsx")
BLUPI = Path("/usr/share/planetblupi/music")
THIRD_PARTY_SONGS = [
    (OPENMSX / "boogi_marabi_redfarn.mid", None),
    (BLUPI / "music004.mid", None),
    (OPENMSX / "train_filled_with_cash.mid", "format 0"),
    (OPENMSX / "coconut_run2.mid", "GS"),
    (OPENMSX / "ultimate_run.mid", "XG"),
]
CLASS_SYSEX = {"GS": midifile.GS_RESET, "XG": midifile.XG_SYSTEM_ON}


def rewritten(source, how):
    """The song's bytes as csvmidi writes them back: with all tracks merged into one
    (format 0), or with a class's System Exclusive at the start of the first track."""
    csv = subprocess.run(["midicsv", str(source), "-"], capture_output=True, check=True,
                         timeout=60).stdout.decode("latin-1").splitlines()
    records = [line.split(", ", 2) for line in csv if line.strip()]
    if how == "format 0":
        header = next(r for r in records if r[2].startswith("Header"))
        division = header[2].split(", ")[-1]
        body = [(int(r[1]), int(r[0]), i, r[2]) for i, r in enumerate(records)
                if int(r[0]) > 0 and r[2] not in ("Start_track", "End_track")]
        body.sort()
        end = max((t for t, _, _, _ in body), default=0)
        lines = [f"0, 0, Header, 0, 1, {division}", "1, 0, Start_track"]
        lines += [f"1, {tick}, {rest}" for tick, _, _, rest in body]
        lines += [f"1, {end}, End_track", "0, 0, End_of_file"]
    else:
        sysex = CLASS_SYSEX[how][1:]
        lines = []
        for r in records:
            lines.append(", ".join(r))
            if r[0] == "1" and r[2] == "Start_track":
                lines.append(f"1, 0, System_exclusive, {len(sysex)}, "
                             + ", ".join(str(b) for b in sysex))
    result = subprocess.run(["csvmidi", "-", "-"], input="\n".join(lines).encode("latin-1"),
                            capture_output=True, check=True, timeout=60)
    return result.stdout


def third_party_songs():
    """(name, bytes) of the songs to play: those of RONDELAY_WINE_MIDI_DIR, at most
    RONDELAY_WINE_MIDI_COUNT (default 6) in name order, or the packages' handful."""
    folder = os.environ.get("RONDELAY_WINE_MIDI_DIR")
    if folder:
        count = int(os.environ.get("RONDELAY_WINE_MIDI_COUNT", "6"))
        files = sorted(p for p in Path(folder).iterdir()
                       if p.suffix.lower() in (".mid", ".midi") and p.is_file())[:count]
        check(files, f"no MIDI files in {folder}")
        return [(p.name.replace(" ", "_"), p.read_bytes()) for p in files]
    missing = [str(p) for p, _ in THIRD_PARTY_SONGS if not p.is_file()]
    check(not missing, f"{missing} missing: run tools/install_deps.sh")
    songs = []
    for source, how in THIRD_PARTY_SONGS:
        name = source.stem + (f"_{how.replace(' ', '')}" if how else "") + ".mid"
        songs.append((name, rewritten(source, how) if how else source.read_bytes()))
    return songs


def scenario_third_party_files(ctx):
    """Real MIDI files made by other tools (a handful from Debian's music packages, or
    those of the folder that RONDELAY_WINE_MIDI_DIR names): each plays from the command
    line with routing on, on the port of its class, every channel message in order; a
    song longer than RONDELAY_WINE_MIDI_SECONDS (default 10) is stopped then and its
    first messages are compared.

    The times are those of Wine's sequencer, which drops the fraction of a millisecond
    at every step between event ticks (and so runs fast on files whose ticks are not
    whole milliseconds) and ignores tempo changes outside the first track of a format 1
    file; Windows' sequencer keeps exact time. The fit against the file's own times is
    printed beside it."""
    seconds = float(os.environ.get("RONDELAY_WINE_MIDI_SECONDS", "10"))
    for name, data in third_party_songs():
        label = name
        song = ctx.write_file("real/" + name, data)
        skip = 128 if data[:4] != b"MThd" else 0
        wine = wine_sequencer_times(song, skip)
        ideal = expected.channel_messages(song, skip)
        check(wine and len(wine) == len(ideal), f"{label}: the file has no channel messages")
        ctx.reset_registry({"DIST": 1, "GS": 2, "XG": 3, "ETC": 1})
        player = play_from_command_line(ctx, song)
        whole = wine[-1][0] <= seconds * 1000
        stopped = None
        if not whole:
            wait_span(ctx, seconds * 1000, timeout=seconds + 60)
            stopped = monotonic_raw_ms()
            ctx.drive("command", IDM_STOP)
        wait_ended(ctx, player, label, timeout=wine[-1][0] / 1000 + 60)
        events = ctx.captured()
        plays = song_plays(events)
        check(len(plays) == 1, f"{label}: {len(plays)} plays")
        play = plays[0]
        check(play.device == class_port(data),
              f"{label}: played on {play.device}, its class's port is {class_port(data)}")
        check_start(play, player.launched_ms, label)
        got = len(play.messages)
        fit = judge_play(play, wine, events, f"{label} (Wine's times)", whole, stopped)
        if got >= 2:
            ideal_fit = capture.fit_line([ms for ms, _ in ideal[:got]],
                                         [e.tick for e in play.messages])
            print(f"{label}: {'whole' if whole else f'first {seconds:.0f} s'}, "
                  f"{got} of {len(ideal)} messages, port {play.device}; file's own times: "
                  f"rate {ideal_fit.rate:.4f}, worst {ideal_fit.worst:.1f} ms; "
                  f"Wine's times: rate {fit.rate:.4f}, worst {fit.worst:.1f} ms")
        ctx.capture_log.unlink()


# -- latency -----------------------------------------------------------------------------
def first_message_latency(ctx, process):
    """Milliseconds from the launch of `process` to the first channel message."""
    events = ctx.wait_capture(lambda ev: capture.channel_data(ev), what="the first message")
    return capture.channel_data(events)[0].tick - process.launched_ms


@serial
def scenario_latency_command_line_to_first_message(ctx):
    """Prints the time from the command line to the first message at the port, for
    RONDELAY.EXE (reset off) and for mciplay.exe, the minimal MCI player, on the same
    file, in alternating runs (RONDELAY_WINE_LATENCY_RUNS each, default 5): median,
    minimum and maximum. A figure, not a limit: nothing fails on a slow machine."""
    runs = int(os.environ.get("RONDELAY_WINE_LATENCY_RUNS", "5"))
    song = write_song(ctx, "latency.mid", seconds=1.0, channels=(0,))
    exe = ctx.install_player()
    figures = {"RONDELAY.EXE": [], "mciplay.exe": []}
    for _ in range(runs):
        for name in figures:
            if ctx.capture_log.exists():
                ctx.capture_log.unlink()
            if name == "mciplay.exe":
                process = ctx.start(ctx.session.tool("mciplay.exe"), "--stop-after", 300,
                                    windows_path(song))
                figures[name].append(first_message_latency(ctx, process))
                check(ctx.wait_exit(process, 30) == 0, "mciplay failed")
            else:
                process = ctx.start(exe, windows_path(song))
                figures[name].append(first_message_latency(ctx, process))
                # Stop ends a command-line song at once: no second of pause.
                ctx.drive("wait-window", "+", "command", IDM_STOP)
                wait_ended(ctx, process, "latency run")
    for name, values in figures.items():
        check(all(v > 0 for v in values), f"{name}: a message came before the launch: {values}")
        print(f"latency {name}: median {statistics.median(values):.0f} ms, "
              f"min {min(values):.0f} ms, max {max(values):.0f} ms over {len(values)} runs "
              f"({', '.join(f'{v:.0f}' for v in values)})")


# -- failures of the sequencer and of the reset ---------------------------------------------
def sequencer_error(ctx, song):
    """The MCI error that opening `song` gives a minimal MCI player here: (code, the
    sequencer's text for it)."""
    process = ctx.start(ctx.session.tool("mciplay.exe"), windows_path(song))
    ctx.wait_exit(process, 30)
    for line in process.out_path.read_bytes().splitlines():
        fields = line.split(b" ", 3)
        if fields[:2] == [b"error", b"MCI_OPEN"]:
            return int(fields[2]), fields[3] if len(fields) > 3 else b""
    raise AssertionError(f"mciplay opened {song}: {ctx.output(process)!r}")


def scenario_sequencer_refuses_the_file(ctx):
    """A file that passes inspection (a bare 14-byte header) but that the sequencer
    cannot open: the box "RONDELAY(MCI_OPEN)" with the sequencer's own text, "\\r\\n" and
    the path, with the error icon, and nothing else; from the command line the program
    then ends with 0; through Start the player stays idle and DIR keeps its value."""
    song = ctx.write_file("header_only.mid", b"MThd" + bytes.fromhex("00000006 0000 0001 0060"))
    code, text = sequencer_error(ctx, song)
    box = (b"RONDELAY(MCI_OPEN)", text + b"\r\n" + windows_path(song).encode("cp932"), "error")
    ctx.capture_log.unlink(missing_ok=True)

    player = play_from_command_line(ctx, song)
    expect_boxes(ctx, [box], f"MCI error {code} from the command line")
    wait_ended(ctx, player, "MCI_OPEN failure from the command line")
    check(not ctx.captured(), "something reached a port")

    ctx.reset_registry({"DIR": b"C:\\"})
    player = start_idle_player(ctx, caption=IDLE_CAPTION)
    choose_file(ctx, song)
    expect_boxes(ctx, [box], f"MCI error {code} through Start")
    wait_caption(ctx, IDLE_CAPTION)
    ctx.drive("no-box", "--timeout", 1000)
    check(ctx.player_values() == {"DIR": b"C:\\\0"}, f"values {ctx.player_values()}")
    check(not ctx.captured(), "something reached a port")
    close_player(ctx, player)


def scenario_reset_fails_on_a_held_port(ctx):
    """GM System On for a GS song on port 2 while another program holds that port: one
    box "midiOutOpen()" captioned "RONDELAY (TGINIT) ERROR)" with the error icon, shown
    before the sequencer opens anything; once the port is free and the box answered, the
    song is still started and plays whole on that port, without a reset."""
    ctx.reset_registry({"DIST": 1, "GS": 2, "INIT": 1})
    song = write_song(ctx, "held_port.mid", seconds=2.0, sysex=midifile.GS_RESET)
    # The capture driver claims a port through this named mutex, across processes.
    holder = start_holder(ctx, "hold-mutex", "RondelayCapturePort1")
    player = play_from_command_line(ctx, song)
    box = ctx.drive.message_box(40000)
    got = (box["caption"], box["text"], box["icon"])
    check(got == (b"RONDELAY (TGINIT) ERROR)", b"midiOutOpen()", "error"), f"box {got}")
    check(not plays_of(ctx.captured()), "a port was opened while the reset's box was shown")
    end_holder(holder)
    ctx.drive("answer-box", 1)
    wait_ended(ctx, player, "held port")
    events = ctx.captured()
    plays = song_plays(events)
    check(len(plays) == 1 and plays[0].device == 1, f"plays {[p.device for p in plays]}")
    judge_file(plays[0], song, "song after the failed reset")
    check(not any(e.data[:1] == b"\xf0" for e in events), "a reset reached a port")
