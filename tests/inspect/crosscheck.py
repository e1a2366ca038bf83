#!/usr/bin/env python3
"""Differential test: rondelay-inspect --raw against the Python model of song
inspection, over fixed cases and thousands of generated files.

  crosscheck.py [--tool PATH] [--seed N] [--count N] [FILE...]

Every file is inspected with and without --no-route. Files named on the
command line (real MIDI files, for instance) are checked too, as they are and
behind a 128-byte prefix. Exits 1 on any disagreement, after printing the
first few with a hex dump of the window.
"""

import argparse
import itertools
import os
import random
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inspect_model as model  # noqa: E402

BATCH = 400
SHOWN_MISMATCHES = 5


# ---------------------------------------------------------------- building blocks


def Meta(eventType, text, delta=b"\x00"):
    return delta + bytes([0xFF, eventType, len(text)]) + text


def Track(body, length=None, high=b"\x00\x00", name=b"MTrk"):
    length = len(body) if length is None else length
    return name + high + bytes([(length >> 8) & 0xFF, length & 0xFF]) + body


def Header(length=6, high=b"\x00\x00", contents=None):
    contents = b"\x00\x01\x00\x01\x00\x60" if contents is None else contents
    return b"MThd" + high + bytes([length >> 8, length & 0xFF]) + contents


def Smf(*tracks):
    return Header() + b"".join(Track(t) for t in tracks)


GS_RESET = b"\xf0\x0a\x41\x10\x42\x12\x40\x00\x7f\x00\x41\xf7"
XG_ON = b"\xf0\x08\x43\x10\x4c\x00\x00\x7e\x00\xf7"
GM_ON = b"\xf0\x05\x7e\x7f\x09\x01\xf7"


# ---------------------------------------------------------------- fixed cases
# The documented edge cases, with routing on. The model must give the stated
# outcome (and Default without routing); then the tool is compared with the
# model like every generated case. kind None means "not MIDI", kind untouched.


