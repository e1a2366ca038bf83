"""Starts and hand-offs in the order the user made them, with real processes: of two
starts that wait for the mutex the later one plays; an instance that ends never deletes
the temporary file of one that started after it; a file handed over behind a box of the
end-of-song handling plays before the folder's next song would have begun."""

import os
import signal
import time

from harness.judge import GM_ON, song_plays
from harness.player import (CAPTION_PROGRAM, IDLE_CAPTION, IDM_CLOSE, NOT_MIDI,
                            start_idle_player, temp_file)
from harness.scenario import check
from harness.session import windows_path

import scenarios_playback as playback
from scenarios_sequences import folder_value
from scenarios_shell import hold_mutex, release_mutex

TRIALS = 5


def start_again(ctx, song):
    """A further RONDELAY.EXE from the installed copy, as a double click starts it."""
    return ctx.start(ctx.dir / "app" / "RONDELAY.EXE", windows_path(song))


def scenario_of_two_waiting_starts_the_later_one_plays(ctx):
    """A running player; another start holds the mutex while the user double-clicks A,
    then B. A waits until B has begun, then gives way; B waits for the mutex and hands
    over. Both end with 0 and nothing is shown: B plays, A never does."""
    first = playback.write_song(ctx, "first.mid", seconds=1.0, channels=(0,), title=b"First")
    later = playback.write_song(ctx, "later.mid", seconds=1.0, channels=(3,), title=b"Later")
    for trial in range(TRIALS):
        label = f"trial {trial + 1}"
        ctx.capture_log.unlink(missing_ok=True)
        player = start_idle_player(ctx, caption=IDLE_CAPTION)
        holder = hold_mutex(ctx, label)
        a = start_again(ctx, first)
        time.sleep(0.3)
        check(a.poll() is None, f"{label}: A did not wait for the mutex")
        b = start_again(ctx, later)
        check(ctx.wait_exit(a, 30) == 0, f"{label}: A did not give way with 0")
        time.sleep(0.3)
        check(b.poll() is None, f"{label}: B did not wait for the mutex")
        release_mutex(ctx, holder)
        check(ctx.wait_exit(b, 60) == 0, f"{label}: B's start did not end with 0")
        ctx.wait_capture(lambda ev: song_plays(ev) and song_plays(ev)[0].closed is not None,
                         what=f"{label}: the end of the song")
        check(ctx.wait_exit(player, 30) == 0, f"{label}: the player did not end with 0")
        ctx.drive("wait-gone", "--timeout", 10000, "+", "no-box")
        plays = song_plays(ctx.captured())
        check(len(plays) == 1, f"{label}: {len(plays)} songs played, expected B alone")
        playback.judge_file(plays[0], later, f"{label}: the later file")


def close_and_hold_up(ctx, player):
    """Closes the player and stops its process as soon as its window has gone, before
    the rest of its end: it runs in slices of half a millisecond until then. True when
    the process is held up, False when it had ended already."""
    os.kill(player.pid, signal.SIGSTOP)
    ctx.drive("command", IDM_CLOSE)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        os.kill(player.pid, signal.SIGCONT)
        time.sleep(0.0005)
        os.kill(player.pid, signal.SIGSTOP)
        if player.poll() is not None:
            return False
        if ctx.drive("wait-gone", "--timeout", 0, check=False).get("gone") is not None:
            return True
    os.kill(player.pid, signal.SIGCONT)
    check(False, "the window did not go after Close")


