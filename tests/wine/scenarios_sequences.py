"""Scenarios of folder and archive sequences: the order of play, the position kept in the
registry after every song, Next, Stop, loop play, and Resume from the menu and the
command line, with the archive library beside the player or without it."""

import os
import shutil
import subprocess
import time

from harness import expected, midifile
from harness.judge import judge as judge_messages
from harness.judge import plays_of as judge_plays_of
from harness.player import (CAPTION_PROGRAM, CAPTION_RESUME, IDLE_CAPTION, IDM_NEXT, IDM_RESUME,
                            IDM_START, IDM_STOP, NOT_FOUND, NOT_MIDI, TITLE_ARCHIVE, TITLE_FOLDER,
                            TITLE_SELECT, TYPES_WITH_ARCHIVES, TYPES_WITHOUT_ARCHIVES,
                            close_player, sjis, start_idle_player, temp_file)
from harness.drive import text_arg
from harness.scenario import ScenarioFailure, check
from harness.session import monotonic_raw_ms, windows_path

NOT_A_SONG = b"This is a text file named like a song.\r\n" * 3

# Every song says who it is in its first messages: controllers 16 and 17 on channel 16,
# which no song uses otherwise, carry its number (up to 16383).
ID_STATUS = 0xBF


# -- songs ---------------------------------------------------------------------------
def identify(song, number):
    song.channel(0, ID_STATUS, 16, number >> 7)
    song.channel(0, ID_STATUS, 17, number & 0x7F)
    return song


def tune(number, seconds=1.6):
    """A short song: 5 ms per tick (whole milliseconds), notes 120 ms apart."""
    song = midifile.Song(division=96, title=f"song {number}".encode("ascii"))
    song.tempos = [(0, 480000)]
    song.channel(0, 0xC0, number & 0x7F)
    tick, count = 0, 0
    while midifile.ticks_to_ms(song, tick) < seconds * 1000:
        song.note(tick, 18, 0, 48 + (number * 5 + count * 7) % 36, 70 + count % 40)
        tick += 24
        count += 1
    return identify(song, number)


def demo(number, channels, title=None, sysex=None, seconds=2.0):
    """Like the harness's demo song, with its tempo changes (5, 4, 7 and 6 ms per tick)
    a quarter note apart, so that a short song meets them all and ends with its notes."""
    song = midifile.Song(division=96, title=title, sysex=sysex)
    song.tempos = [(0, 480000), (96, 384000), (192, 672000), (288, 576000)]
    for i, ch in enumerate(channels):
        song.channel(0, 0xC0 | ch, (number * 3 + i * 5) & 0x7F)
        song.channel(0, 0xB0 | ch, 7, 100 - i)
    tick, count = 0, 0
    while midifile.ticks_to_ms(song, tick) < seconds * 1000:
        ch = channels[count % len(channels)]
        song.note(tick, 18, ch, 48 + (count * 7 + number) % 36, 64 + count % 60)
        if count % 5 == 0:
            song.channel(tick + 12, 0xE0 | ch, count % 128, 64)
        if count % 7 == 0:
            song.channel(tick + 6, 0xB0 | ch, 1, count % 128)
        tick += 24
        count += 1
    return identify(song, number)


def varied_songs():
    """Songs as other tools write them: format 0 with running status and note-on for
    note-off, format 1 over three channels, GS and XG System Exclusive, a Japanese title,
    a 128-byte prefix. (number, bytes, prefixed) each."""
    return [
        (1, midifile.build(demo(1, (1, 2), title=sjis("テスト曲")), fmt=0, running_status=True,
                           zero_velocity_off=True), False),
        (2, midifile.build(demo(2, (0, 3, 9), sysex=midifile.GS_RESET), fmt=1), False),
        (3, midifile.build(demo(3, (4,), title=b"prefixed"), fmt=1, prefix=True), True),
        (4, midifile.build(demo(4, (5, 6), sysex=midifile.XG_SYSTEM_ON), fmt=0), False),
    ]


# -- what reached the port -------------------------------------------------------------
def song_number(play):
    """The number a generated song carries in its first messages, or None."""
    values = {e.data[1]: e.data[2] for e in play.messages[:32]
              if e.data[0] == ID_STATUS and len(e.data) == 3 and e.data[1] in (16, 17)}
    if 16 not in values or 17 not in values:
        return None
    return values[16] << 7 | values[17]


def plays_of(events):
    """The plays of a sequence: all on the first port."""
    for e in events:
        check(e.device == 0, f"something reached port {e.device}: {e}")
    return judge_plays_of(events)


def judge(play, path, label, whole=True, skip=0, stopped_ms=None):
    """The play holds the file's channel messages (all of them, or the first ones when
    it was stopped) in order; the timing fit is printed."""
    return judge_messages(expected.channel_messages(path, skip), play.messages, label, whole,
                          stopped_ms)


def wait_plays(ctx, count, closed=False, timeout=40.0):
    """Waits until `count` plays have begun (or ended, with closed); returns all plays."""
    what = f"{'the end of ' if closed else ''}play {count}"
    events = ctx.wait_capture(
        lambda ev: len(plays_of(ev)) >= count and (not closed or plays_of(ev)[count - 1].closed),
        timeout=timeout, what=what)
    return plays_of(events)


