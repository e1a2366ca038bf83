"""Scenarios that prove the harness itself on programs of our own: the capture ports,
the MCI sequencer's output as the capture log shows it, and every way the driver
program reads and operates windows, boxes, dialogs and the registry."""

import struct
import time

from harness import capture, expected, midifile
from harness.judge import GM_ON, judge_play, song_plays
from harness.drive import text_arg
from harness.scenario import Skip, check, find_player
from harness.session import windows_path

PORT_NAMES = [b"RondCap A", b"RondCap B", "RondCap ポートC".encode("cp932")]


def mciplay(ctx, *args):
    return ctx.start(ctx.session.tool("mciplay.exe"), *args)


def fixture(ctx, *args):
    return ctx.start(ctx.session.tool("fixture.exe"), *args)


def finish(ctx, process, timeout=60):
    code = ctx.wait_exit(process, timeout)
    return code, [line.split() for line in ctx.output(process).splitlines() if line.strip()]


def judge_playback(ctx, song_path, events, device, label):
    """Every channel message of the file on `device`, in order; none elsewhere."""
    plays = song_plays(events)
    check(len(plays) == 1 and plays[0].device == device,
          f"{label}: plays on ports {[p.device for p in plays]}, not one on {device}")
    return judge_play(plays[0], expected.channel_messages(song_path), events, label)


def scenario_environment(ctx):
    """ANSI code page 932, three capture ports with their names, a screenshot."""
    check(ctx.drive("acp").get("acp") == "932", "GetACP() is not 932")
    code, lines = finish(ctx, mciplay(ctx, "--list"))
    check(code == 0 and lines[0] == ["ports", "3"], f"port list: {lines}")
    names = [bytes.fromhex(line[2]) for line in lines[1:]]
    check(names == PORT_NAMES, f"port names: {names}")
    shot = ctx.shot("desktop", always=True)
    check(shot is not None, "no screenshot was taken")
    head = shot.read_bytes()[:24]
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
    width, height = struct.unpack(">II", head[16:24])
    check((width, height) == (1024, 768), f"screenshot of {width}x{height}")


def scenario_format1_tempo_map_on_port_2(ctx):
    """A format 1 song with tempo changes on three channels, routed to the third port."""
    song = midifile.demo_song(seconds=6.0, channels=(0, 3, 9), title=b"XG song",
                              sysex=midifile.XG_SYSTEM_ON)
    data = midifile.build(song, fmt=1)
    at = data.find(b"\xf0")
    # As a player's first-kilobyte scan sees it: F0, then the maker two bytes on.
    check(0 < at < 1024 and data[at + 2] == 0x43, "the XG SysEx is not where a scan finds it")
    path = ctx.write_file("format1.mid", data)
    process = mciplay(ctx, "--port", 2, windows_path(path))
    code, lines = finish(ctx, process)
    check(code == 0, f"mciplay ended with {code}: {lines}")
    events = ctx.captured()
    judge_playback(ctx, path, events, 2, "format 1 on port 2")
    words = [(e.device, e.word) for e in events if e.word != "data" and e.word != "reset"]
    check(words == [(2, "open"), (2, "close")], f"opens and closes: {words}")
    first = capture.channel_data(events)[0]
    latency = first.tick - process.launched_ms
    # The driver's ticks and this script's clock are one clock (CLOCK_MONOTONIC_RAW): the
    # first message comes after the launch, and not minutes later.
    check(0 <= latency < 30000, f"the capture times do not relate to the launch: {latency} ms")
    # A baseline for the player's start-to-first-message latency, printed only.
    print(f"latency: launch to first message {latency:.0f} ms (mciplay)")


def scenario_format0_running_status_on_port_1(ctx):
    """Format 0 with running status, note-on velocity 0 as note-off, a title and GS
    System Exclusive: MCI_SET port 1 must land on device 1 with full messages."""
    song = midifile.demo_song(seconds=4.0, channels=(1, 2), title="テスト曲".encode("cp932"),
                              sysex=midifile.GS_RESET)
    data = midifile.build(song, fmt=0, running_status=True, zero_velocity_off=True)
    path = ctx.write_file("format0.mid", data)
    prefixed = ctx.write_file("prefixed.mid", midifile.build(
        song, fmt=0, prefix=True, running_status=True, zero_velocity_off=True))
    check(prefixed.read_bytes()[128:132] == b"MThd" and
          expected.channel_messages(prefixed, skip=128) == expected.channel_messages(path),
          "the 128-byte prefix is not simply put in front of the song")
    code, lines = finish(ctx, mciplay(ctx, "--port", 1, windows_path(path)))
    check(code == 0, f"mciplay ended with {code}: {lines}")
    judge_playback(ctx, path, ctx.captured(), 1, "format 0 on port 1")


