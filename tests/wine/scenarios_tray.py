"""Scenarios of the tray icon after the shell has lost it: a restarted shell has no icons
and tells every top-level window with the registered message "TaskbarCreated". Wine's
own shell does not send that message when it starts, so the scenario takes the icon
away from outside and broadcasts the message itself, as a restarted shell would."""

from harness import player
from harness.drive import text_arg
from harness.scenario import check

import scenarios_playback as playback
import scenarios_shell as shell


def lose_and_get_back(ctx, tip, icon, label):
    """The shell loses the player's icon and comes back: the icon is there again with
    the tip and the picture of the player's state."""
    ctx.drive("tray-drop")
    check(tip not in shell.tray_tips(ctx), f"{label}: the icon was not taken away")
    ctx.drive("taskbar-created")
    ctx.drive("wait-tip", text_arg(tip), "--icon", icon, "--exe", shell.exe_arg(ctx),
              "--timeout", 20000)
    tips = shell.tray_tips(ctx)
    check(tips.count(tip) == 1, f"{label}: the tray shows {tips}")


def scenario_tray_icon_comes_back_after_the_shell_restarts(ctx):
    """In tray mode the icon comes back after the shell has restarted: the idle icon with
    the tip RONDELAY while idle, the playing icon with the title while a song plays; the
    song is not disturbed, and no icon is left after the program's end."""
    ctx.reset_registry({"TRAY": 1})
    running = shell.start_idle(ctx, tray=True)
    lose_and_get_back(ctx, player.IDLE_CAPTION, player.IDI_IDLE, "idle")
    song = playback.write_song(ctx, "tray.mid", seconds=6.0, title=b"Tray")
    playback.hand_off(ctx, song)
    tip = playback.shown_title(b"Tray", song)
    ctx.drive("wait-tip", text_arg(tip), "--icon", player.IDI_PLAY, "--exe", shell.exe_arg(ctx),
              "--timeout", 20000)
    lose_and_get_back(ctx, tip, player.IDI_PLAY, "playing")
    playback.wait_ended(ctx, running, "after the song")
    plays = playback.song_plays(ctx.captured())
    check(len(plays) == 1, f"{len(plays)} songs played, expected 1")
    playback.judge_file(plays[0], song, "the song across the shell's restart")
    check(ctx.drive("tray-tips").get("tips") == "0", "a tray icon is left after the end")
