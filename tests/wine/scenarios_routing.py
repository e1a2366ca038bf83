"""Scenarios of routing by device name: a GS song still reaches the GS module's port
after the output devices have been renumbered, as an unplugged or added interface
renumbers them, while settings without the device names keep routing by number; the
Options dialog shows each port where its device is now and stores the device names."""

import time

from harness import expected, midifile
from harness.drive import text_arg
from harness.judge import check_reset, judge, plays_of, song_plays
from harness.scenario import check
from harness.session import TEST_KEY, windows_path

IDI_PLAY = 101
IDM_CLOSE = 118
IDM_OPTIONS = 120
IDOK = 1
PORT_LISTS = {1007: "GS", 1009: "XG", 1008: "ETC"}

RENUMBERING_CASES = [
    # label, PortOrder of the capture driver, stored device name of GS or None, the port
    # (as the driver names it, not by number) that the song and the reset reach
    ("as stored", 0, "RondCap B", 1),
    ("renumbered", 1, "RondCap B", 1),
    ("renumbered without a name", 1, None, 2),
]


def shown_title(title, path):
    name = windows_path(path).encode("cp932").rsplit(b"\\", 1)[-1]
    return (title + b" - " + name)[:63]


def scenario_gs_song_reaches_its_module_after_renumbering(ctx):
    """GS is stored as the second device, "RondCap B", with the reset on. With the
    devices renumbered so that RondCap B is the first, the GS song and its GM System On
    still reach RondCap B. Settings from before the names (number alone) follow the
    number to the port now behind it, which shows that the renumbering took place."""
    try:
        for label, order, name, port in RENUMBERING_CASES:
            values = {"TRAY": 1, "DIST": 1, "INIT": 1, "GS": 2, "XG": 0, "ETC": 0}
            if name is not None:
                values["GSNAME"] = name
            ctx.reset_registry(values)
            ctx.drive("reg-set-dword", "PortOrder", order, "--key", text_arg(TEST_KEY))
            title = label.encode("ascii")
            song = ctx.write_file(f"{label.replace(' ', '_')}.mid", midifile.build(
                midifile.demo_song(2.0, channels=(0, 9), title=title, sysex=midifile.GS_RESET)))
            player = ctx.start_player(windows_path(song))
            exe = text_arg(windows_path(ctx.dir / "app" / "RONDELAY.EXE"))
            ctx.drive("wait-window", "--timeout", 30000, "+", "wait-tip",
                      text_arg(shown_title(title, song)), "--icon", IDI_PLAY, "--exe", exe,
                      "--timeout", 30000)
            code = ctx.wait_exit(player, 60)
            check(code == 0, f"{label}: the player ended with {code}")
            ctx.drive("wait-gone", "--timeout", 10000)
            events = ctx.captured()
            plays = song_plays(events)
            check(len(plays) == 1 and plays[0].device == port,
                  f"{label}: the song played on {[p.device for p in plays]}, not on {port}")
            judge(expected.channel_messages(song, 0), plays[0].messages, label, True, None)
            check_reset(events, port, plays[0], label)
            check(len(plays_of(events)) == 2, f"{label}: a port was opened besides the two")
            ctx.capture_log.unlink()
    finally:
        ctx.drive("reg-delete-value", "PortOrder", "--key", text_arg(TEST_KEY))


def selected_lines(ctx):
    """{value name: selected line} of the open Options dialog's three lists."""
    res = ctx.drive("dialog")
    selected = {}
    for value in res.all("item"):
        fields = value.split()
        if fields[0].endswith("-selected"):
            selected[PORT_LISTS[int(fields[0][:-len("-selected")])]] = int(fields[1])
    return selected


def list_lines(ctx, list_id):
    """The lines of one of the open Options dialog's lists, as CP932 bytes."""
    lines = []
    for value in ctx.drive("dialog").all("item"):
        fields = value.split()
        if fields[0] == str(list_id) and len(fields) == 3:
            lines.append(bytes.fromhex(fields[2]))
    return lines


def scenario_options_dialog_shows_the_device_found_by_name(ctx):
    """After the renumbering the Options dialog selects RondCap B for GS at its new
    number; XG, whose stored device RondCap Z is not connected, shows a line of its
    own after the devices, "RondCap Z（未接続）", selected. OK then stores GS's line with
    the name of its device, keeps XG's number and name as they were, so the device is
    found again when it comes back, and stores an empty name for the standard port."""
    try:
        ctx.reset_registry({"DIST": 1, "GS": 2, "GSNAME": "RondCap B", "XG": 3,
                            "XGNAME": "RondCap Z", "ETC": 0})
        ctx.drive("reg-set-dword", "PortOrder", 1, "--key", text_arg(TEST_KEY))
        player = ctx.start_player()
        ctx.drive("wait-window", "--timeout", 30000, "+", "wait-state", 1, 1)
        ctx.drive("command", IDM_OPTIONS)
        shown = selected_lines(ctx)
        check(shown == {"GS": 1, "XG": 4, "ETC": 0}, f"the lists select {shown}")
        xg_lines = list_lines(ctx, 1009)
        check(len(xg_lines) == 5 and xg_lines[4] == "RondCap Z（未接続）".encode("cp932"),
              f"the XG list shows {xg_lines}")
        check(len(list_lines(ctx, 1007)) == 4, "the GS list has a line besides the devices")
        ctx.drive("click", IDOK)
        deadline = time.monotonic() + 20
        while ctx.drive("dialog", "--timeout", 0, check=False).code == 0:
            check(time.monotonic() < deadline, "the dialog stayed open")
            time.sleep(0.02)
        values = ctx.player_values()
        stored = {name: values.get(name) for name in ("GS", "XG", "ETC")}
        names = {name: (values.get(name) or b"(missing)").rstrip(b"\0")
                 for name in ("GSNAME", "XGNAME", "ETCNAME")}
        check(stored == {"GS": 1, "XG": 3, "ETC": 0}, f"stored ports {stored}")
        check(names == {"GSNAME": b"RondCap B", "XGNAME": b"RondCap Z", "ETCNAME": b""},
              f"stored names {names}")
        ctx.drive("command", IDM_CLOSE)
        ctx.drive("wait-gone", "--timeout", 20000)
        code = ctx.wait_exit(player, 30)
        check(code == 0, f"the player ended with {code}")
    finally:
        ctx.drive("reg-delete-value", "PortOrder", "--key", text_arg(TEST_KEY))