def scenario_long_message_is_one_line(ctx):
    """midiOutLongMsg of GM System On is one line, inside an open and close of its port,
    before the sequencer opens the port; bad device and port numbers fail as on Windows."""
    song = midifile.Song().note(0, 48, 0, 60)
    path = ctx.write_file("short.mid", midifile.build(song, fmt=0))
    code, lines = finish(ctx, mciplay(ctx, "--gm-on", 0, windows_path(path)))
    check(code == 0, f"mciplay ended with {code}: {lines}")
    events = ctx.captured()
    seq = [(e.device, e.word, e.data) for e in events if e.word != "reset"]
    check(seq[:3] == [(0, "open", b""), (0, "data", GM_ON), (0, "close", b"")],
          f"the long message was not one line between open and close: {seq[:4]}")
    check(sum(1 for e in events if e.data == GM_ON) == 1, "GM System On logged more than once")
    check(seq[3][1] == "open", "the sequencer did not open the port after the reset")

    code, lines = finish(ctx, mciplay(ctx, "--gm-on", 3, windows_path(path)))
    check(code == 2 and lines[-1][:3] == ["error", "midiOutOpen", "2"],
          f"device 3 should not exist: {code} {lines}")
    code, lines = finish(ctx, mciplay(ctx, "--port", 3, windows_path(path)))
    check(code == 2 and lines[-1][:3] == ["error", "MCI_SET", "338"],
          f"MCI_SET to port 3 should fail with 338: {code} {lines}")


def scenario_port_is_exclusive(ctx):
    """A port held by one program cannot be opened by another, like a real one."""
    song = midifile.Song().note(0, 960, 0, 60)  # a held note of about 5 s
    path = ctx.write_file("held.mid", midifile.build(song, fmt=0))
    holder = mciplay(ctx, "--port", 0, windows_path(path))
    ctx.wait_capture(lambda ev: any(e.word == "data" and e.device == 0 for e in ev),
                     what="the held note")
    code, lines = finish(ctx, mciplay(ctx, "--gm-on", 0, windows_path(path)))
    check(code == 2 and lines[-1][:3] == ["error", "midiOutOpen", "4"],
          f"a second open of port 0 should fail with 4 (allocated): {code} {lines}")
    code, lines = finish(ctx, mciplay(ctx, "--gm-on", 1, windows_path(path), "--port", 1))
    check(code == 0, f"port 1 should still be free: {code} {lines}")
    code, _ = finish(ctx, holder)
    check(code == 0, "the holder did not end normally")


def scenario_message_boxes(ctx):
    """Caption, text bytes, icon and answer of boxes like the player's."""
    caption = "ＲＯＮＤＥＬＡＹ（レジストリの読み込み）".encode("cp932")
    text = "ＭＩＤＩファイルが見つかりません\r\nC:\\曲\\表.mid".encode("cp932")
    cases = [  # flags, icon, button to press, expected exit code
        (0x10, "error", 1, 1),
        (0x20, "question", 1, 1),
        (0x40, "information", 1, 1),
        (0x30, "warning", 1, 1),
        (0x00, "none", 1, 1),
        (0x24, "question", 7, 7),  # MB_YESNO: No
    ]
    for flags, icon, button, code in cases:
        box_process = fixture(ctx, "box", hex(flags), text_arg(caption), text_arg(text))
        box = ctx.drive.message_box(pid=None)
        check(box["caption"] == caption, f"caption {box['caption']!r}")
        # Wine's box keeps the text as given; line breaks included.
        check(box["text"] == text, f"text {box['text']!r}")
        check(box["icon"] == icon, f"flags {flags:#x}: icon {box['icon']}, expected {icon}")
        ctx.drive("answer-box", button)
        got = ctx.wait_exit(box_process, 20)
        check(got == code, f"flags {flags:#x}: answer {got}, expected {code}")
    ctx.drive("no-box")

    # A program started through the driver program: its exit code comes back.
    mciplay_path = windows_path(ctx.session.tool("mciplay.exe"))
    check(ctx.run(f'"{mciplay_path}" --bogus') == 1, "a bad argument should end mciplay with 1")
    command = f'"{windows_path(ctx.session.tool("fixture.exe"))}" box 0x24 RUN x:8341'
    runner = ctx.start(ctx.session.tool("rondelay-drive.exe"), "run", text_arg(command))
    ctx.drive("answer-box", 6)
    code, lines = finish(ctx, runner, 30)
    check(code == 0 and ["exit", "6"] in lines, f"run did not report exit 6: {code} {lines}")


