"""Scenarios of RONDELAY.EXE's shell under Wine, operated from outside as a user would: the
first start, one instance and the hand-off to it, the window that stays minimized, both
menus and the tray icon, the Options and About dialogs, and the ways the program ends."""

import os
import time

from harness import capture, expected, midifile
from harness.judge import judge_play, song_plays
from harness.player import (ABOUT_NAME, CAPTION_PROGRAM, IDC_DELETE, IDCANCEL, IDI_IDLE, IDI_PLAY,
                            IDM_ABOUT, IDM_CLOSE, IDM_OPTIONS, IDM_RESUME, IDM_STOP, IDOK, MUTEX,
                            temp_file)
from harness.drive import text_arg
from harness.scenario import check
from harness.session import monotonic_raw_ms, windows_path

WM_QUERYOPEN = 19
SC_CLOSE = 0xF060
SC_RESTORE = 0xF120
SW_SHOWNORMAL = 1
SW_SHOWMINIMIZED = 2
SW_RESTORE = 9

# The Options dialog's controls in tab order: id, class, text, place in dialog units.
OPTIONS_CONTROLS = [
    (1001, "Button", "ディレクトリ内のファイルをすべて再生 (&A)", (5, 5, 175, 10)),
    (1002, "Button", "繰り返し再生 (&L)", (5, 15, 175, 10)),
    (1003, "Button", "一曲ごとに音源をリセットする (&R)", (5, 25, 175, 10)),
    (1004, "Button", "優先順位を高くしない (&P)", (5, 35, 175, 10)),
    (1005, "Button", "タスクトレイに入れる (&T)", (5, 45, 175, 10)),
    (1006, "Button", "出力ポートの振り分けを行う (&D)", (5, 55, 175, 10)),
    (1007, "ComboBox", None, (35, 70, 145, 55)),
    (1009, "ComboBox", None, (35, 85, 145, 55)),
    (1008, "ComboBox", None, (35, 100, 145, 55)),
    (IDOK, "Button", "&OK", (95, 120, 40, 15)),
    (IDCANCEL, "Button", "&CANCEL", (140, 120, 40, 15)),
    (IDC_DELETE, "Button", "レジストリの削除", (5, 120, 70, 15)),
    (-1, "Static", "ＧＳ", (5, 70, 25, 10)),
    (-1, "Static", "ＸＧ", (5, 85, 25, 10)),
    (-1, "Static", "その他", (5, 100, 25, 10)),
]
OPTIONS_SIZE = (187, 141)
ABOUT_CONTROLS = [
    (IDOK, "Button", "&OK", (50, 30, 41, 10)),
    (-1, "Static", None, (4, 9, None, None)),  # the icon: the control takes the icon's size
    (-1, "Static", ABOUT_NAME, (31, 2, 106, 8)),
    (-1, "Static", None, (30, 16, 107, 8)),  # the copyright and the licence
]
ABOUT_SIZE = (141, 43)
# Check box -> registry value; list -> registry value (the lists' ids are not in screen order).
CHECK_BOXES = {1001: "DIRPLAY", 1002: "LOOPPLAY", 1003: "INIT", 1004: "PRI", 1005: "TRAY",
               1006: "DIST"}
PORT_LISTS = {1007: "GS", 1009: "XG", 1008: "ETC"}
OPTION_VALUES = ["DIRPLAY", "LOOPPLAY", "INIT", "PRI", "TRAY", "DIST", "GS", "XG", "ETC"]
PORT_LINES = ["標準".encode("cp932"), b"RondCap A", b"RondCap B",
              "RondCap ポートC".encode("cp932")]


# -- helpers -------------------------------------------------------------------------

def exe_arg(ctx):
    """The installed player's path as a driver argument (for its icons)."""
    return text_arg(windows_path(ctx.dir / "app" / "RONDELAY.EXE"))


def start_idle(ctx, tray, *args):
    """Starts the player and waits until it shows itself idle: the idle tray icon with the
    tip RONDELAY, or the minimized window captioned RONDELAY."""
    player = ctx.start_player(*args)
    if tray:
        ctx.drive("wait-window", "--timeout", 30000, "+", "wait-tip", "RONDELAY", "--icon",
                  IDI_IDLE, "--exe", exe_arg(ctx), "--timeout", 30000)
        res = ctx.drive("caption")
        check(res.get("visible") == "0 iconic 0", f"tray mode shows the window: {res}")
    else:
        ctx.drive("wait-window", "--timeout", 30000, "+", "wait-state", 1, 1)
        res = ctx.drive("caption")
        check(res.text("caption") == b"RONDELAY", f"caption {res.text('caption')!r}")
    return player


def tray_tips(ctx):
    return [icon["tip"] for icon in ctx.drive.tray_icons()]


def window_state(ctx):
    return ctx.drive("caption").get("visible")


def expect(actual, wanted, what):
    """A check of one value read once: the message shows what was read."""
    check(actual == wanted, f"{what}: {actual!r}, expected {wanted!r}")


def wait_for(condition, what, timeout=20.0):
    """Polls until condition() is true; posted clicks reach a dialog a moment later."""
    deadline = time.monotonic() + timeout
    while not condition():
        check(time.monotonic() < deadline, f"timed out waiting for {what}")
        time.sleep(0.02)