def FixedCases():
    song = b"song.mid"
    cases = []

    def Case(what, data, title, result=1, kind=model.OTHER, name=song):
        cases.append((what, data, name, result, kind, title))

    header14 = Header()
    Case("13 bytes", header14[:13], b"RONDELAY", 0, None)
    Case("exactly a 14-byte header", header14, song)
    nameThenText = Smf(Meta(3, b"Track Name") + Meta(1, b"Some text"))
    textThenName = Smf(Meta(1, b"Some text") + Meta(3, b"Track Name"))
    Case("name before text", nameThenText, b"Track Name - song.mid")
    Case("text before name", textThenName, b"Track Name - song.mid")
    Case("two texts", Smf(Meta(1, b"first text") + Meta(1, b"second")), b"first text - song.mid")
    Case("only types 2 and 4", Smf(Meta(2, b"(c) x") + Meta(4, b"Piano")), song)
    Case("second track named", Smf(b"\x00\x90\x40\x40", Meta(3, b"T2 name")), b"T2 name - song.mid")
    Case("both tracks named", Smf(Meta(3, b"T1"), Meta(3, b"T2 name")), b"T1 - song.mid")
    foreign = Header() + Track(b"\x00\xc0\x01") + Track(b"xx", name=b"XFIH")
    Case("foreign chunk stops the walk", foreign + Track(Meta(3, b"Late")), song)
    shortTrack = Header() + Track(b"\x00\x90\x40\x40" + Meta(3, b"Hidden"), length=4)
    Case("declared length ends before the name", shortTrack, song)
    inner = Track(b"\x00\x90\x40\x40" + Track(Meta(3, b"Inner")), length=4)
    Case("MTrk at the next expected position", Header() + inner, b"Inner - song.mid")
    zeroHeader = Header(0, contents=b"") + Track(Meta(3, b"Zero"))
    Case("header length 0", zeroHeader, b"Zero - song.mid")
    Case("header length 0, prefixed", bytes(128) + zeroHeader, b"Zero - song.mid", 2)
    highHeader = Header(6, high=b"\x00\x01") + Track(Meta(3, b"Six"))
    Case("header length 00 01 00 06", highHeader, b"Six - song.mid")
    sixteen = b"\x00\x90\x40\x40" * 4
    highTrack = Header() + Track(sixteen, length=16, high=b"\x00\x01") + Track(Meta(3, b"Next"))
    Case("track length 00 01 00 10", highTrack, b"Next - song.mid")
    bigTrack = Header() + Track(Meta(3, b"Big"), length=0xFFFF)
    Case("track longer than the window", bigTrack, b"Big - song.mid")

    def Straddle(ffFromEnd):
        start = len(Header()) + 8
        filler = bytes(1024 - ffFromEnd - start)
        body = filler + b"\xff\x03\x14Straddling name here" + bytes(100)
        return Header() + Track(body)

    Case("name straddling byte 1024", Straddle(9), b"Stradd - song.mid")
    Case("0xFF 5 bytes before the end", Straddle(5), b"St - song.mid")
    Case("0xFF 4 bytes before the end", Straddle(4), song)
    first = Header() + Track(b"\x00\x90\x40\x40")
    late = first + b"MTrk\x00\x00\x00\x10\xff\x03\x02XY" + bytes(11)
    Case("track at n - 13", late[: len(first) + 13], b"XY - song.mid")
    Case("track at n - 12", late[: len(first) + 12], song)
    ranged = Header() + Track(b"\xff\x01\x05abcde", length=5) + bytes(20)
    Case("0xFF 5 before the range end", ranged, b"ab - song.mid")
    ranged = Header() + Track(b"\x00\xff\x01\x05abcde", length=5) + bytes(20)
    Case("0xFF 4 before the range end", ranged, song)
    Case("0xFF inside tempo data", Smf(b"\x00\xff\x51\x03\x07\xff\x01\x02ab"), b"ab - song.mid")
    Case("FF FF is no event", Smf(b"\x00\xff\xff\x01\x02ab"), song)
    Case("two-byte length 81 00", Smf(b"\x00\xff\x01\x81\x00" + b"A" * 128), song)
    Case("spaces collapse", Smf(Meta(3, b"  spaced   title  ")), b" spaced title - song.mid")
    Case("spaces only", Smf(Meta(3, b"    ")), song)
    Case("lone lead byte only", Smf(Meta(3, b"\x82")), song)
    Case("space before a lone lead byte", Smf(Meta(3, b"abc \x82")), b"abc - song.mid")
    Case("80 bytes of two-byte characters", Smf(Meta(3, b"\x82\xa0" * 40)), b"\x82\xa0" * 31)
    cut = b"A" * 58 + b"\x82\xa0"
    Case("cut after the joiner", Smf(Meta(3, cut)), cut + b" - ", name=b"x.mid")
    Case("empty name", Smf(Meta(3, b"Title")), b"Title - ", name=b"")
    Case("name of 70 letters", Smf(b"\x00\x90\x40\x40"), b"n" * 63, name=b"n" * 70)
    prefix = bytes(range(128))[:60] + b"\xf0\x00\x41" + bytes(65)
    Case("prefixed, F0 00 41 in the prefix", prefix + Smf(Meta(3, b"Pre")), b"Pre - song.mid", 2)
    Case("132 bytes, MThd at 128", bytes(128) + b"MThd", song, 2)
    Case("100 bytes without MThd", bytes(100), b"RONDELAY", 0, None)
    Case("F0 0A 41", Smf(b"\x00" + GS_RESET), song, kind=model.GS)
    Case("F0 08 43", Smf(b"\x00" + XG_ON), song, kind=model.XG)
    twoF0 = Smf(b"\x00\xf0\x03\x7e\x41\xf7\x00\xf0\x03\x43\x00\xf7")
    Case("first F0 passed over", twoF0, song, kind=model.XG)
    Case("GM System On passed over", Smf(b"\x00" + GM_ON), song)
    Case("F0 x 43 as the last three bytes", Header() + b"\x00\xf0\x00\x43", song, kind=model.XG)
    Case("F0 in the second-last byte", Header() + b"\x00\x00\xf0\x43", song)
    return cases