def scenario_open_file_dialog(ctx):
    """The open-file dialog: title and types read, a path typed and confirmed, a
    missing file refused with a box, then cancelled."""
    song = ctx.write_file("曲フォルダ/選曲.mid",
                          midifile.build(midifile.Song().note(0, 48, 0, 60), fmt=0))
    title = "ＭＩＤＩファイルを開く".encode("cp932")
    filters = "MIDI (*.mid)|*.mid|すべて|*.*"
    dialog = fixture(ctx, "open-file", text_arg(title), text_arg(filters))
    res = ctx.drive("open-file", text_arg(windows_path(song)))
    check(res.text("title") == title, f"title {res.text('title')!r}")
    types = [bytes.fromhex(v.split()[1]) for v in res.all("type")]
    check(types == [b"MIDI (*.mid)", "すべて".encode("cp932")], f"types {types}")
    check(res.get("type-selected") == "0", "the first type is not selected")
    code, lines = finish(ctx, dialog)
    check(code == 0 and lines == [["path", windows_path(song).encode("cp932").hex()]],
          f"the dialog returned {code} {lines}")

    dialog = fixture(ctx, "open-file", text_arg(title), text_arg(filters))
    ctx.drive("open-file", text_arg(windows_path(ctx.dir / "nothing.mid")))
    box = ctx.drive.message_box()
    check("ファイルが見つかりません".encode("cp932") in box["text"],
          f"the missing file's box says {box['text']!r}")
    ctx.drive("answer-box", 1)
    ctx.drive("cancel-file")
    code, lines = finish(ctx, dialog)
    check(code == 1 and lines[0][0] == "cancelled", f"cancel gave {code} {lines}")


def scenario_dialog_controls(ctx):
    """A dialog's controls dumped (texts, checks, enabled states, combo lines) and
    operated (select, click, set text)."""
    dialog = fixture(ctx, "dialog")
    res = ctx.drive("dialog")
    check(res.text("title") == "テスト".encode("cp932"), f"title {res.text('title')!r}")
    controls = {int(v.split()[0]): v.split() for v in res.all("control")}
    check(controls[1001][1:6] == ["Button", "enabled", "1", "visible", "1"] and
          controls[1001][6:8] == ["check", "1"], f"checkbox {controls[1001]}")
    check(bytes.fromhex(controls[1001][8]) == "チェック".encode("cp932"), "checkbox text")
    check(controls[2][2:4] == ["enabled", "0"], f"Cancel should be disabled: {controls[2]}")
    items = [bytes.fromhex(v.split()[2]) for v in res.all("item") if v.split()[0] == "1002"]
    check(items == ["標準".encode("cp932"), b"RondCap A"], f"combo lines {items}")
    check("1002-selected 0" in res.all("item"), "combo selection")
    check(bytes.fromhex(controls[1003][6]) == b"abc", f"edit {controls[1003]}")

    ctx.drive("select", 1002, 1, "+", "click", 1001, "+", "set-text", 1003, text_arg("あ"))
    res = ctx.drive("dialog")
    controls = {int(v.split()[0]): v.split() for v in res.all("control")}
    check(controls[1001][6:8] == ["check", "0"], f"the click did not uncheck: {controls[1001]}")
    ctx.drive("click", 1)
    code, lines = finish(ctx, dialog)
    check(lines == [["selchange", "1"], ["check", "0"], ["combo", "1"],
                    ["edit", "あ".encode("cp932").hex()], ["end", "1"]],
          f"the dialog saw {lines}")


def scenario_window_commands(ctx):
    """A window of the player's class: found, caption read, commands, system commands
    and tray messages delivered in order, priority class read, closed."""
    window = fixture(ctx, "window", "RONDELAY")
    res = ctx.drive("wait-window", "+", "caption", "+", "priority")
    check(res.text("caption") == b"RONDELAY", f"caption {res.text('caption')!r}")
    check(res.get("priority").split()[0] == "normal", res.get("priority"))
    ctx.drive("command", 112, "+", "syscommand", 114, "+", "tray", 515, "+", "tray", 516,
              "+", "command", 200, "+", "wait-caption", text_arg("再生中"))
    # A sent message is handled before the call returns, with its result.
    check(ctx.drive("command", 201, "send").get("sent") == "0", "the sent command's result")
    check(ctx.drive("priority").get("priority").split()[0] == "high", "priority not raised")
    ctx.drive("command", 118, "+", "wait-gone", "--timeout", 10000)
    code, lines = finish(ctx, window)
    msgs = [line[1:] for line in lines if line[0] == "msg"]
    check(msgs == [["273", "112", "0"], ["274", "114", "0"], ["1027", "1", "515"],
                   ["1027", "1", "516"], ["273", "200", "0"], ["273", "201", "0"],
                   ["273", "118", "0"]],
          f"messages {msgs}")
    check(code == 0 and lines[-1] == ["closed"], f"the window ended with {code}")
    res = ctx.drive("wait-window", "--timeout", 200, check=False)
    check(res.code == 3, "wait-window should time out with code 3 when no window exists")


