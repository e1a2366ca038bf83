"""RONDELAY.EXE on a Windows of another system locale: English (ANSI code page 1252) and
Chinese (936), each a session of its own whose every process runs in that locale, with
the Japanese fonts installed. Every text read back wide is the program's Japanese: the
caption and the tray tip while a song with a Japanese title plays from a file whose
name is in the system's page, every control of the Options and About dialogs, and a box
that names such a file. The menus cannot be read from another process; the host tests
read them, and a screenshot of the tray menu is kept with RONDELAY_WINE_SHOTS=1."""

import time

from harness import midifile, player
from harness.drive import wide_arg
from harness.scenario import check

import scenarios_shell as shell

TITLE = "夜明けの歌"
# A folder and file names that the system's page can write and CP932 cannot (but for
# the Chinese one's folder, which both can).
NAMES = {
    "en_US.UTF-8": ("Musique", "Déjà vu.mid", "Été.mid"),
    "zh_CN.UTF-8": ("音乐", "歌.mid", "乐曲.mid"),
}


def wide(res, key):
    """A field printed as the hex of its UTF-8 bytes, as text."""
    return bytes.fromhex(res.get(key, "").strip()).decode("utf-8")


def expect(actual, wanted, what):
    check(actual == wanted, f"{what}: {actual!r}, wanted {wanted!r}")


def controls_as_read(res):
    """[(id, text)] of a dialog's controls as read wide, in their order."""
    out = []
    for value in res.all("control-wide"):
        fields = value.split()
        out.append((int(fields[0]), bytes.fromhex(fields[1]).decode("utf-8")
                    if len(fields) > 1 else ""))
    return out


def list_lines(res, control):
    return [bytes.fromhex(v.split()[2]).decode("utf-8") if len(v.split()) > 2 else ""
            for v in res.all("wide-item") if int(v.split()[0]) == control]


def play_titled_song(ctx, tray, folder, name):
    """Starts the player with a song of a Japanese title in folder\\name, as a double
    click would; returns the player and the title it should show."""
    song = midifile.demo_song(20.0, title=TITLE.encode("cp932"), sysex=None)
    path = ctx.session.prefix / "drive_c" / folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(midifile.build(song, fmt=1))
    ctx.reset_registry({"TRAY": tray})
    running = ctx.start_player(f"C:\\{folder}\\{name}")
    return running, f"{TITLE} - {name}"


def check_texts(ctx):
    """The caption, the tip, both dialogs and a box of the program in ctx's locale."""
    acp = ctx.drive("acp").get("acp")
    expected_acp = {"en_US.UTF-8": "1252", "zh_CN.UTF-8": "936"}[ctx.session.lang]
    expect(acp, expected_acp, "the session's ANSI code page")
    folder, song_name, text_name = NAMES[ctx.session.lang]

    # The caption of the minimized window while the song plays: the song's own name in
    # Japanese, the file's in the system's page.
    running, title = play_titled_song(ctx, 0, folder, song_name)
    res = ctx.drive("wait-window", "--timeout", 30000, "+",
                    "wait-caption", wide_arg(title), "--timeout", 30000)
    expect(wide(res, "caption-wide"), title, "the caption")
    ctx.drive("command", player.IDM_STOP)
    ctx.wait_exit(running, 30)

    # The same as the tray icon's tip.
    running, title = play_titled_song(ctx, 1, folder, song_name)
    res = ctx.drive("wait-tip", wide_arg(title), "--timeout", 30000)
    expect(wide(res, "tip-wide"), title, "the tip")
    ctx.drive("command", player.IDM_STOP)
    ctx.wait_exit(running, 30)

    # Both dialogs, every control as the template has it.
    ctx.reset_registry({"TRAY": 1, "DIST": 1})
    running = ctx.start_player()
    ctx.drive("wait-tip", wide_arg("RONDELAY"), "--timeout", 30000)
    ctx.drive("command", player.IDM_OPTIONS)
    res = ctx.drive("dialog", "--timeout", 20000)
    ctx.shot("options")
    expect(wide(res, "title-wide"), "ＲＯＮＤＥＬＡＹのオプション", "the Options dialog's title")
    read = controls_as_read(res)
    wanted = [(cid, text or "標準") for cid, _, text, _ in shell.OPTIONS_CONTROLS]
    expect(read, wanted, "the Options dialog's controls")
    # The capture driver's port names; the third one has characters beyond the page.
    for control in (1007, 1008, 1009):
        lines = list_lines(res, control)
        expect(lines[:3], ["標準", "RondCap A", "RondCap B"], f"the lines of list {control}")
    ctx.drive("click", player.IDCANCEL)
    shell.wait_dialog_gone(ctx)
    ctx.drive("command", player.IDM_ABOUT)
    res = ctx.drive("dialog", "--timeout", 20000)
    ctx.shot("about")
    expect(wide(res, "title-wide"), "RONDELAYについて", "the About box's title")
    read = [text for _, text in controls_as_read(res)]
    expect([read[0], read[2]], ["&OK", player.ABOUT_NAME], "the About box's texts")
    ctx.drive("click", player.IDOK)
    shell.wait_dialog_gone(ctx)
    # The tray menu, by a real right click; its items can only be seen.
    shell.real_tray_menu(ctx)
    time.sleep(0.3)
    ctx.shot("tray-menu")
    shell.click(ctx, 400, 200)  # outside the menu: it closes, nothing is chosen
    ctx.drive("wait-popup-gone")
    player.close_player(ctx, running)

    # A box that names a file: the program's Japanese, the name in the system's page.
    path = ctx.session.prefix / "drive_c" / folder / text_name
    path.write_bytes(b"not a song\r\n")
    ctx.reset_registry({"TRAY": 1})
    running = ctx.start_player(f"C:\\{folder}\\{text_name}")
    box = ctx.drive.message_box(timeout_ms=30000, any_process=True)
    ctx.shot("box")
    expect(box["wide_text"], f"ＭＩＤＩファイルではありません\nC:\\{folder}\\{text_name}",
           "the box's text")
    res = ctx.drive("answer-box", "--any")
    expect(wide(res, "caption-wide"), "ＲＯＮＤＥＬＡＹ", "the box's caption")
    res = ctx.drive("answer-box", "--any", "--timeout", 30000)
    expect(wide(res, "wide-text"), "ＭＩＤＩファイルが見つかりません", "the second box")
    ctx.wait_exit(running, 30)


def scenario_english_system(ctx):
    """An English Windows (1252): every text read back wide is the program's Japanese,
    and a name with é beside it reads as such."""
    check_texts(ctx.in_locale("en_US.UTF-8"))


def scenario_chinese_system(ctx):
    """A Chinese Windows (936): the same, with a folder and names in GBK."""
    check_texts(ctx.in_locale("zh_CN.UTF-8"))
