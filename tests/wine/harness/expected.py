"""What a file should make a sequencer send, read by an independent reader (midicsv)
with the tempo map applied here: every channel message with its time in milliseconds."""

import subprocess

# midicsv record types of channel messages, with the status nibble and how many of
# the record's fields follow the channel.
CHANNEL_RECORDS = {
    "Note_off_c": (0x80, 2),
    "Note_on_c": (0x90, 2),
    "Poly_aftertouch_c": (0xA0, 2),
    "Control_c": (0xB0, 2),
    "Program_c": (0xC0, 1),
    "Channel_aftertouch_c": (0xD0, 1),
    "Pitch_bend_c": (0xE0, 1),
}


def read_csv(path, skip=0):
    """midicsv's records of a file (the first `skip` bytes left out) as lists of fields."""
    with open(path, "rb") as f:
        data = f.read()[skip:]
    result = subprocess.run(["midicsv", "-", "-"], input=data, capture_output=True, check=True,
                            timeout=60)
    records = []
    for line in result.stdout.decode("latin-1").splitlines():
        fields = [f.strip() for f in line.split(",")]
        if len(fields) >= 3:
            records.append(fields)
    return records


def channel_messages(path, skip=0):
    """[(ms, bytes)] in the order of time; ties keep the order of tracks, then of the file."""
    records = read_csv(path, skip)
    division = None
    tempos = []
    messages = []
    for order, fields in enumerate(records):
        track, tick, kind = int(fields[0]), int(fields[1]), fields[2]
        if kind == "Header":
            division = int(fields[5])
        elif kind == "Tempo":
            tempos.append((tick, int(fields[3])))
        elif kind in CHANNEL_RECORDS:
            status, count = CHANNEL_RECORDS[kind]
            values = [int(v) for v in fields[3:4 + count]]
            channel, rest = values[0], values[1:]
            if kind == "Pitch_bend_c":
                rest = [rest[0] & 0x7F, rest[0] >> 7]
            messages.append((tick, track, order, bytes([status | channel, *rest])))
    if division is None or division & 0x8000:
        raise ValueError("only files with ticks per quarter note are supported")
    tempos.sort()

    def to_ms(tick):
        ms, last, tempo = 0.0, 0, 500000
        for change_tick, change in tempos:
            if change_tick >= tick:
                break
            ms += (change_tick - last) * tempo / division / 1000.0
            last, tempo = change_tick, change
        return ms + (tick - last) * tempo / division / 1000.0

    messages.sort(key=lambda m: (m[0], m[1], m[2]))
    return [(to_ms(tick), data) for tick, _, _, data in messages]