def TextCases():
    drop = [
        (b"abc\x9f", b"abc"), (b"\x82\xa0", b"\x82\xa0"), (b"\x82\xa0\x82", b"\x82\xa0"),
        (b"\x82\x82\x82", b"\x82\x82"), (b"\x80", b""), (b"\xe0", b""), (b"\xfc", b""),
        (b"\xfd", b""), (b"\xff", b""), (b"\xa0", b"\xa0"), (b"\xdf", b"\xdf"),
    ]
    collapse = [(b"a  b   c", b"a b c"), (b"a ", b"a"), (b" ", b""), (b"  \t", b" \t"),
                (b"\x81\x40\x81\x40", b"\x81\x40\x81\x40")]
    failures = []
    for text, want in drop:
        if model.DropTrailingLeadByte(text) != want:
            failures.append("DropTrailingLeadByte(%s)" % text.hex())
    for text, want in collapse:
        if model.CollapseSpaces(text) != want:
            failures.append("CollapseSpaces(%s)" % text.hex())
    return failures


# ---------------------------------------------------------------- generated cases

LEAD_BYTES = list(range(0x80, 0xA0)) + list(range(0xE0, 0x100))
TEXT_TYPES = [1] * 6 + [3] * 6 + [2, 4, 5, 6, 7, 0, 8, 9, 0x51, 0x2F, 0x58, 0x7F, 0x20, 0xFF]
BIASED = [0xFF, 0xF0, 0x41, 0x43, 0x20, 0x00, 0x01, 0x03, 0x7E, 0x80, 0x82, 0x9F, 0xE0, 0xFC, 0x5C,
          0xA0, 0xDF, 0x4D, 0x54, 0x68, 0x64, 0x72, 0x6B, 0x61]


def TextPiece(rng):
    choice = rng.randrange(11)
    if choice == 0:
        return b""
    if choice == 1:
        words = [bytes(rng.choice(b"abcXYZ019-_.") for _ in range(rng.randint(1, 8)))
                 for _ in range(rng.randint(1, 5))]
        return b"".join(w + b" " * rng.choice([0, 1, 1, 2, 3, 5]) for w in words)
    if choice == 2:
        return b" " * rng.randint(1, 6)
    if choice == 3:  # two-byte characters, often with 0x5C or 0x20 second bytes
        return b"".join(bytes([rng.choice(LEAD_BYTES), rng.choice([0x5C, 0x40, 0xA0, 0xFC, 0x20,
                                                                   rng.randint(1, 255)])])
                        for _ in range(rng.randint(1, 40)))
    if choice == 4:
        return bytes([rng.choice(LEAD_BYTES)])  # a lone lead byte
    if choice == 5:
        return bytes(rng.randint(0xA0, 0xDF) for _ in range(rng.randint(1, 10)))
    if choice == 6:
        return b"\x00" + bytes(rng.randint(0, 255) for _ in range(rng.randint(0, 6)))
    if choice == 7:
        return bytes(rng.choice(b"\xff\x01\x03\x05\x41\x20") for _ in range(rng.randint(1, 6)))
    if choice == 8:
        return bytes(rng.choice(b"LongTitle ") for _ in range(rng.randint(50, 255)))
    if choice == 9:
        return rng.choice([b"\t", b"\x81\x40", b" \x82", b"\x82 ", b"  \x82"])
    return bytes(rng.randint(0, 255) for _ in range(rng.randint(1, 30)))


