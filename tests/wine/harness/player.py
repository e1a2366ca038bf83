"""The player's vocabulary for the scenarios and tools/play.py: its menu commands, icons
and texts as the program has them (CP932 bytes), and the start and close of the player."""

import re
from pathlib import Path

from .drive import text_arg
from .scenario import check

# Menu commands, the same in the tray menu and the system menu.
IDM_ABOUT = 100
IDM_RESUME = 110
IDM_START = 112
IDM_NEXT = 114
IDM_STOP = 116
IDM_CLOSE = 118
IDM_OPTIONS = 120

# Status icons, by resource id: what the tray shows.
IDI_PLAY = 101
IDI_IDLE = 103
IDI_BUSY = 104
IDI_PLAY_XG = 106
IDI_PLAY_OTHER = 108
ICON_CLASSES = {IDI_PLAY: "GS", IDI_PLAY_XG: "XG", IDI_PLAY_OTHER: "other"}

# The options dialog's Delete button.
IDC_DELETE = 1000

# Answers of the player's boxes.
IDOK = 1
IDCANCEL = 2

# The project's version, and the About box's first line, which names it.
_PROJECT = (Path(__file__).resolve().parents[3] / "CMakeLists.txt").read_text("utf-8")
VERSION = re.search(r"project\(RONDELAY VERSION ([0-9.]+)", _PROJECT).group(1)
ABOUT_NAME = f"RONDELAY V{VERSION}"

MUTEX = "RONDELAY.MUTEX1"
TEMP_NAME = "RONDELAY_TEMP_FILE.MID"


def sjis(text):
    return text.encode("cp932")


# The caption and tip of the player with no song, and in its resume mode.
IDLE_CAPTION = b"RONDELAY"
CAPTION_RESUME = b"RONDELAY CONTINUE"
# The caption of its boxes.
CAPTION_PROGRAM = sjis("ＲＯＮＤＥＬＡＹ")
TITLE_SELECT = sjis("ＭＩＤＩファイル選択")
TITLE_FOLDER = sjis("ＭＩＤＩファイル選択（ディレクトリモード）")
TITLE_ARCHIVE = sjis("ＭＩＤＩファイル選択（ＬＺＨファイル）")
NOT_MIDI = sjis("ＭＩＤＩファイルではありません")
NOT_FOUND = sjis("ＭＩＤＩファイルが見つかりません")
# A second start whose file the running player did not take.
CAPTION_HANDOFF = b"RONDELAY(SendMessage)"
NO_ANSWER = sjis("実行中のＲＯＮＤＥＬＡＹが応答しません")
TYPES_WITHOUT_ARCHIVES = [sjis("MIDI ﾌｱｲﾙ *.mid"), sjis("すべてのファイル *.*")]
TYPES_WITH_ARCHIVES = [sjis("MIDI ﾌｱｲﾙ *.mid"), sjis("LZH ﾌｱｲﾙ *.lzh"),
                       sjis("すべてのファイル *.*")]


def start_idle_player(ctx, *args, with_archive_library=False, caption=None):
    """RONDELAY.EXE started with the arguments, once its window is up and minimized (and
    shows the caption, if one is given)."""
    player = ctx.start_player(*args, with_archive_library=with_archive_library)
    steps = ["wait-window", "--timeout", 30000, "+", "wait-state", 1, 1]
    if caption is not None:
        steps += ["+", "wait-caption", text_arg(caption)]
    ctx.drive(*steps)
    return player


def close_player(ctx, player):
    ctx.drive("command", IDM_CLOSE, "+", "wait-gone", "--timeout", 20000)
    code = ctx.wait_exit(player, 30)
    check(code == 0, f"the player ended with {code}")


def temp_folder(ctx):
    """The user's temp folder as GetTempPathA gives it in the session, as a Linux path."""
    folder = ctx.drive("temp-path").text("temp-path").decode("cp932").rstrip("\\")
    drive, _, rest = folder.partition(":")
    root = Path("/") if drive.upper() == "Z" else ctx.session.prefix / f"drive_{drive.lower()}"
    return root.joinpath(*[part for part in rest.split("\\") if part])


def temp_file(ctx):
    """The player's temporary file (there or not), as a Linux path."""
    return temp_folder(ctx) / TEMP_NAME