def scenario_registry_values(ctx):
    """Values written by the scenario set-up read back exactly, also by Wine's reg."""
    contdir = "C:\\ＭＩＤＩ\\曲\\".encode("cp932")
    ctx.reset_registry({"TRAY": 1, "GS": 3, "CONTDIR": contdir})
    values = ctx.player_values()
    check(values == {"TRAY": 1, "GS": 3, "CONTDIR": contdir + b"\0"}, f"values {values}")
    check(ctx.drive.reg_get("DIST") is None, "an absent value should read as missing")
    query = ctx.session.wine("reg", "query", r"HKCU\Software\TALVIK\RONDELAY", "/v", "GS")
    check(b"0x3" in query.stdout, f"wine reg query: {query.stdout!r}")
    ctx.drive("reg-delete-value", "GS")
    check(ctx.drive.reg_get("GS") is None, "GS was not deleted")
    ctx.reset_registry()
    check(ctx.player_values() is None, "the key survived the reset")
    check(ctx.drive("reg-key", text_arg("Software\\TALVIK")).get("key") == "missing",
          "the vendor key survived the reset")
    log = ctx.drive.reg_get("CaptureLog", key=r"Software\RondelayTest")
    check(log == windows_path(ctx.capture_log).encode() + b"\0", f"capture log value {log!r}")


def scenario_tray_tips(ctx):
    """A tray icon's tip read from the shell, its change waited for, its removal seen."""
    check(ctx.drive("tray-tips").get("tips") == "0", "the tray is not empty at the start")
    window = fixture(ctx, "window", "RONDELAY", "RONDELAY")
    ctx.drive("wait-window", "+", "wait-tip", "RONDELAY")
    res = ctx.drive("tray-tips")
    check(res.all("tip") == [b"RONDELAY".hex()], f"tips {res.all('tip')}")
    playing = "再生中 - 曲.mid".encode("cp932")
    ctx.drive("command", 201, "+", "wait-tip", text_arg(playing))
    ctx.shot("tray")
    ctx.drive("command", 118, "+", "wait-gone")
    finish(ctx, window)
    deadline = time.monotonic() + 10
    while ctx.drive("tray-tips").get("tips") != "0":
        check(time.monotonic() < deadline, "the removed icon's tip is still listed")


def scenario_tray_icon_pictures(ctx):
    """Each of the player's five small status icons is told apart in the tray, and a
    tray icon can be clicked where it is."""
    exe = find_player(ctx.session.win32_dir)
    if exe is None:
        raise Skip("RONDELAY.EXE is not built yet: its icons are the reference")
    window = fixture(ctx, "window", "RONDELAY", "A", windows_path(exe))
    ctx.drive("wait-window", "+", "wait-tip", "A")
    for icon in (101, 103, 104, 106, 108):
        ctx.drive("command", 1000 + icon, "+", "wait-tip", "icon", "--icon", icon,
                  "--exe", text_arg(windows_path(exe)))
        shown = ctx.drive.tray_icons(exe)
        check([i["icon"] for i in shown] == [icon], f"icon {icon} was read as {shown}")
    ctx.click_tray_icon(b"icon", button=3)
    ctx.drive("command", 118, "+", "wait-gone")
    code, lines = finish(ctx, window)
    msgs = [line[1:] for line in lines if line[0] == "msg" and line[1] == "1027"]
    # A real right click: the shell forwards the press and the release.
    check(["1027", "1", "516"] in msgs and ["1027", "1", "517"] in msgs,
          f"tray messages of the click: {msgs}")


def scenario_capture_log_read_while_a_line_is_written(ctx):
    """The capture log read while the driver writes: a last line without its line feed
    is left for the next reading, never taken for a shorter message."""
    log = ctx.write_file("partial.log", b"# rondcap load-tick 100 pid 7\n5 0 open\n"
                                        b"6 0 90 3c 40\n7 0 80 3c")
    events = capture.read_log(log)
    check([(e.word, e.data) for e in events] == [("open", b""), ("data", b"\x90\x3c\x40")],
          f"read {events}")
    log.write_bytes(log.read_bytes() + b" 00\n8 0 ")
    events = capture.read_log(log)
    check([e.data for e in events][-1] == b"\x80\x3c\x00" and len(events) == 3,
          f"read {events}")