def EventText(rng):
    text = b"".join(TextPiece(rng) for _ in range(rng.choice([1, 1, 1, 2, 3])))
    return text[:255]


def TrackBody(rng, marks):
    """Returns the bytes of one track's events; marks gets the offset where
    each event (its 0xFF, 0xF0 or status byte) starts."""
    body = bytearray()
    for _ in range(rng.choice([0, 1, 2, 3, 4, 6, 10])):
        body += rng.choice([b"\x00", b"\x00", b"\x60", b"\x81\x00", b""])
        marks.append(len(body))
        choice = rng.randrange(10)
        if choice < 5:
            text = EventText(rng)
            eventType = rng.choice(TEXT_TYPES)
            length = len(text)
            if rng.random() < 0.1:
                length = rng.randint(0, 255)  # announced length that lies
            if rng.random() < 0.05 and len(text) >= 128:
                body += bytes([0xFF, eventType, 0x80 | (len(text) >> 7), len(text) & 0x7F]) + text
            else:
                body += bytes([0xFF, eventType, length]) + text
        elif choice == 5:
            body += b"\xff\x51\x03" + bytes(rng.choice(b"\x07\xff\xa1\x20\x01") for _ in range(3))
        elif choice == 6:
            anyF0 = b"\xf0" + bytes([rng.randint(0, 255), rng.choice(b"\x41\x43\x42")])
            body += rng.choice([GS_RESET, XG_ON, GM_ON, anyF0,
                                b"\xf0\x41\x43\xf7", b"\xf0\x03\x7e\x41\xf7"])
        elif choice == 7:
            body += bytes([0x90 | rng.randrange(16), rng.randrange(128), rng.randrange(128)])
        elif choice == 8:
            body += b"\xff\x2f\x00"
        else:
            body += bytes(rng.choice(BIASED) for _ in range(rng.randint(1, 12)))
    return bytes(body)


def LengthField(rng, actual):
    choice = rng.randrange(13)
    if choice < 9:
        return actual
    if choice == 9:
        return max(0, actual - rng.randint(1, 20))
    if choice == 10:
        return actual + rng.randint(1, 20)
    if choice == 11:
        return rng.choice([0, 0xFFFF, 0xFF00, 0x0100])
    return rng.randint(0, 0xFFFF)


def HighBytes(rng):
    return b"\x00\x00" if rng.random() < 0.8 else bytes([rng.randint(0, 255), rng.randint(0, 255)])


