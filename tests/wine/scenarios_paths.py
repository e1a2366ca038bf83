"""Scenarios of names that code page 932 cannot write, on every road a path comes in by:
the command line (also as a file association's "%1" gives it), a hand-off, the open-file
dialog, a folder sequence, and a temp folder beyond CP932. Wine makes an ASCII short
name for each such file, and the player opens it by that name; a best-fit twin beside
it ("Deja vu.mid" beside "Déjà vu.mid") is never played in its place. Paths longer
than 260 bytes are taken by their short form too, never cut to name the file beside
them. Every song says who it is in its first messages, so the capture log shows which
song's bytes arrived."""

import time

from harness import midifile
from harness.drive import text_arg, wide_arg
from harness.player import (IDM_START, TEMP_NAME, TITLE_FOLDER, TITLE_SELECT, close_player,
                            start_idle_player)
from harness.scenario import check
from harness.session import windows_path
from scenarios_sequences import song_number, tune, wait_idle, wait_plays, wait_value

WIDE, TWIN, KOREAN, PLAIN = 1, 2, 3, 4
NAMES = {WIDE: "Déjà vu.mid", TWIN: "Deja vu.mid", KOREAN: "노래.mid", PLAIN: "ALPHA.MID"}


def write_songs(ctx, folder="songs", seconds=1.6):
    """The four songs in one folder; {number: Linux path}."""
    paths = {}
    for number, name in NAMES.items():
        paths[number] = ctx.write_file(f"{folder}/{name}",
                                       midifile.build(tune(number, seconds), fmt=0))
    return paths


def played(ctx, count):
    """The numbers of the first `count` songs that reached the port, each play ended."""
    return [song_number(p) for p in wait_plays(ctx, count, closed=True)]


def wait_gone(ctx):
    ctx.drive("wait-gone", "--timeout", 30000)


def choose_wide(ctx, path, title):
    """Start: the open-file dialog, the path typed as wide text and confirmed."""
    ctx.drive("command", IDM_START)
    res = ctx.drive("open-file", wide_arg(windows_path(path)), "--timeout", 20000)
    check(res.text("title") == title, f"dialog title {res.text('title')!r}")


# -- scenarios ---------------------------------------------------------------------------
def scenario_command_line_and_association_play_the_named_song(ctx):
    """"Déjà vu.mid" from the command line plays itself, not its best-fit twin "Deja
    vu.mid" beside it. A double click through a .mid association ("%1" in its command)
    plays it too, and so does "노래.mid", which has no best fit at all."""
    paths = write_songs(ctx)
    player = ctx.start_player(windows_path(paths[WIDE]))
    check(played(ctx, 1) == [WIDE], f"the command line played {played(ctx, 1)}")
    check(ctx.wait_exit(player, 30) == 0, "the player did not end with 0")
    wait_gone(ctx)

    command = '"%s" "%%1"' % windows_path(ctx.dir / "app" / "RONDELAY.EXE")
    try:
        ctx.session.wine("reg", "add", r"HKCR\.mid", "/ve", "/d", "RondelayTest.MidiFile", "/f")
        ctx.session.wine("reg", "add", r"HKCR\RondelayTest.MidiFile\shell\open\command", "/ve",
                         "/d", command, "/f")
        for number in (WIDE, KOREAN):
            ctx.capture_log.unlink(missing_ok=True)
            ctx.drive("shell-open", wide_arg(windows_path(paths[number])))
            got = played(ctx, 1)
            check(got == [number], f"a double click on {NAMES[number]} played {got}")
            wait_gone(ctx)
    finally:
        ctx.session.wine("reg", "delete", r"HKCR\RondelayTest.MidiFile", "/f", check=False)
        ctx.session.wine("reg", "delete", r"HKCR\.mid", "/f", check=False)


def scenario_hand_off_of_a_wide_name(ctx):
    """A second start with "Déjà vu.mid" while a song plays: the song stops, and the
    handed-over file plays by its short name, not the twin."""
    paths = write_songs(ctx)
    long_song = ctx.write_file("long/LONG.MID", midifile.build(tune(9, 8.0), fmt=0))
    player = ctx.start_player(windows_path(long_song))
    ctx.wait_capture(lambda ev: len(ev) > 10, what="the first song")
    second = ctx.start(ctx.dir / "app" / "RONDELAY.EXE", windows_path(paths[WIDE]))
    check(ctx.wait_exit(second, 30) == 0, "the second start did not end with 0")
    got = played(ctx, 2)
    check(got == [9, WIDE], f"the hand-off played {got}")
    check(ctx.wait_exit(player, 60) == 0, "the player did not end with 0")


