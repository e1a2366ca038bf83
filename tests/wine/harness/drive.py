"""Calls rondelay-drive.exe inside the session and reads its "key value" lines."""

from .session import run_captured, windows_path


class DriveError(Exception):
    def __init__(self, args, code, out, err):
        super().__init__(f"rondelay-drive {' '.join(args)} exited {code}: {err.strip()}\n{out}")
        self.code = code
        self.out = out


def text_arg(data):
    """An argument that carries exact CP932 bytes (or str, encoded as CP932)."""
    if isinstance(data, str):
        data = data.encode("cp932")
    return "x:" + data.hex()


class Result:
    """Output lines of one call: ordered (key, value) pairs."""

    def __init__(self, text):
        self.lines = [line for line in text.splitlines() if line.strip()]
        self.pairs = [line.partition(" ")[::2] for line in self.lines]

    def get(self, key, default=None):
        for k, v in self.pairs:
            if k == key:
                return v
        return default

    def all(self, key):
        return [v for k, v in self.pairs if k == key]

    def text(self, key):
        """A hex-printed text field as bytes."""
        value = self.get(key)
        return None if value is None else bytes.fromhex(value.strip())

    def __repr__(self):
        return "\n".join(self.lines)


class Drive:
    def __init__(self, session):
        self.session = session

    def __call__(self, *args, timeout=120, check=True):
        args = [str(a) for a in args]
        code, out, err = run_captured(["wine", str(self.session.tool("rondelay-drive.exe")), *args],
                                      self.session.env(), timeout)
        out = out.decode("ascii", errors="replace")
        if check and code != 0:
            raise DriveError(args, code, out, err.decode("utf-8", errors="replace"))
        res = Result(out)
        res.code = code
        return res

    # Small conveniences over the commands that scenarios use most.
    def reg_get(self, name, key=None):
        args = ["reg-get", text_arg(name)] + (["--key", text_arg(key)] if key else [])
        value = self(*args).pairs[0][1]
        kind, _, data = value.partition(" ")
        if kind == "missing":
            return None
        if kind == "dword":
            return int(data)
        return bytes.fromhex(data)

    def message_box(self, timeout_ms=10000, pid=None, any_process=False):
        args = ["wait-box", "--timeout", timeout_ms] + (["--pid", pid] if pid else [])
        args += ["--any"] if any_process else []
        res = self(*args)
        return {"caption": res.text("caption"), "text": res.text("text"),
                "icon": res.get("icon"),
                "buttons": {int(v.split()[0]): bytes.fromhex(v.split()[1]) if len(v.split()) > 1
                            else b"" for v in res.all("button")}}

    def tray_icons(self, exe=None):
        """[{tip: bytes, rect: (l, t, r, b) on the screen, icon: id or 0 (with exe)}]."""
        args = ["tray-tips"] + (["--exe", text_arg(windows_path(exe))] if exe else [])
        icons = []
        for key, value in self(*args).pairs:
            if key == "tip":
                icons.append({"tip": bytes.fromhex(value.strip())})
            elif key == "tip-rect":
                icons[-1]["rect"] = tuple(int(v) for v in value.split())
            elif key == "tip-icon":
                icons[-1]["icon"] = int(value)
        return icons