def Structured(rng):
    """A Standard MIDI File in the shapes that players meet and the ones they
    do not, cut at a length near something interesting."""
    data = bytearray()
    marks = [0]
    if rng.random() < 0.25:
        prefix = bytearray(rng.randint(0, 255) for _ in range(128))
        if rng.random() < 0.3:
            at = rng.randint(0, 125)
            prefix[at : at + 3] = rng.choice([b"\xf0\x00\x41", b"\xf0\x00\x43"])
        if rng.random() < 0.05:
            prefix[0:4] = b"MThd"
        data += prefix
    marks.append(len(data))
    headerLength = rng.choice([6] * 8 + [0, 1, 5, 7, 12, rng.randint(0, 0xFFFF)])
    contents = bytes(rng.randint(0, 255) for _ in range(min(headerLength, 40)))
    if rng.random() < 0.2:
        contents = contents[: rng.randint(0, len(contents))] + bytes(rng.randint(0, 8))
    data += b"MThd" + HighBytes(rng) + bytes([headerLength >> 8, headerLength & 0xFF]) + contents
    firstBody = None
    for _ in range(rng.choice([0, 1, 1, 1, 2, 2, 3, 5])):
        marks.append(len(data))
        name = b"MTrk"
        if rng.random() < 0.1:
            name = rng.choice([b"XFIH", b"MTrK", b"MThd", b"RIFF", b"\0\0\0\0"])
        trackMarks = []
        body = TrackBody(rng, trackMarks)
        length = LengthField(rng, len(body))
        data += name + HighBytes(rng) + bytes([length >> 8, length & 0xFF])
        if firstBody is None:
            firstBody = len(data)
        marks += [len(data) + m for m in trackMarks]
        data += body
    if rng.random() < 0.3:
        data += bytes(rng.choice(BIASED) for _ in range(rng.randint(1, 40)))

    # Move something interesting to the end of a 1024-byte window by padding
    # the first track (its length field grows with it).
    if firstBody is not None and rng.random() < 0.25:
        later = [m for m in marks if m >= firstBody] or [firstBody]
        shift = rng.randint(990, 1030) - rng.choice(later)
        if shift > 0:
            filler = bytes(rng.choice([0x00, 0x00, 0x40, 0x90, 0x7F]) for _ in range(shift))
            data[firstBody:firstBody] = filler
            field = data[firstBody - 2] * 256 + data[firstBody - 1] + shift
            data[firstBody - 2 : firstBody] = bytes([(field >> 8) & 0xFF, field & 0xFF])
            marks = [m + shift if m >= firstBody else m for m in marks]

    choice = rng.randrange(10)
    if choice < 4:
        length = len(data)
    elif choice < 8:
        length = max(0, rng.choice(marks) + rng.randint(-3, 16))
    elif choice == 8:
        length = rng.choice([13, 14, 15, 131, 132, 133, 135, 136, 137,
                             1023, 1024, 1025, 1036, 1037])
    else:
        length = rng.randint(0, 2000)
    if length > len(data):
        data += bytes(rng.choice(BIASED) for _ in range(length - len(data)))
    return bytes(data[:length])


def Titled(rng):
    """A well-formed file whose tracks carry names and texts, so that the
    composition of the title (spaces, lead bytes, the cut at 63) is busy."""
    data = bytearray(rng.randint(0, 255) for _ in range(128)) if rng.random() < 0.2 else bytearray()
    data += Header()
    for _ in range(rng.choice([1, 1, 2, 3])):
        body = bytearray()
        for _ in range(rng.choice([0, 1, 2, 3])):
            body += b"\x00" + rng.choice([b"\x90\x40\x40", b"\xff\x51\x03\x07\xa1\x20",
                                          GM_ON, XG_ON, GS_RESET])
            if rng.random() < 0.7:
                body += Meta(rng.choice([1, 3, 3, 2, 4, 6]), EventText(rng))
        data += Track(bytes(body))
    if rng.random() < 0.2:
        data = data[: rng.randint(14, len(data))]
    return bytes(data)


def ClassScan(rng):
    """A plain header and a window of bytes with an F0 x 41/43 near a chosen
    position, often at the very end."""
    n = rng.choice([14, 15, 16, 17, 131, 132, 135, 136, 1021, 1022, 1023, 1024, 1025, 1030,
                    rng.randint(14, 1100)])
    base = 128 if (n >= 136 and rng.random() < 0.3) else 0
    data = bytearray(rng.choice([0x00, 0x41, 0x43, 0xF7, 0x7E]) for _ in range(n))
    data[base : base + 8] = Header()[:8]
    for _ in range(rng.choice([1, 1, 2, 3])):
        window = min(n, 1024)
        at = rng.choice([rng.randint(0, n - 1), n - 3, n - 2, n - 1, window - 3, window - 2])
        at = max(0, min(at, n - 1))
        data[at] = 0xF0
        if at + 2 < n:
            data[at + 2] = rng.choice([0x41, 0x43, 0x42, 0x7F])
    return bytes(data)


