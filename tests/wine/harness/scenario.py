"""What a scenario works with: a known registry, its own capture log, programs started
in the session (ended by id afterwards), songs written to its own folder, screenshots."""

import fcntl
import os
import shutil
import subprocess
import time
from pathlib import Path

from . import capture
from .drive import Drive, text_arg
from .session import TEST_KEY, Session, make_template, monotonic_raw_ms, windows_path

PLAYER_KEY = r"Software\TALVIK\RONDELAY"


def serial(scenario):
    """Marks a scenario that must run with no other beside it (say, one that measures):
    the test list reads the decorator from the line above the function's "def"."""
    scenario.serial = True
    return scenario


class Skip(Exception):
    """The scenario cannot run here (for example the player is not built yet)."""


class ScenarioFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise ScenarioFailure(message)


def find_player(win32_dir):
    """RONDELAY.EXE somewhere in the win32 build tree, or None."""
    for path in sorted(Path(win32_dir).rglob("*")):
        if path.name.upper() == "RONDELAY.EXE" and path.is_file():
            return path
    return None


class Context:
    def __init__(self, session, name):
        self.session = session
        self.name = name
        self.drive = Drive(session)
        self.dir = session.work_dir / "scenarios" / name
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir.mkdir(parents=True)
        self.capture_log = self.dir / "capture.log"
        self.processes = []
        self.shots = 0
        self.locales = []  # sessions of other locales, with their contexts

    # -- registry ------------------------------------------------------------------
    def reset_registry(self, values=None):
        """Deletes HKCU\\Software\\TALVIK, then writes the given player values
        (int: REG_DWORD, bytes or str: REG_SZ) and points the capture log here."""
        args = ["reg-delete-tree", text_arg("Software\\TALVIK"),
                "+", "reg-set-sz", "CaptureLog", text_arg(windows_path(self.capture_log)),
                "--key", text_arg(TEST_KEY)]
        for name, value in (values or {}).items():
            if isinstance(value, int):
                args += ["+", "reg-set-dword", text_arg(name), str(value)]
            else:
                args += ["+", "reg-set-sz", text_arg(name), text_arg(value)]
        self.drive(*args)

    def player_values(self):
        """{name: int or bytes} of the player's key, or None when the key is absent."""
        res = self.drive("reg-dump")
        if res.get("key") == "missing":
            return None
        values = {}
        for line in res.all("value"):
            name_hex, kind, *data = line.split()
            name = bytes.fromhex(name_hex).decode("cp932")
            values[name] = int(data[0]) if kind == "dword" else bytes.fromhex(
                data[0] if data else "")
        return values

    # -- programs --------------------------------------------------------------------
    def start(self, program, *args):
        """Starts a Windows program in the session; returns its Popen. The Linux process
        is the Windows process, so ending it by pid ends the program."""
        index = len(self.processes)
        # Output into files: a pipe would be held open by Wine's helper processes.
        out_path = self.dir / f"process{index}.out"
        err_path = self.dir / f"process{index}.err"
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            launched = monotonic_raw_ms()
            process = subprocess.Popen(["wine", str(program), *map(str, args)],
                                       env=self.session.env(), stdout=out, stderr=err,
                                       stdin=subprocess.DEVNULL, start_new_session=True)
        process.launched_ms = launched
        process.out_path = out_path
        self.processes.append(process)
        return process

    def output(self, process):
        """What a started program printed so far, as text."""
        return process.out_path.read_bytes().decode("ascii", errors="replace")

    def player_path(self):
        exe = find_player(self.session.win32_dir)
        if exe is None:
            raise Skip("RONDELAY.EXE is not built yet")
        return exe

    def install_player(self, with_archive_library=False):
        """Copies the player (and, if asked, UNLHA32.DLL) into a folder of its own, so
        that the archive library is there only when a scenario wants it."""
        exe = self.player_path()
        folder = self.dir / "app"
        folder.mkdir(exist_ok=True)
        shutil.copy(exe, folder / "RONDELAY.EXE")
        if with_archive_library:
            dlls = [p for p in self.session.win32_dir.rglob("*") if p.name.upper() == "UNLHA32.DLL"]
            if not dlls:
                raise Skip("UNLHA32.DLL is not built yet")
            shutil.copy(dlls[0], folder / "UNLHA32.DLL")
        return folder / "RONDELAY.EXE"

    def start_player(self, *args, with_archive_library=False):
        return self.start(self.install_player(with_archive_library), *args)

    def run(self, command_line, timeout_ms=60000):
        """Starts a program through the driver program with exactly this command line
        (bytes in CP932, or str) and waits for it; returns its exit code."""
        res = self.drive("run", text_arg(command_line), "--timeout", timeout_ms,
                         timeout=timeout_ms / 1000 + 30)
        return int(res.get("exit"))

    def wait_exit(self, process, timeout=60):
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure(f"{process.args[1]} did not end within {timeout} s")

    def in_locale(self, lang):
        """A context in a session of its own whose every process, the desktop's shell
        included, runs with LANG=lang and so with that locale's ANSI code page (1252 for
        en_US.UTF-8, 936 for zh_CN.UTF-8), in a prefix made in that locale: a Windows of
        another system locale, with the Japanese fonts installed. The prefix is a clone of
        a template made once per locale beside the pool's sessions; the session ends with
        this scenario. Its registry is reset as this one's was."""
        name = lang.split(".")[0]
        pool = self.session.work_dir.parent
        with open(pool / f"template-{name}.lock", "w") as lock:
            # Two scenarios of one locale make its template once.
            fcntl.flock(lock, fcntl.LOCK_EX)
            template = pool / f"template-{name}"
            if not (template / "system.reg").exists():
                make_template(template, lang=lang, log=lambda text: print(f"{name}: {text}"))
        folder = self.dir / f"session-{name}"
        session = Session(folder, self.session.win32_dir, lang)
        session.start(log=lambda text: print(f"{folder.name}: {text}"), template=template)
        context = Context(session, self.name)
        self.locales.append(context)
        context.reset_registry()
        return context

    def cleanup(self):
        for context in self.locales:
            try:
                context.cleanup()
            finally:
                context.session.stop(quiet=True)
        for process in self.processes:
            if process.poll() is None:
                try:
                    os.killpg(process.pid, 15)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, 9)
                    process.wait(timeout=10)
        # Nothing of this scenario may be left for the next one.
        self.drive("wait-gone", "--timeout", 10000, check=False)

    # -- songs and captures ----------------------------------------------------------
    def write_file(self, name, data):
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def captured(self):
        return capture.read_log(self.capture_log)

    def wait_capture(self, predicate, timeout=30.0, what="the expected capture"):
        """Polls the capture log until predicate(events) holds."""
        deadline = time.monotonic() + timeout
        while True:
            events = self.captured()
            if predicate(events):
                return events
            if time.monotonic() > deadline:
                raise ScenarioFailure(f"timed out waiting for {what}; log has {len(events)} events")
            time.sleep(0.05)

    # -- the mouse ---------------------------------------------------------------------
    def xdotool(self, *args):
        """Real pointer input on the session's display: popup menus ignore synthesized
        keys and messages, but take clicks."""
        env = dict(self.session.env())
        result = subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True,
                                timeout=30)
        check(result.returncode == 0, f"xdotool {args} failed: {result.stderr!r}")

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y, "click", button)

    def click_tray_icon(self, tip, button=1, double=False):
        """Clicks the tray icon whose tip is `tip` (bytes)."""
        icons = [i for i in self.drive.tray_icons() if i["tip"] == tip]
        check(icons, f"no tray icon with the tip {tip!r}")
        left, top, right, bottom = icons[0]["rect"]
        x, y = (left + right) // 2, (top + bottom) // 2
        if double:
            self.xdotool("mousemove", "--sync", x, y, "click", "--repeat", 2, button)
        else:
            self.click(x, y, button)

    # -- screenshots -----------------------------------------------------------------
    def shot(self, label="", always=False):
        """A screenshot on request: kept when RONDELAY_WINE_SHOTS=1 or always=True."""
        if always or os.environ.get("RONDELAY_WINE_SHOTS") == "1":
            self.shots += 1
            suffix = f"-{label}" if label else f"-{self.shots}"
            return self.session.screenshot(self.name + suffix)
        return None
