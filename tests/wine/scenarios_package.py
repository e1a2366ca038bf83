"""The release package as a user receives it: the zip unpacked into a folder of its own
(a path with a space and Japanese characters), RONDELAY.EXE run from there with a song
and with an archive, and nothing written outside the program's registry key and the
temporary folder."""

import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

from harness import midifile, player
from harness.scenario import Skip, check
from harness.session import windows_path

import scenarios_playback as playback
import scenarios_sequences as sequences

ROOT = Path(__file__).resolve().parents[2]
PLAYER_KEY = "HKEY_CURRENT_USER\\Software\\TALVIK"
# Wine's display driver stamps the display adapter's records with the time whenever a
# program brings up the display: Wine's own writing, whichever program runs.
WINE_DISPLAY_STAMP = ("\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\",
                      "\\Control\\Video\\")
# Where a user might unpack it: a space and Japanese characters on the way.
UNPACK_FOLDER = ("MIDI ツール", f"RONDELAY {player.VERSION} 版")


def make_zip(ctx):
    """The package of the win32 build's binaries, made as tools/package.sh makes it (the
    same commit's clean build gives the same binaries)."""
    binaries = ctx.player_path().parent
    if not (binaries / "UNLHA32.DLL").exists():
        raise Skip("UNLHA32.DLL is not built yet")
    out = ctx.dir / "dist"
    subprocess.run([sys.executable, "-B", str(ROOT / "tools" / "make_package.py"),
                    str(binaries), str(out)], check=True, capture_output=True)
    zips = list(out.glob("rondelay-*-win32.zip"))
    check(len(zips) == 1, f"the package tool wrote {zips}")
    return zips[0]


def prefix_files(ctx, skip):
    """{path: (size, mtime)} of every file and folder in the prefix, leaving out the
    registry's own files (compared through the registry) and the folders in skip."""
    tree = {}
    prefix = ctx.session.prefix
    for folder, dirs, files in os.walk(prefix):
        here = Path(folder)
        dirs[:] = [d for d in dirs if here / d not in skip and not (here / d).is_symlink()]
        for name in dirs + files:
            path = here / name
            if path.parent == prefix and name.endswith(".reg"):
                continue
            info = path.lstat()
            tree[str(path.relative_to(prefix))] = (info.st_size, info.st_mtime_ns)
    return tree


def registry(ctx, root):
    """The lines of the registry under root, as reg.exe exports them, without the keys of
    the player's vendor (where the player may write)."""
    out = ctx.dir / "registry.reg"
    ctx.session.wine("reg", "export", root, windows_path(out), "/y", timeout=120)
    lines, key = [], ""
    for line in out.read_bytes().decode("utf-16").splitlines():
        if line.startswith("["):
            key = line
        if key[1:].upper().startswith(PLAYER_KEY.upper()):
            continue
        if line.startswith('"DriverDateData"=') and any(k in key for k in WINE_DISPLAY_STAMP):
            continue
        lines.append(line if line is key else f"{key} {line}")
    return lines


def snapshot(ctx, skip):
    return {"files": prefix_files(ctx, skip),
            "HKCU": registry(ctx, "HKEY_CURRENT_USER"),
            "HKLM": registry(ctx, "HKEY_LOCAL_MACHINE")}


def compare(before, after):
    changed = []
    for path in sorted(set(before["files"]) | set(after["files"])):
        if before["files"].get(path) != after["files"].get(path):
            changed.append(path)
    for root in ("HKCU", "HKLM"):
        gone = set(before[root]) - set(after[root])
        new = set(after[root]) - set(before[root])
        changed += [f"{root} - {line}" for line in sorted(gone)]
        changed += [f"{root} + {line}" for line in sorted(new)]
    return changed


def scenario_unpacked_zip_plays_and_writes_nothing_else(ctx):
    """The zip unpacked under C:\\MIDI ツール\\RONDELAY <version> 版: RONDELAY.EXE from there
    plays a song named on its command line and ends after it; an archive named on its
    command line plays its entry, so UNLHA32.DLL was found beside the program (no other
    copy is in the prefix); the sums of SHA256SUMS.TXT hold. Before and after, the
    prefix's files (the unpacked ones too) and the registry (HKCU and HKLM) are the
    same, but for HKCU\\Software\\TALVIK and the temporary folder."""
    package = make_zip(ctx)
    folder = ctx.session.prefix.joinpath("drive_c", *UNPACK_FOLDER)
    song = playback.write_song(ctx, "曲 one.mid", seconds=2.0, title=b"Packaged")
    entry = midifile.build(midifile.demo_song(1.5, title=b"Entry"), fmt=0)
    archive = sequences.make_archive(ctx, ctx.dir / "songs.lzh", [("ENTRY.MID", entry)])
    temp = player.temp_folder(ctx)
    shutil.rmtree(folder.parent, ignore_errors=True)
    with zipfile.ZipFile(package) as z:
        names = z.namelist()
        z.extractall(folder)
    check(names == ["RONDELAY.EXE", "UNLHA32.DLL", "RONDELAY.TXT", "LICENSE.TXT",
                    "SHA256SUMS.TXT"], f"the zip holds {names}")
    sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS.TXT"], cwd=folder,
                          capture_output=True, text=True)
    check(sums.returncode == 0, f"the sums do not hold: {sums.stdout}{sums.stderr}")
    copies = [p for p in ctx.session.prefix.rglob("*") if p.name.upper() == "UNLHA32.DLL"]
    check(copies == [folder / "UNLHA32.DLL"], f"UNLHA32.DLL in the prefix: {copies}")
    # A program that lists the MIDI ports runs first, so that what Wine itself writes
    # at a program's start and at the first use of its audio devices (the device
    # records under HKLM\...\MMDevices) is there by then.
    lister = ctx.start(ctx.session.tool("mciplay.exe"), "--list")
    check(ctx.wait_exit(lister, 60) == 0, "mciplay --list failed")
    before = snapshot(ctx, {temp})

    exe = folder / "RONDELAY.EXE"
    running = ctx.start(exe, windows_path(song))
    plays = playback.wait_song_plays(ctx, 1, closed=True)
    playback.wait_ended(ctx, running, "after the song")
    playback.judge_file(plays[0], song, "the song from the unpacked folder")

    running = ctx.start(exe, windows_path(archive))
    plays = playback.wait_song_plays(ctx, 2, closed=True)
    playback.judge_file(plays[1], ctx.dir / "songs_files" / "ENTRY.MID", "the archive's entry")
    sequences.wait_idle(ctx)
    player.close_player(ctx, running)
    check(len(playback.song_plays(ctx.captured())) == 2, "more than two songs played")
    values = ctx.player_values()
    check(values is not None and values.get("LZH") == 1, f"the player's key holds {values}")

    changed = compare(before, snapshot(ctx, {temp}))
    check(not changed, "written outside the player's key and the temporary folder:\n" +
          "\n".join(changed[:40]))
    # The next scenario of this session finds no second copy of the library.
    shutil.rmtree(folder.parent)
