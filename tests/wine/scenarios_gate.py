"""Scenarios of events that meet, with two real processes: a second start at the end of a
command-line song, a hand-off while the player's own message box is open, and a hand-off
while the About box is open. Never two songs at once, nothing left of a player that ends,
no handed-over file lost."""

import os
import signal
import time

from harness import expected
from harness.drive import text_arg
from harness.judge import song_plays
from harness.player import (CAPTION_HANDOFF, IDLE_CAPTION, IDM_ABOUT, IDM_OPTIONS, IDOK,
                            NO_ANSWER, NOT_FOUND, NOT_MIDI, close_player, start_idle_player,
                            temp_file)
from harness.scenario import check
from harness.session import monotonic_raw_ms, windows_path

import scenarios_playback as playback

# After the last note the player pauses one second, closes the device and ends: a second
# start meets it in the pause, while it ends, and after its window has gone.
END_RACE_DELAYS_MS = (0, 150, 300, 450, 1000)


def second_start(ctx, song):
    """A second RONDELAY.EXE started with a path, not waited for."""
    return ctx.start(ctx.dir / "app" / "RONDELAY.EXE", windows_path(song))


def who_played(play, first_pid):
    return "the running player" if play.opened.pid == first_pid else "the second start"


def scenario_second_start_at_the_end_of_a_command_line_song(ctx):
    """A song plays from the command line; a second start with another file comes 0 to
    1000 ms after its end (the notice, the one-second pause, the program's end). Every time the second file plays whole after the first
    (by the running player, or by the second start once the first has ended), both
    programs end with 0 and the songs never overlap."""
    song = playback.write_song(ctx, "first.mid", seconds=1.5, channels=(0,), title=b"First")
    second = playback.write_song(ctx, "second.mid", seconds=1.5, channels=(3,), title=b"Second")
    first_count = len(expected.channel_messages(song))
    for delay in END_RACE_DELAYS_MS:
        label = f"second start {delay} ms after the end of the song"
        ctx.capture_log.unlink(missing_ok=True)
        player = playback.play_from_command_line(ctx, song)
        # The sequencer closes the port at the song's end, just before its notice.
        events = ctx.wait_capture(
            lambda ev: song_plays(ev) and
            song_plays(ev)[0].closed is not None,
            what=f"{label}: the end of the first song")
        first = song_plays(events)[0]
        check(len(first.messages) == first_count, f"{label}: the first song was cut short")
        time.sleep(max(0.0, delay / 1000 - (monotonic_raw_ms() - first.closed.tick) / 1000))
        other = second_start(ctx, second)
        check(ctx.wait_exit(player, 30) == 0, f"{label}: the player did not end with 0")
        check(ctx.wait_exit(other, 60) == 0, f"{label}: the second start did not end with 0")
        ctx.drive("wait-gone", "--timeout", 10000)
        plays = song_plays(ctx.captured())
        check(len(plays) == 2, f"{label}: {len(plays)} songs played, expected 2")
        playback.judge_file(plays[0], song, f"{label}: first song")
        playback.judge_file(plays[1], second, f"{label}: second song")
        check(plays[0].closed.tick <= plays[1].opened.tick, f"{label}: the songs overlapped")
        print(f"{label}: played by {who_played(plays[1], first.opened.pid)}, "
              f"{plays[1].opened.tick - plays[0].closed.tick} ms after the first closed")
        ctx.drive("no-box")


def scenario_hand_off_during_the_players_own_box(ctx):
    """The command line names a file that is not a MIDI file; while the player's box
    about it is open a second start hands over a song with a 128-byte prefix. The second
    start ends at once: the player takes the file without waiting for its user. Nothing
    plays while the boxes are open; once they are answered the running player plays the
    handed-over song whole, once, from the temporary file, instead of ending, and ends
    after it. The temporary file is gone when everything has ended."""
    text = ctx.write_file("notes.mid", playback.NOT_A_SONG)
    song = playback.write_song(ctx, "handed.mid", seconds=2.0, channels=(1,), title=b"Handed",
                               prefix=True)
    temp = temp_file(ctx)
    temp.unlink(missing_ok=True)
    player = playback.play_from_command_line(ctx, text)
    box = ctx.drive.message_box(40000)
    check(box["text"].startswith(NOT_MIDI), f"first box {box}")
    asked = monotonic_raw_ms()
    other = second_start(ctx, song)
    check(ctx.wait_exit(other, 30) == 0, "the second start did not end with 0")
    print(f"the second start ended {monotonic_raw_ms() - asked:.0f} ms after it began, "
          f"the player's box still open")
    time.sleep(0.5)
    check(not song_plays(ctx.captured()), "a song played while the box was open")
    ctx.drive("answer-box", 1)
    box = ctx.drive.message_box(40000)
    check(box["text"] == NOT_FOUND, f"second box {box}")
    ctx.drive("answer-box", 1)
    # The second start has ended: the song can only be the running player's.
    ctx.wait_capture(lambda ev: song_plays(ev) and song_plays(ev)[0].closed is not None,
                     what="the end of the handed-over song")
    check(ctx.wait_exit(player, 30) == 0, "the player did not end with 0 after the song")
    ctx.drive("wait-gone", "--timeout", 10000, "+", "no-box")
    plays = song_plays(ctx.captured())
    check(len(plays) == 1, f"{len(plays)} songs played, expected the handed-over one")
    playback.judge_file(plays[0], song, "handed-over song", skip=128)
    check(not temp.exists(), "the temporary file is left after the end")


