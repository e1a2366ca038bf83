"""The Wine session of a test run: Xvfb, a 32-bit prefix with one virtual desktop and
the capture driver, and a wineserver kept alive; set up once, used by every scenario,
ended by process id."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

JAPANESE_FONT = Path("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")
MARLETT_FONT = Path("/usr/share/wine/fonts/marlett.ttf")
DRIVER_NAME = "rondcap"
DRIVER_FILE = "wine" + DRIVER_NAME + ".drv"
TEST_KEY = r"Software\RondelayTest"
SCREEN = "1024x768x24"
DESKTOP = "1024x768"

# The registry that every scenario relies on: all processes on one desktop with the
# shell (so FindWindowA sees across them and the tray exists), and our MIDI driver.
SETUP_REG = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Audio"="{driver}"

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="{desktop}"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops\Default]
"EnableShell"=dword:00000001

"""

# A Windows of another locale with the Japanese fonts installed has MS Gothic and MS UI
# Gothic, which its own fonts link to for Japanese characters: IPAGothic stands in for
# them. (The Japanese session finds IPAGothic for its Japanese fonts by itself.) In
# UTF-16, the form of regedit's files that holds any name.
JAPANESE_FONTS_REG = """Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"MS Gothic"="IPAGothic"
"MS UI Gothic"="IPAGothic"
"ＭＳ ゴシック"="IPAGothic"

"""


class SessionError(Exception):
    pass


def run_captured(command, env, timeout):
    """Runs a command and returns (exit code, stdout, stderr). Output goes through files,
    not pipes: Wine's helper processes (explorer, services) inherit the first caller's
    output handles and would keep a pipe open long after the command ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, env=env, timeout=timeout, stdout=out, stderr=err,
                              stdin=subprocess.DEVNULL).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read()


def windows_path(path):
    """A Linux path as the prefix's Z: drive shows it."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def monotonic_raw_ms():
    """The clock that Wine's GetTickCount follows."""
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW) * 1000.0


def _alive(pid, name_part):
    """True if pid runs and is still the program we started (pids get reused)."""
    try:
        cmdline = Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return False
    return name_part.encode() in cmdline


def end_process(pid, name_part, grace=5.0):
    """Ends one process that we started, by its id: TERM, then KILL after a grace time."""
    if not pid or not _alive(pid, name_part):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                return
        except ChildProcessError:
            pass  # not our child: poll /proc instead
        if not _alive(pid, name_part):
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# Files of a prefix that Wine only ever reads: the clones of a template share them by
# hard links (some 530 MB of a fresh prefix), and copy everything else (the registry,
# ini files), which Wine rewrites.
SHARED_SUFFIXES = {".dll", ".exe", ".drv", ".sys", ".ocx", ".vxd", ".nls", ".acm", ".cpl",
                   ".tlb", ".ttf", ".fon", ".manifest"}


def _replace_file(source, target):
    """Copies a file over another without writing into the old one, which may be a hard
    link shared with other prefixes."""
    Path(target).unlink(missing_ok=True)
    shutil.copy(source, target)


def clone_prefix(template, target):
    """A prefix of its own from a template, in well under a second."""
    template, target = Path(template), Path(target)
    for folder, dirs, files in os.walk(template):
        here = Path(folder)
        there = target / here.relative_to(template)
        there.mkdir(parents=True, exist_ok=True)
        for name in dirs + files:
            source = here / name
            if source.is_symlink():
                os.symlink(os.readlink(source), there / name)
                if name in dirs:
                    dirs.remove(name)
            elif name in files:
                if source.suffix.lower() in SHARED_SUFFIXES:
                    os.link(source, there / name)
                else:
                    shutil.copy2(source, there / name)


def make_template(folder, log=print, lang="ja_JP.UTF-8"):
    """A fresh 32-bit prefix in `folder`, made in the locale `lang` (Wine gives the user
    that locale's settings, the system fonts' character sets among them), its server
    ended, for clone_prefix; kept as it is with RONDELAY_WINE_REUSE_PREFIX=1."""
    folder = Path(folder)
    if os.environ.get("RONDELAY_WINE_REUSE_PREFIX") == "1" and (folder / "system.reg").exists():
        return folder
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "DISPLAY"}
    env.update(LANG=lang, WINEPREFIX=str(folder), WINEARCH="win32",
               WINEDEBUG=os.environ.get("RONDELAY_WINEDEBUG", "-all"),
               WINEDLLOVERRIDES="mscoree,mshtml=")
    if folder.exists():
        run_captured(["wineserver", "-k"], env, 60)
    shutil.rmtree(folder, ignore_errors=True)
    started = time.monotonic()
    code, _, err = run_captured(["wineboot", "-i"], env, 300)
    if code != 0:
        raise SessionError(f"wineboot failed: {err.decode(errors='replace')}")
    subprocess.run(["wineserver", "-w"], env=env, timeout=120, check=True)
    log(f"session: template prefix in {time.monotonic() - started:.1f} s")
    return folder