def scenario_open_file_dialog_takes_a_wide_name(ctx):
    """Start, and "Déjà vu.mid" typed into the open-file dialog: that song plays, once,
    and the player is idle after it with the folder stored as DIR."""
    paths = write_songs(ctx)
    player = start_idle_player(ctx)
    choose_wide(ctx, paths[WIDE], TITLE_SELECT)
    got = played(ctx, 1)
    check(got == [WIDE], f"the dialog's choice played {got}")
    wait_idle(ctx)
    ctx.drive("no-box")
    # DIR is the folder of the path that was opened, the short form: Wine shortens
    # every long name on the way. It names the songs' folder all the same.
    folder = ctx.drive.reg_get("DIR").rstrip(b"\0")
    check(folder.endswith(b"\\"), f"DIR {folder!r}")
    found = ctx.drive("find-files", text_arg(folder + b"*.MID")).get("files")
    check(found == "4", f"DIR {folder!r} holds {found} songs, not the four")
    close_player(ctx, player)


def scenario_folder_with_best_fit_twins_plays_each_song_once(ctx):
    """DIRPLAY 1 and a folder holding "Déjà vu.mid" beside "Deja vu.mid", "노래.mid"
    and ALPHA.MID: each of the four plays once, none in another's place, without a box."""
    ctx.reset_registry({"DIRPLAY": 1})
    paths = write_songs(ctx)
    player = start_idle_player(ctx)
    choose_wide(ctx, paths[PLAIN], TITLE_FOLDER)
    got = played(ctx, 4)
    print(f"played {got}")
    check(sorted(got) == [WIDE, TWIN, KOREAN, PLAIN], f"the folder played {got}")
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    ctx.drive("no-box")
    check(len(wait_plays(ctx, 4)) == 4, "a song played twice")
    close_player(ctx, player)


def scenario_temp_folder_beyond_cp932(ctx):
    """A user whose temp folder is named beyond CP932 (TEMP and TMP of the user's
    environment in "André"): a prefixed song is written to that folder by its short
    name and plays; the temporary file is gone when the player ends."""
    temp = ctx.dir / "André" / "Temp"
    temp.mkdir(parents=True)
    song = ctx.write_file("prefixed.mid", midifile.build(tune(7, 2.0), fmt=0, prefix=True))
    try:
        for name in ("TEMP", "TMP"):
            ctx.session.wine("reg", "add", r"HKCU\Environment", "/v", name, "/d",
                             windows_path(temp), "/f")
        wide = ctx.drive("temp-path").text("wide-temp-path").decode("utf-8")
        check(wide.rstrip("\\") == windows_path(temp), f"the temp folder is {wide}")
        player = ctx.start_player(windows_path(song))
        deadline = time.monotonic() + 30
        while not (temp / TEMP_NAME).exists():
            check(time.monotonic() < deadline, "no temporary file in the temp folder")
            time.sleep(0.05)
        got = played(ctx, 1)
        check(got == [7], f"the prefixed song played {got}")
        check(ctx.wait_exit(player, 30) == 0, "the player did not end with 0")
        check(not (temp / TEMP_NAME).exists(), "the temporary file is left")
    finally:
        for name in ("TEMP", "TMP"):
            ctx.session.wine("reg", "add", r"HKCU\Environment", "/v", name, "/t", "REG_EXPAND_SZ",
                             "/d", r"%USERPROFILE%\Temp", "/f", check=False)


def scenario_temp_folder_without_a_usable_name_shows_one_box(ctx):
    """A temp folder beyond CP932 that does not exist has no short form, so no usable
    name: a prefixed song from the command line shows the box that names the folder,
    and no other, and the player ends."""
    missing = windows_path(ctx.dir / "André" / "Gone")
    song = ctx.write_file("prefixed.mid", midifile.build(tune(7, 1.0), fmt=0, prefix=True))
    try:
        for name in ("TEMP", "TMP"):
            ctx.session.wine("reg", "add", r"HKCU\Environment", "/v", name, "/d", missing, "/f")
        player = ctx.start_player(windows_path(song))
        box = ctx.drive("wait-box", "--timeout", 20000)
        text = box.text("wide-text").decode("utf-8")
        check(text == "ファイル名に扱えない文字があります\n" + missing + "\\",
              f"the box says {text!r}")
        ctx.drive("answer-box", 1)
        # The song was found and is a MIDI file: no box may say otherwise.
        ctx.drive("no-box", "--timeout", 2000)
        check(ctx.wait_exit(player, 30) == 0, "the player did not end with 0")
        check(not ctx.captured(), "something played")
    finally:
        for name in ("TEMP", "TMP"):
            ctx.session.wine("reg", "add", r"HKCU\Environment", "/v", name, "/t", "REG_EXPAND_SZ",
                             "/d", r"%USERPROFILE%\Temp", "/f", check=False)


# -- paths longer than 260 bytes ---------------------------------------------------------
NAMED, CUT = 5, 6


