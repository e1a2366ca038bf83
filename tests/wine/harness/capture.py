"""Reads the capture driver's log and fits a line through the arrival times."""

from dataclasses import dataclass
from pathlib import Path


@dataclass
class Event:
    ms: int          # milliseconds since the driver loaded in its process
    tick: int        # the same moment as an absolute GetTickCount (CLOCK_MONOTONIC_RAW)
    device: int
    word: str        # "open", "close", "reset", or "data"
    data: bytes      # the message bytes for "data"
    pid: int


def read_log(path):
    """All events of the log; each process's "# rondcap load-tick" line starts its times."""
    events = []
    load_tick, pid = 0, 0
    path = Path(path)
    if not path.exists():
        return events
    text = path.read_text(encoding="ascii")
    # The driver may be writing a line while it is read: a last line without its line
    # feed is not complete yet, and its bytes would be taken for a shorter message.
    for line in text[:text.rfind("\n") + 1].splitlines():
        if line.startswith("#"):
            parts = line.split()
            if len(parts) >= 6 and parts[1] == "rondcap" and parts[2] == "load-tick":
                load_tick, pid = int(parts[3]), int(parts[5])
            continue
        fields = line.split()
        if len(fields) < 3:
            raise ValueError(f"bad capture line: {line!r}")
        ms, device = int(fields[0]), int(fields[1])
        if fields[2] in ("open", "close", "reset"):
            word, data = fields[2], b""
        else:
            word, data = "data", bytes(int(f, 16) for f in fields[2:])
        events.append(Event(ms, load_tick + ms, device, word, data, pid))
    return events


def channel_data(events, device=None):
    """The channel messages (status 80 to EF), optionally of one device."""
    return [e for e in events if e.word == "data" and e.data and 0x80 <= e.data[0] < 0xF0
            and (device is None or e.device == device)]


def same_order(expected, got):
    """Compares message sequences, letting messages of one instant come in any order
    (a sequencer merges tracks at equal times as it likes). Returns None or a reason."""
    if len(expected) != len(got):
        return f"{len(got)} messages arrived, {len(expected)} expected"
    i = 0
    while i < len(expected):
        j = i
        while j < len(expected) and abs(expected[j][0] - expected[i][0]) < 1e-6:
            j += 1
        want = sorted(data for _, data in expected[i:j])
        have = sorted(e.data for e in got[i:j])
        if want != have:
            return (f"messages {i}..{j - 1} at {expected[i][0]:.1f} ms differ: expected "
                    f"{[d.hex(' ') for d in want]}, got {[d.hex(' ') for d in have]}")
        i = j
    return None


@dataclass
class Fit:
    rate: float       # arrival ms per file ms
    offset: float     # arrival ms at file time 0
    worst: float      # largest distance of an arrival from the line, ms
    count: int


def fit_line(file_ms, arrival_ms):
    """Least-squares line arrival = offset + rate * file time."""
    n = len(file_ms)
    if n < 2:
        raise ValueError("need two points at least")
    mean_x = sum(file_ms) / n
    mean_y = sum(arrival_ms) / n
    sxx = sum((x - mean_x) ** 2 for x in file_ms)
    sxy = sum((x - mean_x) * (y - mean_y) for x, y in zip(file_ms, arrival_ms))
    rate = sxy / sxx
    offset = mean_y - rate * mean_x
    worst = max(abs(y - (offset + rate * x)) for x, y in zip(file_ms, arrival_ms))
    return Fit(rate, offset, worst, n)