def RandomBytes(rng):
    length = rng.choice([rng.randint(0, 20), rng.randint(120, 140), rng.randint(0, 1500)])
    if rng.random() < 0.5:
        data = bytearray(rng.randint(0, 255) for _ in range(length))
    else:
        data = bytearray(rng.choice(BIASED) for _ in range(length))
    where = rng.random()
    if where < 0.4 and length >= 4:
        data[0:4] = b"MThd"
    elif where < 0.7 and length >= 132:
        data[128:132] = b"MThd"
    for _ in range(rng.randint(0, 4)):
        if length >= 12:
            at = rng.randint(0, length - 4)
            data[at : at + 4] = b"MTrk"
    return bytes(data)


def Mutated(rng):
    data = bytearray(Structured(rng))
    for _ in range(rng.randint(1, 4)):
        if not data:
            break
        at = rng.randrange(len(data))
        action = rng.randrange(3)
        if action == 0:
            data[at] = rng.choice(BIASED + [rng.randint(0, 255)])
        elif action == 1:
            del data[at]
        else:
            data.insert(at, rng.choice(BIASED))
    return bytes(data)


NAME_BYTES = bytes(b for b in range(1, 256) if b != 0x2F)  # a Linux name holds neither


def Name(rng):
    choice = rng.randrange(8)
    if choice < 3:
        return b"song.mid"
    if choice == 3:
        stem = bytes(rng.choice(b"abcdefghij_-0123456789") for _ in range(rng.randint(1, 12)))
        return stem + b".mid"
    if choice == 4:
        return bytes(rng.choice(b"LONGname") for _ in range(rng.randint(55, 255)))
    if choice == 5:  # two-byte characters with 0x5C second bytes, maybe a lone lead byte at the end
        name = b"".join(bytes([rng.choice(LEAD_BYTES), rng.choice([0x5C, 0x40, 0xA0, 0xFC])])
                        for _ in range(rng.randint(1, 40)))
        return name + (bytes([rng.choice(LEAD_BYTES)]) if rng.random() < 0.5 else b"")
    if choice == 6:
        return rng.choice([b" a  b .mid", b"  ", b"x ", b"\x82", b"-", b"a\tb\nc.mid"])
    name = bytes(rng.choice(NAME_BYTES) for _ in range(rng.randint(1, 80)))
    return b"_" + name if name in (b".", b"..") else name


GENERATORS = [(Structured, 5), (Titled, 3), (Mutated, 2), (ClassScan, 1), (RandomBytes, 2)]


def Generate(rng, count):
    makers = [g for g, weight in GENERATORS for _ in range(weight)]
    for _ in range(count):
        maker = rng.choice(makers)
        yield maker.__name__, maker(rng), Name(rng)


# ---------------------------------------------------------------- running the tool


def ExpectedLine(data, name, routePorts):
    result, kind, title = model.InspectSong(data, name, routePorts)
    kindText = "-" if result == model.NOT_MIDI else str(kind)
    return ("%d\t%s\t%s\t" % (result, kindText, title.hex())).encode() + name + b"\n"


def SplitLines(output, names):
    """Cuts the tool's output into one line per file; names may hold any
    byte but NUL and '/', a newline included, so it is cut by their lengths."""
    lines, at = [], 0
    for name in names:
        start = at
        for _ in range(3):
            tab = output.find(b"\t", at)
            if tab < 0:
                return lines
            at = tab + 1
        at += len(name) + 1
        lines.append(output[start:at])
    return lines


def HexDump(data, limit=1024):
    rows = []
    for at in range(0, min(len(data), limit), 16):
        chunk = data[at : at + 16]
        text = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in chunk)
        rows.append("    %04x  %-47s  %s" % (at, chunk.hex(" "), text))
    return "\n".join(rows)