def long_song(ctx, cut, part):
    """x.mid and x.mid.mid in folders of kanji whose path with "x.mid" is exactly `cut`
    bytes in CP932: the path of x.mid.mid is longer than 260 bytes, and cut at `cut`
    bytes, as the old copy of the command line did, it names x.mid. Returns the
    Windows path of x.mid.mid."""
    base = windows_path(ctx.dir / part)
    left = cut - len(base.encode("cp932")) - len("\\x.mid")
    check(left > 20, f"the scenario's folder is too long for a cut at {cut}: {base}")
    parts = []
    while left > 0:
        # A backslash, then at most 60 kanji, which Linux still takes as a name.
        size = min(left - 1, 120)
        if left - 1 - size == 1:
            size -= 1
        parts.append("a" * (size % 2) + "曲" * (size // 2))
        left -= size + 1
    folder = part + "/" + "/".join(parts)
    ctx.write_file(f"{folder}/x.mid", midifile.build(tune(CUT, 1.6), fmt=0))
    song = windows_path(ctx.write_file(f"{folder}/x.mid.mid",
                                       midifile.build(tune(NAMED, 1.6), fmt=0)))
    check(len(song.encode("cp932")) - len(".mid") == cut, f"the layout of {song}")
    return song


def scenario_long_path_plays_the_named_song(ctx):
    """A path of more than 260 bytes in CP932 (folders of kanji), with "x.mid" beside
    "x.mid.mid" where the cut of the old copy fell: quoted and unquoted on the command
    line, and from a double click ("%1"), x.mid.mid plays by its short form, never
    x.mid, and no box comes."""
    exe = windows_path(ctx.install_player())
    quoted, unquoted = long_song(ctx, 258, "q"), long_song(ctx, 260, "u")
    for line, what in ((f'"{exe}" "{quoted}"', "quoted"), (f'"{exe}" {unquoted}', "unquoted")):
        ctx.capture_log.unlink(missing_ok=True)
        code = ctx.run(line, timeout_ms=60000)
        check(code == 0, f"the {what} start ended with {code}")
        got = played(ctx, 1)
        check(got == [NAMED], f"the {what} command line played {got}")
        wait_gone(ctx)

    command = '"%s" "%%1"' % exe
    try:
        ctx.session.wine("reg", "add", r"HKCR\.mid", "/ve", "/d", "RondelayTest.MidiFile", "/f")
        ctx.session.wine("reg", "add", r"HKCR\RondelayTest.MidiFile\shell\open\command", "/ve",
                         "/d", command, "/f")
        ctx.capture_log.unlink(missing_ok=True)
        ctx.drive("shell-open", wide_arg(quoted))
        got = played(ctx, 1)
        check(got == [NAMED], f"a double click played {got}")
        ctx.drive("no-box")
        wait_gone(ctx)
    finally:
        ctx.session.wine("reg", "delete", r"HKCR\RondelayTest.MidiFile", "/f", check=False)
        ctx.session.wine("reg", "delete", r"HKCR\.mid", "/f", check=False)


def scenario_hand_off_of_a_long_path(ctx):
    """A second start with a path of more than 260 bytes while a song plays: the song
    stops, and the named song plays by the short form that the second start handed
    over, not the file that the cut would name."""
    named = long_song(ctx, 260, "h")
    long_song_path = ctx.write_file("long/LONG.MID", midifile.build(tune(9, 8.0), fmt=0))
    player = ctx.start_player(windows_path(long_song_path))
    ctx.wait_capture(lambda ev: len(ev) > 10, what="the first song")
    second = ctx.start(ctx.dir / "app" / "RONDELAY.EXE", named)
    check(ctx.wait_exit(second, 30) == 0, "the second start did not end with 0")
    got = played(ctx, 2)
    check(got == [9, NAMED], f"the hand-off played {got}")
    check(ctx.wait_exit(player, 60) == 0, "the player did not end with 0")


def scenario_long_path_without_a_fitting_short_form_is_named_in_a_box(ctx):
    """Thirty folders of four kanji: even the short form, eight letters a folder, is
    longer than 260 bytes. The start names the whole path in its box, plays nothing and
    ends."""
    path = windows_path(ctx.write_file("/".join(["曲曲曲曲"] * 30) + "/y.mid",
                                       midifile.build(tune(CUT, 1.6), fmt=0)))
    player = ctx.start_player(path)
    box = ctx.drive("wait-box", "--timeout", 20000)
    text = box.text("wide-text").decode("utf-8")
    check(text == "ファイル名が長すぎます\n" + path, f"the box says {text!r}")
    check(box.text("caption") == "ＲＯＮＤＥＬＡＹ".encode("cp932"), f"caption {box}")
    ctx.drive("answer-box", 1)
    check(ctx.wait_exit(player, 30) == 0, "the player did not end with 0")
    check(not ctx.captured(), "something played")