# The locales that sessions run in, each with the ANSI code page that Wine gives its
# processes: Japanese for the program's own, English and Chinese for other systems.
CODE_PAGES = {"ja_JP.UTF-8": 932, "en_US.UTF-8": 1252, "zh_CN.UTF-8": 936}


class Session:
    """Paths and environment of one Wine session; state kept in a JSON file so that
    separate processes (CTest tests) share it. Every process of the session runs in one
    locale (`lang`), which sets its ANSI code page."""

    def __init__(self, work_dir, win32_dir, lang="ja_JP.UTF-8"):
        self.work_dir = Path(work_dir).resolve()
        self.win32_dir = Path(win32_dir).resolve()
        self.lang = lang
        self.prefix = self.work_dir / "prefix"
        self.state_file = self.work_dir / "session.json"
        self.shots_dir = self.work_dir / "shots"
        self.logs_dir = self.work_dir / "logs"
        self.display = None
        self.pids = {}

    # -- environment -------------------------------------------------------------
    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        # The ANSI code page comes from each process's locale: Japanese for 932.
        env["LANG"] = self.lang
        env["WINEPREFIX"] = str(self.prefix)
        env["WINEARCH"] = "win32"
        env["WINEDEBUG"] = os.environ.get("RONDELAY_WINEDEBUG", "-all")
        # No Mono or Gecko installers: nothing here needs them.
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
        if self.display is not None:
            env["DISPLAY"] = f":{self.display}"
        return env

    def tool(self, name):
        return self.win32_dir / "tests" / "wine" / "win32" / name

    def wine(self, *args, timeout=60, check=True):
        code, out, err = run_captured(["wine", *map(str, args)], self.env(), timeout)
        if check and code != 0:
            raise SessionError(f"wine {' '.join(map(str, args))} failed "
                               f"({code}): {err.decode(errors='replace')}")
        return subprocess.CompletedProcess(args, code, out, err)

    # -- state file --------------------------------------------------------------
    def save(self):
        self.work_dir.mkdir(parents=True, exist_ok=True)
        self.state_file.write_text(json.dumps({"display": self.display, "pids": self.pids}))

    def load(self):
        """Attaches to a running session; False when there is none (or it died)."""
        try:
            state = json.loads(self.state_file.read_text())
        except (OSError, ValueError):
            return False
        self.display = state.get("display")
        self.pids = state.get("pids", {})
        return (_alive(self.pids.get("xvfb"), "Xvfb")
                and _alive(self.pids.get("wineserver"), "wineserver"))

    # -- set-up --------------------------------------------------------------------
    def start(self, log=print, template=None):
        """Sets the session up; with `template` (a prefix made by make_template) the
        prefix is a clone of it instead of a new one."""
        self.stop(quiet=True)
        self.work_dir.mkdir(parents=True, exist_ok=True)
        # Shots and files of an earlier run would pass for this run's.
        shutil.rmtree(self.shots_dir, ignore_errors=True)
        shutil.rmtree(self.work_dir / "scenarios", ignore_errors=True)
        self.shots_dir.mkdir(exist_ok=True)
        self.logs_dir.mkdir(exist_ok=True)
        for tool in (DRIVER_FILE, "rondelay-drive.exe", "mciplay.exe", "fixture.exe"):
            if not self.tool(tool).exists():
                raise SessionError(f"{self.tool(tool)} is missing: build the win32 preset")
        self._start_xvfb()
        self.save()
        reuse = os.environ.get("RONDELAY_WINE_REUSE_PREFIX") == "1" and \
            (self.prefix / "system.reg").exists()
        if template is not None and not reuse:
            if self.prefix.exists():
                run_captured(["wineserver", "-k"], self.env(), 60)
            shutil.rmtree(self.prefix, ignore_errors=True)
            started = time.monotonic()
            clone_prefix(template, self.prefix)
            log(f"session: prefix cloned in {time.monotonic() - started:.1f} s")
        elif not reuse:
            if self.prefix.exists():
                # A server left by a run that died must not serve the new prefix.
                run_captured(["wineserver", "-k"], self.env(), 60)
            shutil.rmtree(self.prefix, ignore_errors=True)
            started = time.monotonic()
            code, _, err = run_captured(["wineboot", "-i"], self.env(), 300)
            if code != 0:
                raise SessionError(f"wineboot failed: {err.decode(errors='replace')}")
            subprocess.run(["wineserver", "-w"], env=self.env(), timeout=120, check=True)
            log(f"session: fresh prefix in {time.monotonic() - started:.1f} s")
        self._install_files()
        self._start_wineserver()
        self.save()
        reg = self.work_dir / "setup.reg"
        reg.write_text(SETUP_REG.format(driver=DRIVER_NAME, desktop=DESKTOP).replace("\n", "\r\n"))
        self.wine("regedit", "/S", windows_path(reg))
        if CODE_PAGES[self.lang] != 932:
            fonts = self.work_dir / "fonts.reg"
            fonts.write_bytes(JAPANESE_FONTS_REG.replace("\n", "\r\n").encode("utf-16"))
            self.wine("regedit", "/S", windows_path(fonts))
        # The desktop was started by the first program, before these values existed:
        # end everything once, so that the next program starts the virtual desktop.
        run_captured(["wineserver", "-k"], self.env(), 60)
        end_process(self.pids.pop("wineserver"), "wineserver")
        self._start_wineserver()
        self.save()
        expected = str(CODE_PAGES[self.lang])
        acp = self.wine(self.tool("rondelay-drive.exe"), "acp").stdout.decode().split()
        if acp != ["acp", expected]:
            raise SessionError(f"the ANSI code page is not {expected}: {acp} "
                               f"(is the locale {self.lang} generated?)")
        self._start_keeper()
        self.save()
        log(f"session: display :{self.display}, prefix {self.prefix}, ACP {expected}")

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        self.pids["xvfb"] = process.pid
        # Xvfb picks a free display and writes its number once it accepts clients.
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise SessionError("Xvfb did not start")
        self.display = int(number)

    def _install_files(self):
        windows = self.prefix / "drive_c" / "windows"
        fonts = windows / "Fonts"
        fonts.mkdir(parents=True, exist_ok=True)
        for font in (JAPANESE_FONT, MARLETT_FONT):
            if not font.exists():
                raise SessionError(f"{font} is missing: run tools/install_deps.sh")
            _replace_file(font, fonts / font.name)
        _replace_file(self.tool(DRIVER_FILE), windows / "system32" / DRIVER_FILE)

    def _start_wineserver(self):
        # Persistent and in the foreground, so that its pid is ours to end; every wine
        # process of the session then starts in well under a second.
        process = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self.pids["wineserver"] = process.pid
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if run_captured(["wine", "cmd", "/c", "exit"], self.env(), 60)[0] == 0:
                return
            time.sleep(0.2)
        raise SessionError("wineserver did not come up")

    def _start_keeper(self):
        process = subprocess.Popen(["wine", str(self.tool("fixture.exe")), "keep-desktop"],
                                   env=self.env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self.pids["keeper"] = process.pid
        deadline = time.monotonic() + 60
        drive = str(self.tool("rondelay-drive.exe"))
        while run_captured(["wine", drive, "tray-tips"], self.env(), 60)[0] != 0:
            if time.monotonic() > deadline or process.poll() is not None:
                raise SessionError("the desktop's shell (tray) did not come up")
            time.sleep(0.2)
        desktop = run_captured(["wine", drive, "desktop"], self.env(), 60)[1].decode().split()
        if desktop != ["desktop", DESKTOP]:
            raise SessionError(f"not on the virtual desktop of {DESKTOP}: {desktop}")

    # -- tear-down -----------------------------------------------------------------
    def stop(self, quiet=False):
        if not self.state_file.exists():
            return
        try:
            state = json.loads(self.state_file.read_text())
        except ValueError:
            state = {}
        pids = state.get("pids", {})
        server = pids.get("wineserver")
        if self.prefix.exists():
            # -k ends this prefix's server and every process that it serves.
            run_captured(["wineserver", "-k"], self.env(), 60)
        end_process(pids.get("keeper"), "fixture.exe")
        end_process(server, "wineserver")
        end_process(pids.get("xvfb"), "Xvfb")
        self.state_file.unlink(missing_ok=True)
        if not quiet:
            print("session: ended")

    # -- screenshots -------------------------------------------------------------
    def screenshot(self, name):
        """Saves the whole screen as shots/<name>.png; returns the path or None."""
        self.shots_dir.mkdir(parents=True, exist_ok=True)
        path = self.shots_dir / f"{name}.png"
        code, _, _ = run_captured(["import", "-display", f":{self.display}", "-window", "root",
                                   str(path)], None, 60)
        return path if code == 0 else None