def scenario_hand_off_while_about_is_open(ctx):
    """While the About box is open a second start hands over a song: it plays at once,
    whole, while the box stays open. The player ends after it as after any handed-over
    file, but only once the box has been closed."""
    song = playback.write_song(ctx, "handed.mid", seconds=3.0, channels=(2,), title=b"Handed")
    player = start_idle_player(ctx, caption=IDLE_CAPTION)
    ctx.drive("command", IDM_ABOUT, "+", "dialog", "--timeout", 20000)
    other = second_start(ctx, song)
    check(ctx.wait_exit(other, 30) == 0, "the second start did not end with 0")
    playback.wait_caption(ctx, playback.shown_title(b"Handed", song))
    check(ctx.drive("dialog", "--timeout", 0, check=False).code == 0,
          "the About box closed when the song started")
    playback.wait_span(ctx, 1500)
    check(ctx.drive("dialog", "--timeout", 0, check=False).code == 0,
          "the About box closed while the song played")
    ctx.wait_capture(lambda ev: song_plays(ev) and song_plays(ev)[0].closed is not None,
                     what="the end of the handed-over song")
    # The one-second pause after the song, and the device's close.
    time.sleep(3.0)
    check(player.poll() is None, "the player ended under the open About box")
    ctx.drive("click", IDOK)
    playback.wait_ended(ctx, player, "after the About box")
    plays = song_plays(ctx.captured())
    check(len(plays) == 1, f"{len(plays)} songs played, expected 1")
    playback.judge_file(plays[0], song, "handed over while About was open")


def scenario_second_start_gives_up_on_a_hung_player(ctx):
    """The running player's thread stands still (its process is stopped). A second start
    with a file no longer waits for ever: it tells the user in a box of its own that the
    running RONDELAY does not answer, naming the file, and ends with 0 once the box is
    answered. Nothing plays; the player, let go on, is still idle and closes."""
    song = playback.write_song(ctx, "waiting.mid", seconds=1.0, channels=(0,), title=b"Waiting")
    player = start_idle_player(ctx, caption=IDLE_CAPTION)
    os.kill(player.pid, signal.SIGSTOP)
    try:
        asked = monotonic_raw_ms()
        other = second_start(ctx, song)
        box = ctx.drive.message_box(60000, any_process=True)
        print(f"hung player: the second start's box after {monotonic_raw_ms() - asked:.0f} ms")
        check(box["caption"] == CAPTION_HANDOFF, f"box caption {box}")
        check(box["text"] == NO_ANSWER + b"\r\n" + windows_path(song).encode("cp932"),
              f"box text {box}")
        ctx.drive("answer-box", 1, "--any")
        check(ctx.wait_exit(other, 30) == 0, "the second start did not end with 0")
    finally:
        os.kill(player.pid, signal.SIGCONT)
    ctx.drive("wait-caption", text_arg(IDLE_CAPTION), "--timeout", 20000)
    # The send that timed out may still reach the player once it runs again, with the
    # block closed: it must show nothing (a box would be up some 60 ms after it).
    time.sleep(1.0)
    ctx.drive("no-box")
    close_player(ctx, player)
    check(not song_plays(ctx.captured()), "a song played")


def scenario_hand_off_inside_options_ends_the_program_after_the_dialog(ctx):
    """While the Options dialog is open a second start hands over a short song: it plays
    at once and ends, and the player stays until the dialog has closed. The change the
    user then makes there is stored by OK, and the player ends after it."""
    song = playback.write_song(ctx, "handed.mid", seconds=1.5, channels=(2,), title=b"Handed")
    ctx.reset_registry({"LOOPPLAY": 0})
    player = start_idle_player(ctx, caption=IDLE_CAPTION)
    ctx.drive("command", IDM_OPTIONS, "+", "dialog", "--timeout", 20000)
    other = second_start(ctx, song)
    check(ctx.wait_exit(other, 30) == 0, "the second start did not end with 0")
    ctx.wait_capture(lambda ev: song_plays(ev) and song_plays(ev)[0].closed is not None,
                     what="the end of the handed-over song")
    # The one-second pause after the song, and the device's close.
    time.sleep(3.0)
    check(player.poll() is None, "the player ended under the open Options dialog")
    check(ctx.drive("dialog", "--timeout", 0, check=False).code == 0,
          "the Options dialog closed when the song ended")
    ctx.drive("click", 1002, "+", "click", IDOK)
    playback.wait_ended(ctx, player, "after the dialog")
    check(ctx.drive.reg_get("LOOPPLAY") == 1, "the change made in the dialog was not stored")
    plays = song_plays(ctx.captured())
    check(len(plays) == 1, f"{len(plays)} songs played, expected 1")
    playback.judge_file(plays[0], song, "handed over while Options was open")