def RunBatch(tool, batch, routePorts):
    """batch: (what, path, data, name); returns the mismatches."""
    command = [tool, "--raw"] + ([] if routePorts else ["--no-route"])
    command += [os.fsencode(path) for _, path, _, _ in batch]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    expected = [ExpectedLine(data, name, routePorts) for _, _, data, name in batch]
    if run.returncode == 0 and run.stdout == b"".join(expected):
        return []
    if run.returncode != 0:
        print("rondelay-inspect exited with %d: %s"
              % (run.returncode, run.stderr.decode(errors="replace")))
    actual = SplitLines(run.stdout, [name for _, _, _, name in batch])
    mismatches = []
    for i, (what, path, data, name) in enumerate(batch):
        got = actual[i] if i < len(actual) else b"(no line)"
        if got != expected[i]:
            mismatches.append((what, routePorts, data, name, expected[i], got))
    return mismatches or [("exit status", routePorts, b"", b"", b"0", str(run.returncode).encode())]


def CheckAll(tool, cases, folder):
    """cases: an iterable of (what, data, name), or (what, path) for an
    existing file; the files of one batch at a time are on disk."""
    batch, mismatches, checks = [], [], 0

    def Flush():
        nonlocal checks
        for routePorts in (1, 0):
            mismatches.extend(RunBatch(tool, batch, routePorts))
            checks += len(batch)
        for _, path, _, _ in batch:
            if path.startswith(os.fsencode(folder)):
                os.remove(path)
                os.rmdir(os.path.dirname(path))
        batch.clear()

    for index, case in enumerate(cases):
        if len(case) == 2:
            what, path = case
            path = os.fsencode(path)
            with open(path, "rb") as f:
                data = f.read()
            name = os.path.basename(os.fsencode(path))
        else:
            what, data, name = case
            directory = os.path.join(folder, str(index))
            os.mkdir(directory)
            path = os.path.join(os.fsencode(directory), name)
            with open(path, "wb") as f:
                f.write(data)
        batch.append((what, path, data, name))
        if len(batch) == BATCH:
            Flush()
    if batch:
        Flush()
    return checks, mismatches


def Report(mismatches):
    for what, routePorts, data, name, expected, got in mismatches[:SHOWN_MISMATCHES]:
        mode = "routed" if routePorts else "--no-route"
        print("MISMATCH %s (%s), %d bytes, name %s" % (what, mode, len(data), name.hex()))
        print("  model: %r" % expected)
        print("  tool:  %r" % got)
        print(HexDump(data))


def DefaultTool():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.path.join(root, "build", "host", "tools", "rondelay-inspect")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=DefaultTool())
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()

    failures = TextCases()
    cases = []
    for what, data, name, result, kind, title in FixedCases():
        got = model.InspectSong(data, name, 1)
        unrouted = model.InspectSong(data, name, 0)
        if got != (result, kind, title):
            failures.append("model disagrees with the documented case '%s': %r" % (what, got))
        elif unrouted != (result, None if kind is None else model.DEFAULT, title):
            failures.append("model without routing, case '%s': %r" % (what, unrouted))
        if name:  # a file cannot have an empty base name
            cases.append(("fixed: " + what, data, name))
    for message in failures:
        print("MODEL: " + message)
    fixed = len(cases)

    def GivenFiles():
        prefixRng = random.Random(args.seed)
        for path in args.files:
            yield "file " + path, path
            with open(path, "rb") as f:
                prefix = bytes(prefixRng.randint(0, 255) for _ in range(128))
                name = os.path.basename(os.fsencode(path))
                yield "file %s after a prefix" % path, prefix + f.read(), name

    allCases = itertools.chain(cases, Generate(random.Random(args.seed), args.count), GivenFiles())
    with tempfile.TemporaryDirectory(prefix="crosscheck.") as folder:
        checks, mismatches = CheckAll(args.tool, allCases, folder)
    Report(mismatches)
    inFixed = sum(1 for m in mismatches if m[0].startswith("fixed: "))
    print("crosscheck: seed %d, %d fixed + %d generated + %d given files, %d checks, "
          "%d mismatches (%d in fixed cases)"
          % (args.seed, fixed, args.count, len(args.files), checks, len(mismatches), inFixed))
    return 1 if mismatches or failures else 0


if __name__ == "__main__":
    sys.exit(main())