def hold_mutex(ctx, label):
    """Starts the driver program holding the start-up mutex (until it is ended); waits
    until it holds it. A starting player holds it for a moment: then it is tried again."""
    deadline = time.monotonic() + 30
    while True:
        holder = ctx.start(ctx.session.tool("rondelay-drive.exe"), "hold-mutex", MUTEX, 600000)
        while holder.poll() is None and "held" not in ctx.output(holder).split():
            time.sleep(0.02)
        if holder.poll() is None:
            return holder
        check("exists" in ctx.output(holder).split(),
              f"{label}: the mutex could not be made: {ctx.output(holder)}")
        check(time.monotonic() < deadline, f"{label}: the mutex stayed taken")
        time.sleep(0.1)


def release_mutex(ctx, holder):
    os.killpg(holder.pid, 15)
    ctx.wait_exit(holder, 30)


def end_program(ctx, process, how):
    """Ends the player by a command and checks its exit code 0."""
    ctx.drive(*how)
    ctx.drive("wait-gone", "--timeout", 20000)
    code = ctx.wait_exit(process, 30)
    check(code == 0, f"the player ended with {code} after {how}")


def close_from_tray_menu(ctx, player):
    end_program(ctx, player, ("command", IDM_CLOSE))


def dialog_controls(ctx, *more):
    """The open dialog of the player: its title, its controls in order as dicts (id, class,
    enabled, check, text), the lines and selection of each list, and the whole answer (with
    that of the driver commands `more`, given as "+", command, ...)."""
    res = ctx.drive("dialog", *more)
    controls = []
    for value in res.all("control"):
        fields = value.split()
        control = {"id": int(fields[0]), "class": fields[1], "enabled": int(fields[3]),
                   "visible": int(fields[5])}
        rest = fields[6:]
        if rest[:1] == ["check"]:
            control["check"] = int(rest[1])
            rest = rest[2:]
        control["text"] = bytes.fromhex(rest[0]) if rest else b""
        controls.append(control)
    lines, selected = {}, {}
    for value in res.all("item"):
        fields = value.split()
        if fields[0].endswith("-selected"):
            selected[int(fields[0][:-len("-selected")])] = int(fields[1])
        else:
            lines.setdefault(int(fields[0]), []).append(
                bytes.fromhex(fields[2]) if len(fields) > 2 else b"")
    return res.text("title"), controls, lines, selected, res


def options_state(ctx, dump=None):
    """The Options dialog as the registry would hold it: {value name: check or line}, and
    whether the lists are enabled; read now, or from a dialog_controls answer."""
    _, controls, _, selected, _ = dump or dialog_controls(ctx)
    by_id = {c["id"]: c for c in controls}
    state = {name: by_id[i]["check"] for i, name in CHECK_BOXES.items()}
    state.update({name: selected[i] for i, name in PORT_LISTS.items()})
    enabled = {by_id[i]["enabled"] for i in PORT_LISTS}
    check(len(enabled) == 1, f"the three lists differ in their enabled state: {by_id}")
    return state, enabled.pop()


def wait_dialog_gone(ctx, timeout=20.0):
    """Waits until the player has no dialog open; returns the seconds it took."""
    started = time.monotonic()
    while ctx.drive("dialog", "--timeout", 0, check=False).code == 0:
        check(time.monotonic() - started < timeout, "the dialog stayed open")
        time.sleep(0.02)
    return time.monotonic() - started


def check_layout(ctx, table, size, label):
    """The open dialog centred on the screen, every control where the table puts it. The
    dialog's own unit is taken from the whole client area; each place must then be within
    a pixel of what the table says (a list's height in the table is its dropped height, not
    its shown one)."""
    res = ctx.drive("dialog-frame", "+", "desktop")
    screen_w, screen_h = (int(v) for v in res.get("desktop").split("x"))
    left, top, right, bottom = (int(v) for v in res.get("frame").split())
    # Centred in the work area, which the taskbar shortens at the bottom.
    check(abs((left + right) / 2 - screen_w / 2) <= 2 and
          screen_h / 2 - 30 <= (top + bottom) / 2 <= screen_h / 2 + 2,
          f"{label}: the dialog at {left},{top},{right},{bottom} is not centred")
    width, height = (int(v) for v in res.get("client").split())
    unit_x, unit_y = width / size[0], height / size[1]
    places = [tuple(int(v) for v in p.split()) for p in res.all("place")]
    check([p[0] for p in places] == [row[0] for row in table],
          f"{label}: controls {[p[0] for p in places]}")
    for (cid, kind, _, dlu), place in zip(table, places):
        want = [None if v is None else v * unit for v, unit in
                zip(dlu, (unit_x, unit_y, unit_x, unit_y))]
        if kind == "ComboBox":
            want[3] = None
        for what, w, got in zip(("x", "y", "width", "height"), want, place[1:]):
            check(w is None or abs(got - w) <= 1.5,
                  f"{label}: control {cid} {what} is {got} px, the table gives {w} px")
    print(f"{label}: {len(places)} controls in place; client {width}x{height} px, "
          f"{unit_x:.3f} x {unit_y:.3f} px per dialog unit")
    return res


def judge_playback(ctx, song_path, events, skip, label):
    """Every channel message of the file, in order, in one play on one port."""
    plays = song_plays(events)
    check(len(plays) == 1, f"{label}: {len(plays)} plays on ports {[p.device for p in plays]}")
    return judge_play(plays[0], expected.channel_messages(song_path, skip=skip), events, label)