def check_pause(before, after, label):
    """After a song's natural end the player pauses a second before the next song."""
    gap = after.opened.tick - before.closed.tick
    check(gap >= 990, f"{label}: the next song began {gap} ms after the end, not after 1 s")


# -- registry, boxes, dialogs ------------------------------------------------------------
def wait_value(ctx, name, want, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        value = ctx.drive.reg_get(name)
        if value == want:
            return
        if time.monotonic() > deadline:
            raise ScenarioFailure(f"{name} is {value!r}, not {want!r}")
        time.sleep(0.05)


def position_while_playing(ctx, plays_so_far, want):
    """CONTLINE names the song that plays: it reaches `want` while play number
    `plays_so_far` is still the current one."""
    wait_value(ctx, "CONTLINE", want)
    plays = plays_of(ctx.captured())
    check(len(plays) == plays_so_far,
          f"CONTLINE {want} was read while play {len(plays)} was current, "
          f"not play {plays_so_far}")


def folder_value(folder):
    """CONTDIR or DIR of a folder as the player stores it: with the trailing separator."""
    return windows_path(folder).encode("cp932") + b"\\\0"


def answer_box(ctx, caption, text, plays_before=None, timeout_ms=40000):
    """Waits for the player's box, checks it (and, while it is open, how many plays have
    begun: the player waits on the box) and answers it."""
    box = ctx.drive.message_box(timeout_ms)
    check(box["caption"] == caption, f"box caption {box['caption']!r}, expected {caption!r}")
    check(box["text"] == text, f"box text {box['text']!r}, expected {text!r}")
    check(box["icon"] == "question", f"box icon {box['icon']}")
    if plays_before is not None:
        begun = len(plays_of(ctx.captured()))
        check(begun == plays_before, f"{begun} plays had begun when the box came, "
                                     f"expected {plays_before}")
    ctx.drive("answer-box", 1)
    return box


def choose_file(ctx, path, title, types, type_index=None):
    """Start from the menu: the open-file dialog with its title and types, a file chosen."""
    ctx.drive("command", IDM_START)
    if type_index is not None:
        ctx.drive("file-type", type_index)
    res = ctx.drive("open-file", text_arg(windows_path(path)))
    check(res.text("title") == title, f"dialog title {res.text('title')!r}, expected {title!r}")
    shown = [bytes.fromhex(v.split()[1]) for v in res.all("type")]
    check(shown == types, f"dialog types {shown}, expected {types}")
    return res


def wait_idle(ctx):
    ctx.drive("wait-caption", text_arg(IDLE_CAPTION), "--timeout", 30000)


def search_order(ctx, folder):
    """The folder's matches of *.MID in the platform's order: [(name, is_folder)]."""
    res = ctx.drive("find-files", text_arg(windows_path(folder) + "\\*.MID"))
    return [(bytes.fromhex(v).decode("cp932"), k == "folder") for k, v in res.pairs
            if k in ("file", "folder")]


# -- archives (made by jlha, listed by lhasa: third-party tools) ---------------------------
def make_archive(ctx, archive, files, command="a"):
    """Makes `archive` with jlha from (name, bytes) pairs, stored in that order; lhasa,
    another reader, confirms the order that the scenario expects."""
    source = ctx.dir / (archive.stem + "_files")
    shutil.rmtree(source, ignore_errors=True)
    source.mkdir(parents=True)
    for name, data in files:
        (source / name).write_bytes(data)
    archive.parent.mkdir(parents=True, exist_ok=True)
    archive.unlink(missing_ok=True)
    if shutil.which("jlha") is None or shutil.which("lhasa") is None:
        raise ScenarioFailure("jlha and lhasa are needed: run tools/install_deps.sh")
    result = subprocess.run(["jlha", command, str(archive), *[n for n, _ in files]], cwd=source,
                            capture_output=True, timeout=120)
    check(result.returncode == 0 and archive.exists(), f"jlha failed: {result.stderr!r}")
    listing = subprocess.run(["lhasa", "l", str(archive)], capture_output=True, timeout=60,
                             check=True).stdout.decode("latin-1").splitlines()
    # An entry's line starts with its permissions ("[generic]" or "-rw-r--r--"); the
    # name is the last field.
    rows = [line for line in listing if line[:1] in ("[", "-", "d", "l") and
            not line.startswith("---")]
    names = [line.rsplit(" ", 1)[-1] for line in rows]
    want = [n.lower() for n, _ in files]
    check([n.lower() for n in names] == want, f"lhasa lists {names}, expected {want}")
    return archive


# -- scenarios -------------------------------------------------------------------------
def scenario_folder_sequence_in_search_order(ctx):
    """DIRPLAY 1 and a file of a folder chosen through Start: every playable file of the
    folder plays whole, on time, in the order of the platform's folder search (read from
    the platform, not assumed), starting at the first one rather than the one chosen. A
    text file named X.MID shows its box and is passed, a sub-folder SONGS.MID is passed
    silently, a lower-case .mid matches, a .TXT is never touched. CONTLINE counts the
    songs only, names the current one after each advance and is 0 when the player is idle
    at the end; CONTDIR and DIR are the folder, LZH 0."""
    ctx.reset_registry({"DIRPLAY": 1})
    folder = ctx.dir / "songs"
    songs = {"ALPHA.MID": 1, "BRAVO.MID": 2, "charlie.mid": 3, "ZULU.MID": 4}
    for name, number in songs.items():
        ctx.write_file(f"songs/{name}", midifile.build(tune(number), fmt=0))
    ctx.write_file("songs/X.MID", NOT_A_SONG)
    ctx.write_file("songs/README.TXT", NOT_A_SONG)
    (folder / "SONGS.MID").mkdir()
    order = search_order(ctx, folder)
    check(sorted(n for n, _ in order) == sorted([*songs, "X.MID", "SONGS.MID"]),
          f"the folder search finds {order}")
    print(f"search order: {[n for n, _ in order]}")
    # What the order implies: the songs in turn, the box wherever X.MID stands.
    playing = [songs[n] for n, is_folder in order if n in songs]
    box_after = sum(1 for n, _ in order[:[n for n, _ in order].index("X.MID")] if n in songs)

    not_midi_text = NOT_MIDI + b"\n" + windows_path(folder / "X.MID").encode("cp932")

    player = start_idle_player(ctx)
    chosen = folder / "ZULU.MID"
    choose_file(ctx, chosen, TITLE_FOLDER, TYPES_WITHOUT_ARCHIVES)
    for k, number in enumerate(playing, 1):
        if k - 1 == box_after:
            # The start passes the box with the dialog's title, an advance with the
            # program's; the sequence waits on it and then goes on.
            caption = TITLE_FOLDER if box_after == 0 else CAPTION_PROGRAM
            answer_box(ctx, caption, not_midi_text, plays_before=k - 1)
        wait_plays(ctx, k)
        position_while_playing(ctx, k, k)
    if box_after == len(playing):
        answer_box(ctx, CAPTION_PROGRAM, not_midi_text, plays_before=len(playing))
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    ctx.drive("no-box")
    plays = plays_of(ctx.captured())
    check([song_number(p) for p in plays] == playing,
          f"songs {[song_number(p) for p in plays]} played, expected {playing}")
    by_number = {number: folder / name for name, number in songs.items()}
    for k, play in enumerate(plays):
        check(play.closed is not None, f"play {k + 1} did not end")
        judge(play, by_number[song_number(play)], f"song {song_number(play)}")
        if k:
            check_pause(plays[k - 1], play, f"song {song_number(play)}")
    values = ctx.player_values()
    check(values.get("CONTDIR") == folder_value(folder), f"CONTDIR {values.get('CONTDIR')!r}")
    check(values.get("DIR") == folder_value(folder), f"DIR {values.get('DIR')!r}")
    check(values.get("LZH") == 0, f"LZH {values.get('LZH')}")
    close_player(ctx, player)


def numbered_folder(ctx, count, name="songs", seconds=1.6):
    """A folder of `count` songs; returns it with {number: path} in the search's order
    (song n is the n-th match that the platform's search gives)."""
    folder = ctx.dir / name
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        (folder / f"T{i + 1:02d}.MID").write_bytes(midifile.build(tune(0, seconds), fmt=0))
    order = [n for n, is_folder in search_order(ctx, folder) if not is_folder]
    check(len(order) == count, f"the folder search finds {order}")
    # Each song's number is its place in the search: rewrite the files accordingly.
    paths = {}
    for number, entry in enumerate(order, 1):
        paths[number] = folder / entry
        paths[number].write_bytes(midifile.build(tune(number, seconds), fmt=0))
    return folder, paths


def check_numbers(plays, want):
    got = [song_number(p) for p in plays]
    check(got == want, f"songs {got} played, expected {want}")


def scenario_folder_next_stop_loop_and_menu_resume(ctx):
    """With DIRPLAY 1 and LOOPPLAY 1: Next cuts the current song short and the next one
    follows at once (CONTLINE 2); after the last song the sequence starts again at song 1
    (CONTLINE 1); Stop leaves the player idle with CONTLINE where it was; Resume from the
    menu plays that song again from its start and goes on from there."""
    ctx.reset_registry({"DIRPLAY": 1, "LOOPPLAY": 1})
    folder, paths = numbered_folder(ctx, 3)
    player = start_idle_player(ctx)
    choose_file(ctx, paths[2], TITLE_FOLDER, TYPES_WITHOUT_ARCHIVES)
    wait_plays(ctx, 1)
    position_while_playing(ctx, 1, 1)
    ctx.drive("command", IDM_NEXT)
    wait_plays(ctx, 2)
    position_while_playing(ctx, 2, 2)
    wait_plays(ctx, 3)
    position_while_playing(ctx, 3, 3)
    wait_plays(ctx, 4)
    position_while_playing(ctx, 4, 1)
    wait_plays(ctx, 5)
    position_while_playing(ctx, 5, 2)
    stopped = monotonic_raw_ms()
    ctx.drive("command", IDM_STOP)
    wait_plays(ctx, 5, closed=True)
    wait_idle(ctx)
    check(ctx.drive.reg_get("CONTLINE") == 2, "Stop moved CONTLINE")
    check(len(plays_of(ctx.captured())) == 5, "a song began after Stop")

    ctx.drive("command", IDM_RESUME)
    wait_plays(ctx, 6)
    position_while_playing(ctx, 6, 2)
    wait_plays(ctx, 7)
    position_while_playing(ctx, 7, 3)
    close_player(ctx, player)

    plays = plays_of(ctx.captured())
    check_numbers(plays, [1, 2, 3, 1, 2, 2, 3])
    judge(plays[0], paths[1], "song 1 cut by Next", whole=False)
    gap = plays[1].opened.tick - plays[0].closed.tick
    check(gap < 990, f"after Next the next song began {gap} ms later: a pause is only "
                     "for a song that ended by itself")
    print(f"Next: the next song began {gap} ms after the stopped one's port closed")
    for k in (1, 2, 3):
        judge(plays[k], paths[song_number(plays[k])], f"play {k + 1}, song {song_number(plays[k])}")
        check_pause(plays[k], plays[k + 1], f"play {k + 2}")
    judge(plays[4], paths[2], "song 2 stopped", whole=False, stopped_ms=stopped)
    judge(plays[5], paths[2], "song 2 resumed from the menu")
    check(ctx.drive.reg_get("DIRPLAY") == 1, "DIRPLAY changed")


def kill(ctx, process):
    """Ends the program as a crash or a kill from the task manager would: no clean-up."""
    os.killpg(process.pid, 9)
    process.wait(timeout=30)
    ctx.drive("wait-gone", "--timeout", 20000)


def scenario_resume_switch_after_close_and_after_kill(ctx):
    """A folder sequence closed from the menu in the middle of song 2: a start with /c
    plays song 2 from its start and sets DIRPLAY to 1 (it was 0), and the sequence goes
    on. Killed in the middle of song 3: CONTLINE 3 was stored already, and the next /c
    plays song 3; it is the last, so the player is idle with CONTLINE 0 afterwards."""
    ctx.reset_registry({"DIRPLAY": 1})
    folder, paths = numbered_folder(ctx, 3)
    player = start_idle_player(ctx)
    choose_file(ctx, paths[1], TITLE_FOLDER, TYPES_WITHOUT_ARCHIVES)
    wait_plays(ctx, 2)
    position_while_playing(ctx, 2, 2)
    close_player(ctx, player)
    check(ctx.drive.reg_get("CONTLINE") == 2, "CONTLINE changed at the end of the program")
    ctx.drive("reg-set-dword", "DIRPLAY", 0)

    player = ctx.start_player("/c")
    wait_plays(ctx, 3)
    position_while_playing(ctx, 3, 2)
    wait_value(ctx, "DIRPLAY", 1)
    wait_plays(ctx, 4)
    position_while_playing(ctx, 4, 3)
    ctx.wait_capture(lambda ev: len(plays_of(ev)[3].messages) >= 8, what="song 3 under way")
    kill(ctx, player)
    check(ctx.drive.reg_get("CONTLINE") == 3, "CONTLINE was not 3 when the program was killed")

    player = ctx.start_player("/c")
    wait_plays(ctx, 5, closed=True)
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    close_player(ctx, player)

    plays = plays_of(ctx.captured())
    check_numbers(plays, [1, 2, 2, 3, 3])
    judge(plays[0], paths[1], "song 1")
    judge(plays[1], paths[2], "song 2 until Close", whole=False)
    judge(plays[2], paths[2], "song 2 after /c")
    check(plays[3].closed is None, "the killed program closed its port")
    judge(plays[3], paths[3], "song 3 until the kill", whole=False)
    judge(plays[4], paths[3], "song 3 after /c")
    check(len({p.opened.pid for p in plays}) == 3, "the plays did not come from three runs")


def scenario_delayed_resume_switch(ctx):
    """/w: the stored song plays about 20 seconds after the start (the delay is measured
    from the launch to the first message at the port). A second start during the wait,
    without a path, waits for the first to finish starting and then ends with 0 and
    tells nothing."""
    folder, paths = numbered_folder(ctx, 2)
    ctx.reset_registry({"DIRPLAY": 1, "CONTLINE": 2, "CONTDIR": folder_value(folder)[:-1],
                        "LZH": 0})
    exe = ctx.install_player()
    player = ctx.start(exe, "/w")
    ctx.drive("wait-window", "--timeout", 30000)
    asked = monotonic_raw_ms()
    code = ctx.run(f'"{windows_path(exe)}"', timeout_ms=60000)
    second = monotonic_raw_ms() - asked
    check(code == 0, f"the second start ended with {code}")
    # Ending at once would take a fraction of a second.
    check(second >= 10000, f"the second start ended after {second:.0f} ms, inside the wait")
    plays = wait_plays(ctx, 1, closed=True, timeout=90)
    delay = plays[0].messages[0].tick - player.launched_ms
    print(f"/w: launch to the first message {delay:.0f} ms; the second start took "
          f"{second:.0f} ms")
    check(20000 <= delay < 45000, f"the first message came {delay:.0f} ms after the launch")
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    close_player(ctx, player)
    plays = plays_of(ctx.captured())
    check_numbers(plays, [2])
    judge(plays[0], paths[2], "song 2 after /w")


def scenario_start_with_a_file_during_the_delayed_resume(ctx):
    """/w, and a file double-clicked during its 20-second wait: the second start waits
    for the first to finish starting, then hands its file over. The file plays, whole,
    after the wait, and the player ends after it as after any handed-over file. The
    resume it supersedes has either not started, or is stopped by the hand-off (the
    second start notices the mutex's end within 50 ms, the player starts its loop at
    once); the stored position stays."""
    folder, paths = numbered_folder(ctx, 2)
    ctx.reset_registry({"DIRPLAY": 1, "CONTLINE": 2, "CONTDIR": folder_value(folder)[:-1],
                        "LZH": 0})
    exe = ctx.install_player()
    player = ctx.start(exe, "/w")
    ctx.drive("wait-window", "--timeout", 30000)
    other = ctx.write_file("other.mid", midifile.build(tune(99), fmt=0))
    code = ctx.run(f'"{windows_path(exe)}" "{windows_path(other)}"', timeout_ms=60000)
    check(code == 0, f"the second start ended with {code}")
    check(ctx.wait_exit(player, 90) == 0, "the player did not end with 0 after the file")
    ctx.drive("wait-gone", "--timeout", 10000, "+", "no-box")
    plays = plays_of(ctx.captured())
    numbers = [song_number(p) for p in plays]
    check(numbers in ([99], [2, 99]), f"songs {numbers} played, expected 99 last")
    delay = plays[-1].messages[0].tick - player.launched_ms
    print(f"/w with a file meanwhile: songs {numbers}; launch to the file's first message "
          f"{delay:.0f} ms")
    check(delay >= 20000, f"the file played {delay:.0f} ms after the launch, inside the wait")
    if len(plays) == 2:
        judge(plays[0], paths[2], "the resumed song, stopped by the hand-off", whole=False)
    judge(plays[-1], other, "the file handed over during the wait")
    check(ctx.drive.reg_get("CONTLINE") == 2, "the stored position moved")


def archive_value(archive):
    return windows_path(archive).encode("cp932") + b"\0"


def check_temp_file(ctx, data, label):
    """The song that plays is the entry, written to the player's temporary file."""
    path = temp_file(ctx)
    check(path.exists() and path.read_bytes() == data,
          f"{label}: the temporary file does not hold the entry")


def scenario_archive_from_command_line(ctx):
    """An archive named on the command line (UNLHA32.DLL beside the player): each MIDI
    entry plays in turn from the temporary file; README.TXT is not listed; an entry that
    is not a MIDI file shows "not a MIDI file" with its name (caption ＲＯＮＤＥＬＡＹ,
    question icon) and is passed, but counted in CONTLINE; LZH 1 and CONTDIR the archive.
    The player stays after the sequence, idle with CONTLINE 0, and deletes the temporary
    file when it ends. /c with CONTLINE 2 lists the archive again, shows the box of entry
    2 and plays entry 3; CONTLINE stays 2 until the next advance."""
    song1 = midifile.build(tune(1), fmt=0)
    song3 = midifile.build(tune(3), fmt=1)
    archive = make_archive(ctx, ctx.dir / "songs.lzh", [
        ("A.MID", song1), ("NOTMIDI.MID", NOT_A_SONG), ("README.TXT", NOT_A_SONG),
        ("B.MID", song3)])
    not_midi_text = NOT_MIDI + b"\nNOTMIDI.MID"
    player = ctx.start_player(windows_path(archive), with_archive_library=True)
    wait_plays(ctx, 1)
    position_while_playing(ctx, 1, 1)
    check_temp_file(ctx, song1, "entry 1")
    check(ctx.drive.reg_get("LZH") == 1, "LZH is not 1")
    check(ctx.drive.reg_get("CONTDIR") == archive_value(archive), "CONTDIR is not the archive")
    answer_box(ctx, CAPTION_PROGRAM, not_midi_text, plays_before=1)
    wait_plays(ctx, 2)
    position_while_playing(ctx, 2, 3)
    check_temp_file(ctx, song3, "entry 3")
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    check(player.poll() is None, "the player ended after an archive from the command line")
    close_player(ctx, player)
    check(not temp_file(ctx).exists(), "the temporary file is left after the end")

    ctx.drive("reg-set-dword", "CONTLINE", 2)
    player = ctx.start_player("/c", with_archive_library=True)
    answer_box(ctx, CAPTION_PROGRAM, not_midi_text, plays_before=2)
    wait_plays(ctx, 3)
    check_temp_file(ctx, song3, "entry 3 resumed")
    check(ctx.drive.reg_get("CONTLINE") == 2, "CONTLINE was saved before the next advance")
    wait_plays(ctx, 3, closed=True)
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    close_player(ctx, player)

    plays = plays_of(ctx.captured())
    check_numbers(plays, [1, 3, 3])
    sources = {1: ctx.dir / "songs_files" / "A.MID", 3: ctx.dir / "songs_files" / "B.MID"}
    for k, play in enumerate(plays):
        judge(play, sources[song_number(play)], f"play {k + 1}, entry {song_number(play)}")
    check_pause(plays[0], plays[1], "entry 3")


def scenario_archive_through_start_dialog(ctx):
    """Start with UNLHA32.DLL beside the player: the dialog's types include the LZH type;
    an archive (level 1, -lh7-) chosen under it plays entry by entry; DIR is its folder,
    CONTDIR the archive, LZH 1. With DIRPLAY 0, Next does nothing (the song plays to its
    end); Stop leaves CONTLINE at the song that played; Resume from the menu plays it again."""
    songs = {1: midifile.build(tune(1), fmt=0), 2: midifile.build(tune(2), fmt=1)}
    archive = make_archive(ctx, ctx.dir / "box" / "pair.lzh",
                           [("ONE.MID", songs[1]), ("TWO.MID", songs[2])], command="a1o7")
    player = start_idle_player(ctx, with_archive_library=True)
    res = choose_file(ctx, archive, TITLE_SELECT, TYPES_WITH_ARCHIVES, type_index=1)
    check(res.get("type-selected") == "1", f"the LZH type was not chosen: {res}")
    wait_plays(ctx, 1)
    position_while_playing(ctx, 1, 1)
    values = ctx.player_values()
    check(values.get("LZH") == 1 and values.get("CONTDIR") == archive_value(archive) and
          values.get("DIR") == folder_value(archive.parent), f"values {values}")
    ctx.drive("command", IDM_NEXT)
    wait_plays(ctx, 2)
    position_while_playing(ctx, 2, 2)
    stopped = monotonic_raw_ms()
    ctx.drive("command", IDM_STOP)
    wait_plays(ctx, 2, closed=True)
    wait_idle(ctx)
    check(ctx.drive.reg_get("CONTLINE") == 2, "Stop moved CONTLINE")
    ctx.drive("command", IDM_RESUME)
    wait_plays(ctx, 3, closed=True)
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    close_player(ctx, player)

    plays = plays_of(ctx.captured())
    check_numbers(plays, [1, 2, 2])
    sources = {n: ctx.dir / "pair_files" / f"{name}.MID" for n, name in ((1, "ONE"), (2, "TWO"))}
    judge(plays[0], sources[1], "entry 1 despite Next")
    check_pause(plays[0], plays[1], "entry 2")
    judge(plays[1], sources[2], "entry 2 stopped", whole=False, stopped_ms=stopped)
    judge(plays[2], sources[2], "entry 2 resumed from the menu")


def scenario_archive_without_midi_entries(ctx):
    """With UNLHA32.DLL: an archive with no *.MID entry, chosen through Start, shows "MIDI
    file not found" under the LZH dialog's caption, and the player stays idle with nothing
    saved. On the command line, an archive whose one .MID entry is a text file shows that
    entry's box, then "MIDI file not found" under ＲＯＮＤＥＬＡＹ, and the program ends."""
    empty = make_archive(ctx, ctx.dir / "empty.lzh",
                         [("README.TXT", NOT_A_SONG), ("NOTES.DOC", NOT_A_SONG)])
    fake = make_archive(ctx, ctx.dir / "fake.lzh",
                        [("README.TXT", NOT_A_SONG), ("FAKE.MID", NOT_A_SONG)])
    player = start_idle_player(ctx, with_archive_library=True)
    choose_file(ctx, empty, TITLE_SELECT, TYPES_WITH_ARCHIVES, type_index=1)
    answer_box(ctx, TITLE_ARCHIVE, NOT_FOUND)
    wait_idle(ctx)
    ctx.drive("no-box")
    check(ctx.player_values() == {}, f"a failed start saved {ctx.player_values()}")
    close_player(ctx, player)

    player = ctx.start_player(windows_path(fake), with_archive_library=True)
    answer_box(ctx, CAPTION_PROGRAM, NOT_MIDI + b"\nFAKE.MID")
    answer_box(ctx, CAPTION_PROGRAM, NOT_FOUND)
    code = ctx.wait_exit(player, 30)
    check(code == 0, f"the player ended with {code}")
    check(ctx.player_values() == {}, f"a failed start saved {ctx.player_values()}")
    check(not ctx.captured(), "something reached the port")


def scenario_archive_without_library(ctx):
    """The player copied alone: the dialog offers no LZH type; an archive full of songs
    chosen through the all-files type lists no entries and shows "MIDI file not found";
    named on the command line it does the same under ＲＯＮＤＥＬＡＹ and the program ends."""
    archive = make_archive(ctx, ctx.dir / "songs.lzh",
                           [("ONE.MID", midifile.build(tune(1), fmt=0))])
    player = start_idle_player(ctx)
    check(not (ctx.dir / "app" / "UNLHA32.DLL").exists(), "the library is beside the player")
    res = choose_file(ctx, archive, TITLE_SELECT, TYPES_WITHOUT_ARCHIVES, type_index=1)
    check(res.get("type-selected") == "1", f"the all-files type was not chosen: {res}")
    answer_box(ctx, TITLE_ARCHIVE, NOT_FOUND)
    wait_idle(ctx)
    ctx.drive("no-box")
    check(ctx.player_values() == {}, f"a failed start saved {ctx.player_values()}")
    close_player(ctx, player)

    player = ctx.start_player(windows_path(archive))
    answer_box(ctx, CAPTION_PROGRAM, NOT_FOUND)
    code = ctx.wait_exit(player, 30)
    check(code == 0, f"the player ended with {code}")
    check(not ctx.captured(), "something reached the port")


def play_archive_through(ctx, archive, names, numbers, while_playing=None):
    """The archive named on the command line: the entries `names` play in turn, whole,
    each at its position (while_playing(position) runs meanwhile), carrying `numbers`;
    then the player is idle at CONTLINE 0 with no box."""
    player = ctx.start_player(windows_path(archive), with_archive_library=True)
    for position in range(1, len(names) + 1):
        wait_plays(ctx, position)
        position_while_playing(ctx, position, position)
        if while_playing:
            while_playing(position)
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    ctx.drive("no-box")
    close_player(ctx, player)
    plays = plays_of(ctx.captured())
    check_numbers(plays, numbers)
    for play, name in zip(plays, names):
        judge(play, ctx.dir / (archive.stem + "_files") / name, name)


def scenario_archive_entry_with_double_quote(ctx):
    """An archive (level 0) holding QUOTE".MID, a good song, between two others: that
    entry is not listed, so it never plays, shows nothing and is not counted: the others
    play as entries 1 and 2."""
    songs = [("A.MID", 1), ('QUOTE".MID', 9), ("B.MID", 2)]
    archive = make_archive(ctx, ctx.dir / "quote.lzh",
                           [(name, midifile.build(tune(n), fmt=0)) for name, n in songs],
                           command="a0")
    play_archive_through(ctx, archive, ["A.MID", "B.MID"], [1, 2])


def loop_close_and_resume(ctx, start, restart, order, sources, while_playing=None):
    """The common course of a generated sequence with LOOPPLAY 1: `start` begins it, every
    song plays with CONTLINE at its place, song 1 follows the last (CONTLINE 1), the
    program is closed during song 2 and `restart` (a /c start) plays song 2 again, then
    song 3. `order`: the songs' numbers by place; `sources`: number -> (file, skip);
    `while_playing(number)` checks more while the first round's songs play."""
    count = len(order)
    player = start()
    for k in range(1, count + 3):
        wait_plays(ctx, k)
        position_while_playing(ctx, k, (k - 1) % count + 1)
        if while_playing and k <= count:
            while_playing(order[k - 1])
    close_player(ctx, player)
    check(ctx.drive.reg_get("CONTLINE") == 2, "CONTLINE is not 2 after the end")
    player = restart()
    wait_plays(ctx, count + 3)
    position_while_playing(ctx, count + 3, 2)
    wait_plays(ctx, count + 4)
    position_while_playing(ctx, count + 4, 3)
    close_player(ctx, player)

    plays = plays_of(ctx.captured())
    check_numbers(plays, order + order[:2] + order[1:3])
    for k, play in enumerate(plays):
        path, skip = sources[song_number(play)]
        whole = k not in (count + 1, count + 3)
        judge(play, path, f"play {k + 1}, song {song_number(play)}", whole=whole, skip=skip)
        if 0 < k <= count + 1:
            check_pause(plays[k - 1], play, f"play {k + 1}")
    return plays


def scenario_generated_folder_loops_and_resumes(ctx):
    """A folder of songs made here as other tools write them (format 0 with running
    status, format 1 with a tempo map, GS and XG System Exclusive, a Japanese title, a
    128-byte prefix, played from the temporary file): with LOOPPLAY 1 they play in the
    search's order with CONTLINE at each, wrap to song 1, and after a restart /c plays the
    stored song 2 again and goes on."""
    ctx.reset_registry({"DIRPLAY": 1, "LOOPPLAY": 1})
    folder = ctx.dir / "generated"
    files = {}
    for number, data, prefixed in varied_songs():
        files[f"GEN{number}.MID"] = (number, data, prefixed)
        ctx.write_file(f"generated/GEN{number}.MID", data)
    order = [files[n][0] for n, is_folder in search_order(ctx, folder)]
    check(sorted(order) == [1, 2, 3, 4], f"the folder search finds {order}")
    sources = {number: (folder / name, 128 if prefixed else 0)
               for name, (number, _, prefixed) in files.items()}

    def start():
        player = start_idle_player(ctx)
        choose_file(ctx, folder / "GEN4.MID", TITLE_FOLDER, TYPES_WITHOUT_ARCHIVES)
        return player

    def while_playing(number):
        # Only the prefixed file plays from the temporary file, without its prefix.
        if files[f"GEN{number}.MID"][2]:
            check_temp_file(ctx, files[f"GEN{number}.MID"][1][128:], f"song {number}")

    loop_close_and_resume(ctx, start, lambda: ctx.start_player("/c"), order, sources,
                          while_playing)


def scenario_generated_archive_loops_and_resumes(ctx):
    """The same songs in an archive made by jlha (level 2, -lh6-), named on the command
    line: each entry plays from the temporary file (the prefixed one without its prefix)
    with CONTLINE at its entry number, the sequence wraps to entry 1, and after a restart
    /c lists the archive again and plays the stored entry 2."""
    ctx.reset_registry({"LOOPPLAY": 1})
    songs = varied_songs()
    archive = make_archive(ctx, ctx.dir / "generated.lzh",
                           [(f"GEN{n}.MID", data) for n, data, _ in songs], command="a2o6")
    sources = {n: (ctx.dir / "generated_files" / f"GEN{n}.MID", 128 if prefixed else 0)
               for n, _, prefixed in songs}
    # Every entry plays from the temporary file; the prefixed one is written without the
    # prefix.
    written = {n: data[128:] if prefixed else data for n, data, prefixed in songs}

    loop_close_and_resume(
        ctx, lambda: ctx.start_player(windows_path(archive), with_archive_library=True),
        lambda: ctx.start_player("/c", with_archive_library=True), [n for n, _, _ in songs],
        sources, lambda n: check_temp_file(ctx, written[n], f"entry {n}"))
    check(ctx.drive.reg_get("LZH") == 1, "LZH is not 1")
    check(ctx.drive.reg_get("CONTDIR") == archive_value(archive), "CONTDIR is not the archive")


def tiny(number):
    """One short note: the least a song can be."""
    song = midifile.Song(division=96, title=None)
    song.tempos = [(0, 480000)]
    song.note(0, 10, 0, 60)
    return identify(song, number)


def scenario_resume_at_song_1000_of_1000(ctx):
    """A measurement, printed: how long Resume takes to reach song 1000 of a folder of
    1000 songs, each song before it loaded on the way; from the launch with /c, and from
    the menu command, to the first message of song 1000 at the port. For comparison, /c
    with CONTLINE 1, and what a call of the driver program itself takes. Asserts only
    that song 1000 is the one that plays and that CONTLINE stays 1000."""
    folder = ctx.dir / "thousand"
    folder.mkdir()
    count = 1000
    for i in range(count):
        (folder / f"S{i + 1:04d}.MID").write_bytes(b"")
    order = [n for n, is_folder in search_order(ctx, folder) if not is_folder]
    check(len(order) == count, f"the folder search finds {len(order)} files")
    for number, name in enumerate(order, 1):
        # The first and the last are long enough to be stopped; the rest are tiny.
        song = tune(number, 2.0) if number in (1, count) else tiny(number)
        (folder / name).write_bytes(midifile.build(song, fmt=0))
    ctx.reset_registry({"DIRPLAY": 1, "CONTLINE": 1, "CONTDIR": folder_value(folder)[:-1],
                        "LZH": 0})

    def first_message(plays, since):
        return plays[-1].messages[0].tick - since

    def stop():
        ctx.drive("command", IDM_STOP)
        ctx.wait_capture(lambda ev: plays_of(ev)[-1].closed is not None, what="the stop")
        wait_idle(ctx)

    player = ctx.start_player("/c")
    plays = wait_plays(ctx, 1)
    at_1 = first_message(plays, player.launched_ms)
    stop()
    close_player(ctx, player)

    ctx.drive("reg-set-dword", "CONTLINE", count)
    player = ctx.start_player("/c")
    plays = wait_plays(ctx, 2, timeout=120)
    by_switch = first_message(plays, player.launched_ms)
    stop()
    asked = monotonic_raw_ms()
    ctx.drive("command", IDM_RESUME)
    plays = wait_plays(ctx, 3, timeout=120)
    by_menu = first_message(plays, asked)
    stop()
    asked = monotonic_raw_ms()
    ctx.drive("acp")
    driver = monotonic_raw_ms() - asked
    check(ctx.drive.reg_get("CONTLINE") == count, "CONTLINE moved")
    close_player(ctx, player)
    check_numbers(plays_of(ctx.captured()), [1, count, count])
    print(f"Resume of song {count} of {count}: /c launch to first message {by_switch:.0f} ms "
          f"(song 1: {at_1:.0f} ms); menu command to first message {by_menu:.0f} ms "
          f"(a call of the driver program alone: {driver:.0f} ms)")


def scenario_resume_beyond_the_end(ctx):
    """A stored position past the end: in a folder of 3 songs, CONTLINE 7 and /c play song
    1, and CONTLINE 1 is saved at once. In an archive of 2 entries, CONTLINE 5 and Resume
    from the menu find nothing (there is no wrap): "MIDI file not found" under RONDELAY
    CONTINUE, CONTLINE 0 saved, the player idle."""
    folder, paths = numbered_folder(ctx, 3)
    ctx.reset_registry({"CONTLINE": 7, "CONTDIR": folder_value(folder)[:-1], "LZH": 0})
    player = ctx.start_player("/c")
    wait_plays(ctx, 1)
    position_while_playing(ctx, 1, 1)
    ctx.drive("command", IDM_STOP)
    wait_plays(ctx, 1, closed=True)
    wait_idle(ctx)
    close_player(ctx, player)
    check_numbers(plays_of(ctx.captured()), [1])

    archive = make_archive(ctx, ctx.dir / "pair.lzh", [
        ("ONE.MID", midifile.build(tune(1), fmt=0)), ("TWO.MID", midifile.build(tune(2), fmt=0))])
    ctx.drive("reg-set-dword", "CONTLINE", 5, "+", "reg-set-dword", "LZH", 1,
              "+", "reg-set-sz", "CONTDIR", text_arg(windows_path(archive)))
    player = start_idle_player(ctx, with_archive_library=True)
    ctx.drive("command", IDM_RESUME)
    answer_box(ctx, CAPTION_RESUME, NOT_FOUND, plays_before=1)
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    ctx.drive("no-box")
    close_player(ctx, player)
    check(len(plays_of(ctx.captured())) == 1, "an archive entry played")
