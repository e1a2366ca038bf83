"""Scenarios of RONDELAY.EXE itself, operated from outside as a user would."""

from harness.drive import text_arg
from harness.scenario import check
from harness.session import windows_path

IDM_CLOSE = 118
IDI_IDLE = 103


def close_from_tray_menu(ctx, player):
    """The tray menu's Close item ends the program with exit code 0."""
    ctx.drive("command", IDM_CLOSE, "+", "wait-gone", "--timeout", 20000)
    code = ctx.wait_exit(player, 30)
    check(code == 0, f"the player ended with {code}")


def scenario_first_start_window_mode(ctx):
    """No settings yet: the key is created empty, the program shows itself idle as a
    minimized window captioned RONDELAY, with no tray icon and no box; Close ends it."""
    ctx.reset_registry()
    check(ctx.drive("reg-key").get("key") == "missing", "the key exists before the start")
    player = ctx.start_player()
    res = ctx.drive("wait-window", "--timeout", 30000, "+", "wait-state", 1, 1, "+", "caption")
    check(res.text("caption") == b"RONDELAY", f"caption {res.text('caption')!r}")
    res = ctx.drive("reg-key")
    # Created just now: nothing is read and nothing is written.
    check(res.get("key") == "present subkeys 0 values 0", f"the player's key: {res.get('key')}")
    ctx.drive("no-box")
    check(ctx.drive("tray-tips").get("tips") == "0", "window mode shows a tray icon")
    ctx.shot("idle")
    close_from_tray_menu(ctx, player)
    check(not ctx.captured(), f"something reached the MIDI ports: {ctx.captured()[:3]}")


def scenario_first_start_tray_mode(ctx):
    """TRAY=1: a tray icon with the tip RONDELAY and a hidden window; Close ends the
    program and removes the icon."""
    ctx.reset_registry({"TRAY": 1})
    player = ctx.start_player()
    exe = text_arg(windows_path(ctx.dir / "app" / "RONDELAY.EXE"))
    ctx.drive("wait-window", "--timeout", 30000, "+", "wait-tip", "RONDELAY", "--icon", IDI_IDLE,
              "--exe", exe)
    res = ctx.drive("caption", "+", "tray-tips")
    check(res.text("caption") == b"RONDELAY", f"caption {res.text('caption')!r}")
    check(res.get("visible") == "0 iconic 0", f"window state: visible {res.get('visible')}")
    check(res.all("tip") == [b"RONDELAY".hex()], f"tips {res.all('tip')}")
    ctx.drive("no-box")
    ctx.shot("idle")
    close_from_tray_menu(ctx, player)
    tips = ctx.drive("tray-tips").get("tips")
    check(tips == "0", f"{tips} tray icons are left after Close")
    check(ctx.player_values() == {"TRAY": 1}, f"values after the run: {ctx.player_values()}")