def hover_tray_icon(ctx):
    """For a screenshot only: the pointer rests on the tray icon until the shell shows its
    tip (the shell's delay is half a second)."""
    if os.environ.get("RONDELAY_WINE_SHOTS") == "1":
        left, top, right, bottom = ctx.drive.tray_icons()[0]["rect"]
        ctx.xdotool("mousemove", (left + right) // 2 + 1, (top + bottom) // 2)
        ctx.xdotool("mousemove", "--sync", (left + right) // 2, (top + bottom) // 2)
        time.sleep(1.5)


def click(ctx, x, y, button=1):
    """A real click at a point of the screen. xdotool's synchronous move waits 15 s when the
    pointer is on the point already, so the pointer is first put next to it."""
    ctx.xdotool("mousemove", x + 1, y)
    ctx.xdotool("mousemove", "--sync", x, y, "click", button)


def real_tray_menu(ctx):
    """Opens the tray menu with a real right click on the player's icon; its rectangle."""
    icons = [i for i in ctx.drive.tray_icons() if i["tip"] == b"RONDELAY"]
    check(icons, "no tray icon with the tip RONDELAY")
    left, top, right, bottom = icons[0]["rect"]
    click(ctx, (left + right) // 2, (top + bottom) // 2, 3)
    res = ctx.drive("wait-popup")
    return tuple(int(v) for v in res.get("popup-rect").split())


def click_menu_item(ctx, rect, first):
    """Clicks the first or the last item of an open pop-up menu: the menus hold the items
    Close (tray menu) or the system's own items first, and About last."""
    left, top, right, bottom = rect
    click(ctx, (left + right) // 2, top + 10 if first else bottom - 10)
    ctx.drive("wait-popup-gone")


def taskbar_button(ctx):
    """The centre of the player's button on the taskbar (the shell adds it a moment after
    the window is shown)."""
    window = ctx.drive("wait-window").get("window").split()[0]
    found = []
    wait_for(lambda: found.append(ctx.drive("taskbar-buttons")) or
             window in found[-1].all("button-window"), f"a taskbar button for {window}")
    res = found[-1]
    owners = res.all("button-window")
    place = res.all("button-rect")[owners.index(window)]
    left, top, right, bottom = (int(v) for v in place.split())
    return (left + right) // 2, (top + bottom) // 2


# -- first start ---------------------------------------------------------------------------

def scenario_first_start_window_mode(ctx):
    """No settings yet: the key is created empty, the program shows itself idle as a
    minimized window captioned RONDELAY with a taskbar button, with no tray icon and no
    box, and it closes its start-up mutex before it runs; Close ends it."""
    ctx.reset_registry()
    check(ctx.drive("reg-key").get("key") == "missing", "the key exists before the start")
    player = start_idle(ctx, tray=False)
    res = ctx.drive("reg-key")
    # Created just now: nothing is read and nothing is written.
    check(res.get("key") == "present subkeys 0 values 0", f"the player's key: {res.get('key')}")
    ctx.drive("no-box")
    check(ctx.drive("tray-tips").get("tips") == "0", "window mode shows a tray icon")
    taskbar_button(ctx)
    # The mutex only marks a start in progress: the running instance lets it go.
    release_mutex(ctx, hold_mutex(ctx, "first start"))
    ctx.shot("idle")
    close_from_tray_menu(ctx, player)
    expect(ctx.captured(), [], "what reached the MIDI ports")
    expect(ctx.player_values(), {}, "values after the run")


def scenario_first_start_tray_mode(ctx):
    """TRAY=1: a tray icon with the idle picture and the tip RONDELAY, and a hidden window
    (no taskbar button); Close ends the program and no icon is left."""
    ctx.reset_registry({"TRAY": 1})
    player = start_idle(ctx, tray=True)
    check(tray_tips(ctx) == [b"RONDELAY"], f"tips {tray_tips(ctx)}")
    window = ctx.drive("wait-window").get("window").split()[0]
    check(window not in ctx.drive("taskbar-buttons").all("button-window"),
          "the hidden window has a taskbar button")
    ctx.drive("no-box")
    hover_tray_icon(ctx)
    ctx.shot("idle")
    close_from_tray_menu(ctx, player)
    tips = ctx.drive("tray-tips").get("tips")
    check(tips == "0", f"{tips} tray icons are left after Close")
    expect(ctx.player_values(), {"TRAY": 1}, "values after the run")


# -- the window stays minimized ------------------------------------------------------------

RESTORE_ATTEMPTS = [
    ("WM_SYSCOMMAND SC_RESTORE", ("syscommand", SC_RESTORE, "send")),
    ("ShowWindow SW_RESTORE", ("show-window", SW_RESTORE)),
    ("ShowWindow SW_SHOWNORMAL", ("show-window", SW_SHOWNORMAL)),
    ("OpenIcon", ("open-icon",)),
]


def scenario_window_refuses_restore(ctx):
    """Every way of restoring the minimized window leaves it minimized: the system command,
    ShowWindow and OpenIcon from another program, and a real click on its taskbar button;
    WM_QUERYOPEN is answered 0. Each attempt is first shown to restore a window of the same
    class and style that does not refuse, so the attempts themselves are real. The system
    menu still opens from the taskbar button and its About item works."""
    control = ctx.start(ctx.session.tool("fixture.exe"), "window", "RONDELAY")
    ctx.drive("wait-window", "+", "wait-state", 1, 1)
    for label, attempt in RESTORE_ATTEMPTS:
        ctx.drive(*attempt)
        ctx.drive("wait-state", 1, 0, "--timeout", 10000)
        ctx.drive("show-window", SW_SHOWMINIMIZED, "+", "wait-state", 1, 1)
    click(ctx, *taskbar_button(ctx))
    ctx.drive("wait-state", 1, 0, "--timeout", 10000)
    ctx.drive("command", IDM_CLOSE, "+", "wait-gone")
    check(ctx.wait_exit(control, 30) == 0, "the control window did not end")

    player = start_idle(ctx, tray=False)
    check(ctx.drive("send", WM_QUERYOPEN, 0, 0).get("sent") == "0",
          "WM_QUERYOPEN is not answered 0")
    for label, attempt in RESTORE_ATTEMPTS:
        ctx.drive(*attempt)  # each is synchronous: handled when the call returns
        check(window_state(ctx) == "1 iconic 1", f"{label} restored the window")
    # The taskbar sends SC_RESTORE and waits for it before it takes the next click, so once
    # the right click's system menu is open the left click has been handled.
    x, y = taskbar_button(ctx)
    click(ctx, x, y)
    click(ctx, x, y, 3)
    rect = tuple(int(v) for v in ctx.drive("wait-popup").get("popup-rect").split())
    check(window_state(ctx) == "1 iconic 1", "a click on the taskbar button restored the window")
    ctx.shot("system-menu")
    click_menu_item(ctx, rect, first=False)
    title = dialog_controls(ctx)[0]
    check(title == "RONDELAYについて".encode("cp932"), f"the system menu's last item opened {title!r}")
    ctx.drive("click", IDOK)
    wait_dialog_gone(ctx)
    check(window_state(ctx) == "1 iconic 1", "the window left the minimized state")
    close_from_tray_menu(ctx, player)


# -- single instance and hand-off ----------------------------------------------------------

def scenario_second_start_hands_over_path(ctx):
    """A second start with a path finds the running instance (tray mode, hidden window),
    hands the path over through the shared memory and ends with 0 once the instance has
    taken it; the instance plays that file (a Japanese name, a 128-byte prefix: from the
    temporary file) on time, shows its title as the tip with the playing icon, ends with 0
    after the song as a handed-over file does, and the temporary file is gone."""
    ctx.reset_registry({"TRAY": 1})
    player = start_idle(ctx, tray=True)
    title = "渡す曲".encode("cp932")
    song = midifile.demo_song(seconds=6.0, channels=(0, 9), title=title)
    data = midifile.build(song, fmt=1, prefix=True)
    path = ctx.write_file("曲/渡す曲.mid", data)
    temp = temp_file(ctx)
    temp.unlink(missing_ok=True)
    second = f'"{windows_path(ctx.dir / "app" / "RONDELAY.EXE")}" "{windows_path(path)}"'
    launched = monotonic_raw_ms()
    code = ctx.run(second)
    took = monotonic_raw_ms() - launched
    check(code == 0, f"the second start ended with {code}")
    print(f"hand-off: the second start took {took:.0f} ms from launch to exit")
    tip = title + " - ".encode() + "渡す曲.mid".encode("cp932")
    ctx.drive("wait-tip", text_arg(tip), "--icon", IDI_PLAY, "--exe", exe_arg(ctx))
    check(temp.read_bytes() == data[128:], "the temporary file is not the song without prefix")
    expect(tray_tips(ctx), [tip], "tips while playing")
    ctx.drive("no-box")
    hover_tray_icon(ctx)
    ctx.shot("playing")
    code = ctx.wait_exit(player, 60)
    check(code == 0, f"the player ended with {code} after the handed-over song")
    events = ctx.captured()
    fit = judge_playback(ctx, path, events, 128, "handed-over song")
    first = capture.channel_data(events)[0]
    print(f"hand-off: launch of the second start to the first note {first.tick - launched:.0f} ms")
    check(not temp.exists(), "the temporary file is left after the end")
    check(ctx.drive("tray-tips").get("tips") == "0", "a tray icon is left after the end")
    # A handed-over single file stores nothing.
    expect(ctx.player_values(), {"TRAY": 1}, "values after the run")
    return fit


SECOND_STARTS_WITHOUT_PATH = [
    ("no argument", ""),
    ("empty quotes", ' ""'),
    ("/c", " /c"),
    ("/W", " /W"),
    ("/w", " /w"),
]


def scenario_second_start_without_path_tells_nothing(ctx):
    """A second start without a path, with an empty one or with a resume switch ends with 0
    at once (the delayed-resume switch does not make it wait its 20 s) and tells the running
    instance nothing: no caption change, nothing played, no value written. A resume position
    is stored, and the Resume command at the end plays from it, so a resume passed on by
    mistake would have shown."""
    folder = ctx.dir / "曲集"
    song = midifile.demo_song(seconds=2.0, channels=(0,))
    ctx.write_file("曲集/一.mid", midifile.build(song, fmt=0))
    stored = {"CONTLINE": 1, "CONTDIR": windows_path(folder) + "\\"}
    ctx.reset_registry(stored)
    before = ctx.player_values()
    player = start_idle(ctx, tray=False)
    exe = windows_path(ctx.dir / "app" / "RONDELAY.EXE")
    for label, argument in SECOND_STARTS_WITHOUT_PATH:
        started = time.monotonic()
        code = ctx.run(f'"{exe}"{argument}', timeout_ms=60000)
        took = time.monotonic() - started
        check(code == 0, f"{label}: the second start ended with {code}")
        # At once: far below the 20 s of a delayed resume even on a slow machine.
        check(took < 10, f"{label}: the second start took {took:.1f} s")
        print(f"second start, {label}: ended with 0 after {took * 1000:.0f} ms")
        ctx.drive("no-box")
    # Anything that reached the running instance's queue is handled before a command
    # posted now: once its About box is open, nothing else is pending.
    ctx.drive("command", IDM_ABOUT)
    dialog_controls(ctx)
    ctx.drive("click", IDOK)
    wait_dialog_gone(ctx)
    res = ctx.drive("caption")
    check(res.text("caption") == b"RONDELAY" and res.get("visible") == "1 iconic 1",
          f"the running instance changed: {res}")
    check(not capture.channel_data(ctx.captured()), "something played")
    expect(ctx.player_values(), before, "values")
    # The control: the stored position does play when the instance is asked to resume.
    ctx.drive("command", IDM_RESUME)
    ctx.wait_capture(lambda ev: capture.channel_data(ev), what="the resumed song")
    ctx.drive("command", IDM_STOP, "+", "wait-caption", "RONDELAY")
    close_from_tray_menu(ctx, player)


MUTEX_CASES = [  # label, a running instance first, arguments of the start
    ("no instance, no argument", False, ()),
    ("no instance, a path", False, ("song",)),
    ("a running instance, a path", True, ("song",)),
]


def scenario_start_waits_for_the_mutex(ctx):
    """While the mutex RONDELAY.MUTEX1 exists (another start is still starting up or handing
    over), a start waits: it shows nothing, creates no window, hands nothing over and
    plays nothing. Once the mutex is gone it takes its course: without an instance it
    runs itself (idle, or playing its song and ending after it); with one it hands its
    song over, which the running player plays."""
    song = ctx.write_file("早すぎ.mid", midifile.build(midifile.demo_song(seconds=1.5), fmt=0))
    exe = ctx.install_player()
    for label, running, args in MUTEX_CASES:
        ctx.capture_log.unlink(missing_ok=True)
        player = start_idle(ctx, tray=False) if running else None
        holder = hold_mutex(ctx, label)
        start = ctx.start(exe, *(windows_path(song) for _ in args))
        time.sleep(2.0)
        check(start.poll() is None, f"{label}: the start ended while the mutex was held")
        ctx.drive("no-box")
        if running:
            res = ctx.drive("caption")
            check(res.text("caption") == b"RONDELAY", f"{label}: handed over early: {res}")
        else:
            check(ctx.drive("wait-gone", "--timeout", 0).get("gone") is not None,
                  f"{label}: a window was created")
        check(not capture.channel_data(ctx.captured()), f"{label}: something played")
        released = time.monotonic()
        release_mutex(ctx, holder)
        if args:
            ended = start if not running else player
            check(ctx.wait_exit(start, 60) == 0, f"{label}: the start did not end with 0")
            plays = song_plays(ctx.wait_capture(
                lambda ev: song_plays(ev) and song_plays(ev)[0].closed is not None,
                what=f"{label}: the song's end"))
            check(len(plays) == 1, f"{label}: {len(plays)} songs played")
            check(ctx.wait_exit(ended, 30) == 0, f"{label}: the player did not end with 0")
            ctx.drive("wait-gone", "--timeout", 10000)
        else:
            ctx.drive("wait-window", "--timeout", 30000, "+", "wait-state", 1, 1)
            close_from_tray_menu(ctx, start)
        print(f"mutex held, {label}: went on {time.monotonic() - released:.1f} s after the "
              f"release")


# -- the Options dialog ---------------------------------------------------------------------

OPTIONS_CASES = [  # stored values, how the dialog is opened, how it is left each time
    ({"DIRPLAY": 1, "LOOPPLAY": 0, "INIT": 1, "PRI": 0, "TRAY": 0, "DIST": 1,
      "GS": 2, "XG": 3, "ETC": 1}, ("command", IDM_OPTIONS), ("cancel", "escape", "close box")),
    ({"DIRPLAY": 0, "LOOPPLAY": 1, "INIT": 0, "PRI": 1, "TRAY": 1, "DIST": 0,
      "GS": 1, "XG": 2, "ETC": 3}, ("syscommand", IDM_OPTIONS), ("cancel",)),
]


def scenario_options_dialog_shows_stored_values(ctx):
    """The Options dialog, from the tray menu's command and from the system menu's: its
    title, every control's text in tab order where its table puts it; the six boxes show
    the stored values, each list holds 標準 and the three capture ports in that order with
    the stored port selected, enabled only with routing on; the focus is on the first box.
    Cancel, Esc and the close box each end it with every control changed: nothing is
    stored, the mode stays, and the next opening shows the stored values again."""
    for number, (values, opening, leaves) in enumerate(OPTIONS_CASES):
        ctx.reset_registry(values)
        tray = values["TRAY"] == 1
        player = start_idle(ctx, tray=tray)
        for leave in leaves:
            ctx.drive(*opening)
            dump = dialog_controls(ctx, "+", "focus")
            title, controls, lines, selected, res = dump
            expect(title, "ＲＯＮＤＥＬＡＹのオプション".encode("cp932"), "title")
            # A list's text is its selected line, checked below.
            got = [(c["id"], c["class"], None if c["class"] == "ComboBox" else c["text"])
                   for c in controls]
            want = [(cid, kind, None if text is None else text.encode("cp932"))
                    for cid, kind, text, _ in OPTIONS_CONTROLS]
            expect(got, want, "controls")
            check(all(c["visible"] for c in controls), "a control is hidden")
            for cid in PORT_LISTS:
                expect(lines[cid], PORT_LINES, f"the lines of list {cid}")
            state, lists_enabled = options_state(ctx, dump)
            expect(state, values, "what the dialog shows")
            expect(lists_enabled, values["DIST"], "the lists' enabled state")
            expect(res.get("focus"), "1001 Button", "focus")
            if number == 0 and leave == "cancel":
                check_layout(ctx, OPTIONS_CONTROLS, OPTIONS_SIZE, "Options")
                ctx.shot("options")
            # Change everything that can change, then leave without OK.
            changes = []
            for cid in CHECK_BOXES:
                changes += ["+", "click", cid]
            for cid in PORT_LISTS:
                changes += ["+", "select", cid, (selected[cid] + 1) % len(PORT_LINES)]
            ctx.drive(*changes[1:])
            wait_for(lambda: all(options_state(ctx)[0][k] != values[k] for k in OPTION_VALUES),
                     "the clicks to change every control")
            if leave == "cancel":
                ctx.drive("click", IDCANCEL)
            elif leave == "escape":
                ctx.xdotool("key", "Escape")
            else:
                click(ctx, *(int(v) for v in ctx.drive("dialog-frame").get("close-box").split()))
            print(f"Options left by {leave} after {wait_dialog_gone(ctx) * 1000:.0f} ms")
            expect(ctx.player_values(), values, f"values after {leave}")
            expect(tray_tips(ctx), [b"RONDELAY"] if tray else [], f"tray tips after {leave}")
            expect(window_state(ctx), "0 iconic 0" if tray else "1 iconic 1",
                   f"window after {leave}")
        close_from_tray_menu(ctx, player)


def scenario_options_ok_stores_values(ctx):
    """OK stores all nine options as REG_DWORD values and each port's device name, the
    lists read also when routing is off and they are disabled; unchecking and checking
    the routing box disables and enables the lists at once. A stored port beyond the three
    devices is not connected: a line after them says so ("ポート 4（未接続）") and is
    selected, until another port is chosen; a stored port equal to the number of devices
    selects the last one."""
    ctx.reset_registry({"DIST": 1, "GS": 4, "XG": 3, "ETC": 0, "LOOPPLAY": 1})
    player = start_idle(ctx, tray=False)
    ctx.drive("command", IDM_OPTIONS)
    state, enabled = options_state(ctx)
    check(state == {"DIRPLAY": 0, "LOOPPLAY": 1, "INIT": 0, "PRI": 0, "TRAY": 0, "DIST": 1,
                    "GS": 4, "XG": 3, "ETC": 0} and enabled == 1, f"the dialog shows {state}")
    gs_lines = [bytes.fromhex(v.split()[2]) for v in ctx.drive("dialog").all("item")
                if v.split()[0] == "1007" and len(v.split()) == 3]
    check(gs_lines[4:] == ["ポート 4（未接続）".encode("cp932")], f"the GS list shows {gs_lines}")
    for routed in (0, 1, 0):
        ctx.drive("click", 1006)
        wait_for(lambda: options_state(ctx)[1] == routed, f"the lists' enabled state {routed}")
    for cid in (1001, 1003, 1004):
        ctx.drive("click", cid)
    ctx.drive("select", 1007, 2, "+", "select", 1009, 1, "+", "select", 1008, 3)
    ctx.drive("click", IDOK)
    wait_dialog_gone(ctx)
    values = ctx.player_values()
    want = {"DIRPLAY": 1, "LOOPPLAY": 1, "INIT": 1, "PRI": 1, "TRAY": 0, "DIST": 0,
            "GS": 2, "XG": 1, "ETC": 3}
    # Beside each port's number, the name of its device.
    names = {"GSNAME": b"RondCap B\0", "XGNAME": b"RondCap A\0",
             "ETCNAME": "RondCap ポートC".encode("cp932") + b"\0"}
    # player_values gives ints only for REG_DWORD values of 4 bytes.
    check(values == {**want, **names}, f"stored {values}, expected {want} and {names}")
    check(window_state(ctx) == "1 iconic 1" and tray_tips(ctx) == [],
          "OK without a change of the tray box changed the mode")
    # The fields hold the new values: the next opening shows them.
    ctx.drive("syscommand", IDM_OPTIONS)
    state, enabled = options_state(ctx)
    check(state == want and enabled == 0, f"the reopened dialog shows {state}")
    ctx.drive("click", IDOK)
    wait_dialog_gone(ctx)
    expect(ctx.player_values(), {**want, **names}, "values after a second OK")
    close_from_tray_menu(ctx, player)


def scenario_options_switch_tray_mode(ctx):
    """OK with the tray box checked anew adds the idle tray icon with the tip RONDELAY and
    hides the window; unchecked anew it removes the icon and shows the window minimized
    again with its caption; TRAY follows each time. No restart is needed. (Wine's taskbar
    looks at its windows' visibility only on some events, among them tray icon changes:
    the icon's removal comes just before the window is shown, so the taskbar button of the
    shown window does not come back at once under Wine, and is not looked for here.)"""
    player = start_idle(ctx, tray=False)
    window = ctx.drive("wait-window").get("window").split()[0]
    ctx.drive("command", IDM_OPTIONS)
    ctx.drive("click", 1005, "+", "click", IDOK)
    wait_dialog_gone(ctx)
    # Hidden, the window keeps its minimized state.
    ctx.drive("wait-tip", "RONDELAY", "--icon", IDI_IDLE, "--exe", exe_arg(ctx),
              "+", "wait-state", 0, 1)
    check(tray_tips(ctx) == [b"RONDELAY"], f"tips {tray_tips(ctx)}")
    expect(ctx.player_values().get("TRAY"), 1, "TRAY")
    wait_for(lambda: window not in ctx.drive("taskbar-buttons").all("button-window"),
             "the hidden window's taskbar button to go")
    # Back, from the tray menu's command.
    ctx.drive("command", IDM_OPTIONS)
    state, _ = options_state(ctx)
    check(state["TRAY"] == 1, f"the tray box is not checked in tray mode: {state}")
    ctx.drive("click", 1005, "+", "click", IDOK)
    wait_dialog_gone(ctx)
    ctx.drive("wait-state", 1, 1)
    wait_for(lambda: ctx.drive("tray-tips").get("tips") == "0",
             "the tray icon to go when tray mode is switched off")
    res = ctx.drive("caption")
    check(res.text("caption") == b"RONDELAY", f"caption {res.text('caption')!r}")
    expect(ctx.player_values().get("TRAY"), 0, "TRAY")
    close_from_tray_menu(ctx, player)


DELETE_CASES = [  # tray mode, another key under the vendor key
    (True, False),
    (False, True),
]


def scenario_options_delete_registry(ctx):
    """The delete button: the box レジストリを削除しました with the information icon under
    ＲＯＮＤＥＬＡＹ, then the program ends with 0 without writing anything; the key is gone,
    and the vendor key too when it is empty (it stays when it holds another key). No tray
    icon outlives the program. The next start creates the key again, empty. (Under Wine
    the shell also drops the icon of a window that goes away, so the icon's removal by the
    program itself is proved by the host tests, not here.)"""
    for tray, sibling in DELETE_CASES:
        ctx.reset_registry({"TRAY": int(tray), "DIST": 1, "GS": 2})
        if sibling:
            ctx.drive("reg-set-dword", "KEEP", 7, "--key", text_arg("Software\\TALVIK\\OTHER"))
        player = start_idle(ctx, tray=tray)
        ctx.drive("command" if tray else "syscommand", IDM_OPTIONS)
        ctx.drive("click", IDC_DELETE)
        box = ctx.drive.message_box()
        check(box["text"] == "レジストリを削除しました".encode("cp932"), f"box text {box['text']!r}")
        check(box["caption"] == CAPTION_PROGRAM, f"box caption {box['caption']!r}")
        check(box["icon"] == "information", f"box icon {box['icon']}")
        check(list(box["buttons"]) == [IDOK], f"box buttons {box['buttons']}")
        check(ctx.player_values() is None, "the key is still there while the box is shown")
        ctx.drive("answer-box", IDOK)
        code = ctx.wait_exit(player, 30)
        check(code == 0, f"the player ended with {code} after the delete")
        expect(ctx.player_values(), None, "values after the delete")
        vendor = ctx.drive("reg-key", text_arg("Software\\TALVIK")).get("key")
        check(vendor == ("present subkeys 1 values 0" if sibling else "missing"),
              f"the vendor key: {vendor}")
        if sibling:
            check(ctx.drive.reg_get("KEEP", key="Software\\TALVIK\\OTHER") == 7,
                  "the other key under the vendor key was touched")
        check(ctx.drive("tray-tips").get("tips") == "0", "a tray icon outlived the program")
    player = start_idle(ctx, tray=False)
    check(ctx.drive("reg-key").get("key") == "present subkeys 0 values 0",
          "the next start did not create the key empty")
    close_from_tray_menu(ctx, player)


# -- the About box ------------------------------------------------------------------------------

def scenario_about_box(ctx):
    """The About box from the tray menu's command and from the system menu's: its title,
    its version and the icon where the table puts them, the focus on OK; Esc does not
    close it (the same key closes the Options dialog at once, measured here first), OK and
    a real click on the close box do."""
    player = start_idle(ctx, tray=False)
    ctx.drive("command", IDM_OPTIONS)
    dialog_controls(ctx)
    ctx.xdotool("key", "Escape")
    esc_ms = wait_dialog_gone(ctx) * 1000
    print(f"Esc closes the Options dialog after {esc_ms:.0f} ms")
    for opening, leave in ((("command", IDM_ABOUT), "ok"),
                           (("syscommand", IDM_ABOUT), "close box")):
        ctx.drive(*opening)
        title, controls, _, _, res = dialog_controls(ctx, "+", "focus")
        expect(title, "RONDELAYについて".encode("cp932"), "title")
        texts = [(c["id"], c["class"]) for c in controls]
        check(texts == [(cid, kind) for cid, kind, _, _ in ABOUT_CONTROLS], f"controls {texts}")
        check(controls[0]["text"] == b"&OK" and controls[2]["text"] == ABOUT_NAME.encode(),
              f"texts {[c['text'] for c in controls]}")
        check(controls[3]["text"].endswith(b", MIT"), "the copyright line names no licence")
        expect(res.get("focus"), "1 Button", "focus")
        if leave == "ok":
            check_layout(ctx, ABOUT_CONTROLS, ABOUT_SIZE, "About")
            # The playing icon's image of the system's large-icon size, drawn as it is.
            shown = ctx.drive("dialog-icon", "--exe", exe_arg(ctx))
            expect(shown.all("icon"), ["101 size 32 32"], "the About box's icon")
            ctx.shot("about")
        # Esc must do nothing: given many times the time it took the Options dialog to
        # close, the box is still there.
        ctx.xdotool("key", "Escape")
        time.sleep(max(1.0, 10 * esc_ms / 1000))
        check(ctx.drive("dialog", "--timeout", 0, check=False).code == 0,
              "Esc closed the About box")
        if leave == "ok":
            ctx.drive("click", IDOK)
        else:
            click(ctx, *(int(v) for v in ctx.drive("dialog-frame").get("close-box").split()))
        print(f"About closed by {leave} after {wait_dialog_gone(ctx) * 1000:.0f} ms")
        check(window_state(ctx) == "1 iconic 1", f"the window changed: {window_state(ctx)}")
    expect(ctx.player_values(), {}, "values after About")
    close_from_tray_menu(ctx, player)


def scenario_about_box_at_the_display_scale(ctx):
    """At 125 % and 150 % the About box shows the playing icon's own 40 and 48-pixel
    image, the system's large-icon size there, not the 32-pixel one stretched. The scale
    is read when a process starts, so the session is at 100 % again for what follows."""
    desktop = ("--key", text_arg("Control Panel\\Desktop"))
    expect(ctx.drive("reg-get", "LogPixels", *desktop).get("LogPixels"), "missing",
           "the session's scale")
    try:
        for dpi, size in ((120, 40), (144, 48)):
            ctx.drive("reg-set-dword", "LogPixels", dpi, *desktop)
            player = start_idle(ctx, tray=False)
            ctx.drive("command", IDM_ABOUT)
            dialog_controls(ctx)
            shown = ctx.drive("dialog-icon", "--exe", exe_arg(ctx))
            expect(shown.all("icon"), [f"101 size {size} {size}"], f"the icon at {dpi} dpi")
            ctx.drive("click", IDOK)
            wait_dialog_gone(ctx)
            close_from_tray_menu(ctx, player)
    finally:
        ctx.drive("reg-delete-value", "LogPixels", *desktop)


# -- the tray menu and the ways the program ends -----------------------------------------------

def scenario_tray_menu_by_real_clicks(ctx):
    """A real right click on the tray icon opens the tray menu; its last item opens the
    About box, during which the icon's mouse messages are ignored (no menu opens); its
    first item, Close, ends the program with 0, removes the icon and deletes the temporary
    file left from before."""
    ctx.reset_registry({"TRAY": 1})
    temp = temp_file(ctx)
    temp.write_bytes(b"MThd left from an earlier run")
    player = start_idle(ctx, tray=True)
    rect = real_tray_menu(ctx)
    print(f"tray menu at {rect}")
    ctx.shot("tray-menu")
    click_menu_item(ctx, rect, first=False)
    title = dialog_controls(ctx)[0]
    check(title == "RONDELAYについて".encode("cp932"), f"the last item opened {title!r}")
    # A sent right-button press is handled before the send returns; with a dialog open it
    # must not open the menu (TrackPopupMenu would not return until the menu closed).
    ctx.drive("tray", 516, "send")
    check(ctx.drive("wait-popup", "--timeout", 0, check=False).code == 3,
          "the tray menu opened while the About box was open")
    ctx.drive("click", IDOK)
    wait_dialog_gone(ctx)
    check(temp.exists(), "the temporary file went away while the program ran")
    rect = real_tray_menu(ctx)
    click_menu_item(ctx, rect, first=True)
    code = ctx.wait_exit(player, 30)
    check(code == 0, f"Close ended the player with {code}")
    check(not temp.exists(), "the temporary file is left after Close")
    check(ctx.drive("tray-tips").get("tips") == "0", "a tray icon is left after Close")


def scenario_system_menu_close(ctx):
    """The system menu's own close command (SC_CLOSE) ends the program with 0 and deletes
    the temporary file; the tray menu's Close number sent as a system command is left to
    the default handling and ends nothing."""
    temp = temp_file(ctx)
    temp.write_bytes(b"MThd left from an earlier run")
    player = start_idle(ctx, tray=False)
    ctx.drive("syscommand", IDM_CLOSE)
    # Posted after it, the About command is handled after it: the program still runs.
    ctx.drive("syscommand", IDM_ABOUT)
    dialog_controls(ctx)
    ctx.drive("click", IDOK)
    wait_dialog_gone(ctx)
    check(player.poll() is None and temp.exists(), "a system command 118 ended the program")
    end_program(ctx, player, ("syscommand", SC_CLOSE))
    check(not temp.exists(), "the temporary file is left after SC_CLOSE")
    expect(ctx.player_values(), {}, "values after the run")
