"""The pictures of the README, taken from the real program: the tray icon's tip while a
song plays, the tray menu, the Options dialog and the About box. tools/screenshots.sh
runs this scenario with RONDELAY_SCREENSHOTS_DIR set to docs/; the test run writes them
into the scenario's folder and checks that all four are there."""

import os
import shutil
import struct
import subprocess
import time
from pathlib import Path

from harness import midifile, player
from harness.drive import text_arg
from harness.scenario import check

import scenarios_shell as shell

PICTURES = ("tray-tip.png", "tray-menu.png", "options.png", "about.png")
TITLE = "練習曲 第1番".encode("cp932")
# A song folder inside the prefix, so that the pictures show a plain path.
SONG_FOLDER = ("MIDI",)


def grab(ctx, out, box, margin=0):
    """The screen's part inside box (left, top, right, bottom), and margin pixels around."""
    left, top, right, bottom = box
    left, top = max(0, left - margin), max(0, top - margin)
    right, bottom = min(1024, right + margin), min(768, bottom + margin)
    whole = ctx.dir / "screen.png"
    subprocess.run(["import", "-display", f":{ctx.session.display}", "-window", "root",
                    str(whole)], check=True, timeout=60)
    # -strip: no time or tool name in the file, so an unchanged picture is unchanged bytes.
    subprocess.run(["convert", str(whole), "-crop",
                    f"{right - left}x{bottom - top}+{left}+{top}", "+repage", "-strip",
                    str(out)], check=True, timeout=60)


def png_size(path):
    data = path.read_bytes()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path.name} is not a PNG")
    return struct.unpack(">II", data[16:24])


def colours(path):
    return int(subprocess.run(["identify", "-format", "%k", str(path)], check=True,
                              capture_output=True, text=True, timeout=60).stdout)


def dialog_box(ctx):
    return tuple(int(v) for v in ctx.drive("dialog-frame").get("frame").split())


def scenario_pictures(ctx):
    """Four pictures of plausible size: the tip of a playing song with its title, the tray
    menu while it plays, the Options dialog and the About box."""
    out = Path(os.environ.get("RONDELAY_SCREENSHOTS_DIR") or ctx.dir / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    folder = ctx.session.prefix.joinpath("drive_c", *SONG_FOLDER)
    folder.mkdir(parents=True, exist_ok=True)
    song = midifile.demo_song(60.0, title=TITLE, sysex=None)
    (folder / "ETUDE01.MID").write_bytes(midifile.build(song, fmt=1))
    # Resume plays the folder as a sequence that stays after Stop, in the tray, with
    # routing on (so the Options dialog shows its port lists enabled).
    ctx.reset_registry({"TRAY": 1, "DIRPLAY": 1, "DIST": 1, "GS": 1, "XG": 2, "LZH": 0,
                        "CONTLINE": 1,
                        "CONTDIR": "C:\\" + "\\".join(SONG_FOLDER) + "\\"})
    running = ctx.start_player("/c", with_archive_library=True)
    tip = TITLE + b" - ETUDE01.MID"
    ctx.drive("wait-tip", text_arg(tip), "--timeout", 30000)

    # The tip shows while the pointer rests on the icon; it opens above the taskbar.
    icon = [i for i in ctx.drive.tray_icons() if i["tip"] == tip][0]["rect"]
    left, top, right, bottom = icon
    region = (right - 300, top - 40, 1024, 768)
    shell.click(ctx, 700, 300)  # the pointer away first: no tip yet
    grab(ctx, ctx.dir / "no-tip.png", region, margin=8)
    ctx.xdotool("mousemove", (left + right) // 2 + 1, (top + bottom) // 2)
    ctx.xdotool("mousemove", "--sync", (left + right) // 2, (top + bottom) // 2)
    time.sleep(1.5)
    grab(ctx, out / "tray-tip.png", region, margin=8)
    changed = subprocess.run(["compare", "-metric", "AE", str(ctx.dir / "no-tip.png"),
                              str(out / "tray-tip.png"), "null:"], capture_output=True,
                             text=True, timeout=60).stderr
    # The tip's box with a line of text covers thousands of pixels.
    check(float(changed.split()[0]) > 1000, f"no tip was shown ({changed} pixels changed)")

    shell.click(ctx, (left + right) // 2, (top + bottom) // 2, 3)
    menu = tuple(int(v) for v in ctx.drive("wait-popup").get("popup-rect").split())
    time.sleep(0.3)
    grab(ctx, out / "tray-menu.png", (menu[0], menu[1], max(menu[2], right), 768), margin=8)
    shell.click(ctx, 400, 200)  # outside the menu: it closes, nothing is chosen
    ctx.drive("wait-popup-gone")

    ctx.drive("command", player.IDM_STOP)
    ctx.drive("wait-tip", text_arg(player.IDLE_CAPTION), "--timeout", 30000)
    ctx.drive("command", player.IDM_OPTIONS, "+", "dialog", "--timeout", 20000)
    time.sleep(0.3)
    grab(ctx, out / "options.png", dialog_box(ctx))
    ctx.drive("click", player.IDCANCEL)
    shell.wait_dialog_gone(ctx)

    ctx.drive("command", player.IDM_ABOUT, "+", "dialog", "--timeout", 20000)
    time.sleep(0.3)
    grab(ctx, out / "about.png", dialog_box(ctx))
    ctx.drive("click", player.IDOK)
    shell.wait_dialog_gone(ctx)
    player.close_player(ctx, running)
    shutil.rmtree(folder)

    # The pictures of the README as the program draws them now, for whoever reads this
    # run: a change of them is for tools/screenshots.sh to bring to the README.
    docs = Path(__file__).resolve().parents[2] / "docs"
    if out.resolve() != docs:
        for name in PICTURES:
            changed = subprocess.run(["compare", "-metric", "AE", str(out / name),
                                      str(docs / name), "null:"], capture_output=True,
                                     text=True, timeout=60).stderr.strip()
            print(f"{name}: {changed} pixels differ from docs/{name}")
    for name in PICTURES:
        width, height = png_size(out / name)
        count = colours(out / name)
        print(f"{name}: {width} x {height} px, {count} colours, "
              f"{(out / name).stat().st_size} bytes")
        check(60 <= width <= 600 and 40 <= height <= 500,
              f"{name} is {width} x {height} px: not a crop of what it should show")
        # Text, frame and background at the least: a blank or one-colour crop is wrong.
        check(count >= 4, f"{name} has {count} colours: nothing is drawn in it")
