"""Scenarios of names that code page 932 cannot write, on every road a path comes in by:
the command line (also as a file association's "%1" gives it), a hand-off, the open-file
dialog, a folder sequence, and a temp folder beyond CP932. Wine makes an ASCII short
name for each such file, and the player opens it by that name; a best-fit twin beside
it ("Deja vu.mid" beside "Déjà vu.mid") is never played in its place. Every song says
who it is in its first messages, so the capture log shows which song's bytes arrived."""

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