def scenario_an_ending_instance_leaves_the_next_ones_temporary_file(ctx):
    """The user closes the player and double-clicks a song with a 128-byte prefix, which
    plays from the temporary file; the tone generator is reset before each song. The old
    process is held up after its window has gone, before the rest of its end, and goes
    on while the new one resets the tone generator between writing its temporary file
    and opening it (or, if the new one waits for the old one's mutex, after a while).
    Once the old one has ended the new one's song plays whole from its file, and no box
    says that it could not be opened."""
    song = playback.write_song(ctx, "prefixed.mid", seconds=3.0, channels=(2,), title=b"New",
                               prefix=True)
    temp = temp_file(ctx)
    for trial in range(TRIALS):
        label = f"trial {trial + 1}"
        ctx.reset_registry({"INIT": 1})
        ctx.capture_log.unlink(missing_ok=True)
        old = start_idle_player(ctx, caption=IDLE_CAPTION)
        held = close_and_hold_up(ctx, old)
        try:
            new = start_again(ctx, song)
            deadline = time.monotonic() + 5.0
            while time.monotonic() < deadline and not any(
                    e.word == "data" and e.data == GM_ON for e in ctx.captured()):
                time.sleep(0.01)
        finally:
            if held:
                os.kill(old.pid, signal.SIGCONT)
        check(ctx.wait_exit(old, 60) == 0, f"{label}: the old player did not end with 0")
        ctx.wait_capture(lambda ev: len(song_plays(ev)) == 1, what=f"{label}: the new song")
        check(temp.exists(), f"{label}: the new instance's temporary file is gone")
        ctx.wait_capture(lambda ev: song_plays(ev)[0].closed is not None,
                         what=f"{label}: the end of the new song")
        check(ctx.wait_exit(new, 30) == 0, f"{label}: the new player did not end with 0")
        plays = song_plays(ctx.captured())
        check(len(plays) == 1, f"{label}: {len(plays)} songs played")
        playback.judge_file(plays[0], song, f"{label}: the new song", skip=128)
        check(not temp.exists(), f"{label}: the temporary file is left after the end")
        print(f"{label}: the old process was {'held up' if held else 'gone already'}")
        ctx.drive("wait-gone", "--timeout", 10000, "+", "no-box")


def scenario_hand_off_behind_a_box_goes_before_the_next_folder_song(ctx):
    """A folder plays from a resume: song 1, a file that is not a MIDI file, song 2. At
    the end of song 1 the player shows its box about the text file; a song handed over
    meanwhile is taken at once. Once the box is answered the handed-over song plays, and
    song 2 is not started and cut; the stored position stays on song 2, and the player
    ends after the handed-over file."""
    folder = ctx.dir / "folder"
    one = playback.write_song(ctx, "folder/1one.mid", seconds=1.0, channels=(0,), title=b"One")
    text = ctx.write_file("folder/2notes.mid", playback.NOT_A_SONG)
    playback.write_song(ctx, "folder/3two.mid", seconds=1.0, channels=(1,), title=b"Two")
    handed = playback.write_song(ctx, "handed.mid", seconds=1.5, channels=(3,),
                                 title=b"Handed")
    ctx.reset_registry({"DIRPLAY": 1, "CONTLINE": 1, "CONTDIR": folder_value(folder)[:-1]})
    player = ctx.start_player("/c")
    box = ctx.drive.message_box(40000)
    check(box["caption"] == CAPTION_PROGRAM, f"box caption {box['caption']!r}")
    check(box["text"] == NOT_MIDI + b"\n" + windows_path(text).encode("cp932"),
          f"box text {box['text']!r}")
    other = start_again(ctx, handed)
    check(ctx.wait_exit(other, 30) == 0, "the second start did not end with 0")
    ctx.drive("answer-box", 1)
    ctx.wait_capture(lambda ev: len(song_plays(ev)) == 2 and song_plays(ev)[1].closed,
                     what="the end of the handed-over song")
    check(ctx.wait_exit(player, 30) == 0, "the player did not end with 0")
    plays = song_plays(ctx.captured())
    check(len(plays) == 2, f"{len(plays)} songs played, expected song 1 and the handed one")
    playback.judge_file(plays[0], one, "song 1")
    playback.judge_file(plays[1], handed, "the handed-over song")
    check(ctx.drive.reg_get("CONTLINE") == 2, "the stored position left song 2")
    ctx.drive("wait-gone", "--timeout", 10000, "+", "no-box")
