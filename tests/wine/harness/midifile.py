"""Makes Standard MIDI Files for the scenarios: format 0 or 1, a tempo map with changes,
notes and other channel messages on several channels, an optional track name, GS or XG
System Exclusive near the start, and an optional 128-byte prefix before "MThd"."""

import struct
from dataclasses import dataclass, field

GS_RESET = bytes.fromhex("f0411042124000007f0041f7")
XG_SYSTEM_ON = bytes.fromhex("f043104c00007e00f7")


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


@dataclass
class Song:
    """What goes into a file; times in ticks. Channel messages are (tick, bytes)."""
    division: int = 96
    tempos: list = field(default_factory=lambda: [(0, 500000)])  # (tick, µs per quarter)
    messages: list = field(default_factory=list)
    title: bytes = None          # track name of the first track (CP932 bytes)
    sysex: bytes = None          # a System Exclusive message at tick 0, e.g. GS_RESET
    texts: list = field(default_factory=list)  # (meta type, bytes) at tick 0, after the name

    def note(self, tick, length, channel, key, velocity=100, off_velocity=0):
        self.messages.append((tick, bytes([0x90 | channel, key, velocity])))
        self.messages.append((tick + length, bytes([0x80 | channel, key, off_velocity])))
        return self

    def channel(self, tick, *data):
        self.messages.append((tick, bytes(data)))
        return self


def _track(events, running_status=False, zero_velocity_off=False):
    """events: (tick, kind, payload) with kind 'meta' (type, data), 'sysex' (bytes) or
    'channel' (bytes); stable order for equal ticks."""
    out = bytearray()
    last_tick = 0
    status = None
    for tick, kind, payload in sorted(events, key=lambda e: e[0]):
        out += vlq(tick - last_tick)
        last_tick = tick
        if kind == "meta":
            meta_type, data = payload
            out += bytes([0xFF, meta_type]) + vlq(len(data)) + data
            status = None
        elif kind == "sysex":
            # F0, length, the rest of the message including F7.
            out += b"\xf0" + vlq(len(payload) - 1) + payload[1:]
            status = None
        else:
            data = payload
            if zero_velocity_off and data[0] & 0xF0 == 0x80:
                data = bytes([0x90 | (data[0] & 0x0F), data[1], 0])
            if running_status and data[0] == status:
                out += data[1:]
            else:
                out += data
            status = data[0]
    out += vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(out)) + bytes(out)


def build(song, fmt=1, prefix=False, running_status=False, zero_velocity_off=False):
    """The file's bytes. Format 1 puts the tempo map, name and SysEx into a first track
    and each channel's messages into a track of its own."""
    head = []
    if song.title is not None:
        head.append((0, "meta", (0x03, song.title)))
    for meta_type, data in song.texts:
        head.append((0, "meta", (meta_type, data)))
    if song.sysex is not None:
        head.append((0, "sysex", song.sysex))
    head += [(tick, "meta", (0x51, tempo.to_bytes(3, "big"))) for tick, tempo in song.tempos]
    channel_events = [(tick, "channel", data) for tick, data in song.messages]
    options = dict(running_status=running_status, zero_velocity_off=zero_velocity_off)
    if fmt == 0:
        tracks = [_track(head + channel_events, **options)]
    else:
        by_channel = {}
        for event in channel_events:
            by_channel.setdefault(event[2][0] & 0x0F, []).append(event)
        tracks = [_track(head, **options)]
        tracks += [_track(by_channel[ch], **options) for ch in sorted(by_channel)]
    header = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), song.division)
    data = header + b"".join(tracks)
    if prefix:
        # A 128-byte block in front of the header, as some tools save; its content is
        # not a MIDI header, so only a reader that skips it finds the song.
        data = bytes((i * 7 + 3) & 0xFF for i in range(128)) + data
    return data


def ticks_to_ms(song, tick):
    """Time of a tick under the song's tempo map, in milliseconds."""
    ms = 0.0
    last_tick, tempo = 0, 500000
    for change_tick, change in sorted(song.tempos):
        if change_tick >= tick:
            break
        ms += (change_tick - last_tick) * tempo / song.division / 1000.0
        last_tick, tempo = change_tick, change
    return ms + (tick - last_tick) * tempo / song.division / 1000.0


def demo_song(seconds=6.0, channels=(0, 1, 9), title=None, sysex=None):
    """A song with tempo changes, notes on several channels, program and control changes
    and pitch bends: enough variety to catch lost, reordered or mistimed messages."""
    song = Song(division=96, title=title, sysex=sysex)
    # 5, 4, 7 and 6 ms per tick: Wine's sequencer drops the fraction of a millisecond
    # from every wait, which would make the whole song run fast by up to a few percent.
    song.tempos = [(0, 480000), (384, 384000), (768, 672000), (1152, 576000)]
    for i, ch in enumerate(channels):
        song.channel(0, 0xC0 | ch, (i * 5) & 0x7F)
        song.channel(0, 0xB0 | ch, 7, 100 - i)
    step = 24
    tick = 0
    count = 0
    while ticks_to_ms(song, tick) < seconds * 1000:
        ch = channels[count % len(channels)]
        song.note(tick, step * 2 - 6, ch, 48 + (count * 7) % 36, 64 + count % 60)
        if count % 5 == 0:
            song.channel(tick + 12, 0xE0 | ch, count % 128, 64)
        if count % 7 == 0:
            song.channel(tick + 6, 0xB0 | ch, 1, count % 128)
        tick += step
        count += 1
    return song
