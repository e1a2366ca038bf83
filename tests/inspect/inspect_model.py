"""A second, independent reading of song inspection, in Python over bytes.

crosscheck.py compares rondelay-inspect with it byte for byte; it is written
from the description of the behaviour, not from the C++ code.
"""

NOT_MIDI, PLAIN_MIDI, PREFIXED_MIDI = 0, 1, 2
DEFAULT, GS, XG, OTHER = 0, 1, 2, 3

WINDOW_LIMIT = 1024
PREFIX_LENGTH = 128
TITLE_ROOM = 63  # bytes of text; the 64th byte of the record is the terminator
UNKNOWN_TITLE = b"RONDELAY"


def IsLeadByte(byte):
    # Wider than strict Shift-JIS on purpose: 0x80 and 0xFD..0xFF count too.
    return 0x80 <= byte <= 0x9F or byte >= 0xE0


def CutAtZero(text):
    zero = text.find(b"\x00")
    return text if zero < 0 else text[:zero]


def DropTrailingLeadByte(text):
    """Returns text (a zero-terminated text, given without its terminator)
    with a lead byte that stands alone at its end removed."""
    text = CutAtZero(text)
    i = 0
    while i < len(text):
        if IsLeadByte(text[i]):
            if i + 1 == len(text):
                return text[:i]
            i += 2
        else:
            i += 1
    return text


def CollapseSpaces(text):
    """Every space whose next byte is a space or the end goes."""
    text = CutAtZero(text)
    kept = bytearray()
    for i, byte in enumerate(text):
        if byte == 0x20 and (i + 1 == len(text) or text[i + 1] == 0x20):
            continue
        kept.append(byte)
    return bytes(kept)


def NextTextEvent(window, end, position):
    """Returns (type, text, position after what was read); type 0 and text
    None when no text event starts before end (position where the search
    stopped)."""
    while True:
        while position < end and window[position] != 0xFF:
            position += 1
        if not position + 4 < end:
            return 0, None, position
        eventType = window[position + 1]
        length = window[position + 2]
        position += 3
        if eventType == 0 or eventType > 7:
            # The announced data is not skipped: the search resumes right
            # after the length byte.
            continue
        stop = min(position + length, end)
        text = window[position:stop]
        position = stop
        return eventType, text, position


def FindTitleInTrack(window, start, n, trackLength):
    """Returns the title that one track yields, b"" when none."""
    end = min(start + trackLength, n)
    nameSlot = b""
    textSlot = b""
    position = start
    while True:
        eventType, text, position = NextTextEvent(window, end, position)
        if eventType == 0:
            break
        if eventType == 1 and not textSlot:
            textSlot = CutAtZero(text)
        elif eventType == 3 and not nameSlot:
            nameSlot = CutAtZero(text)
        if nameSlot and textSlot:
            break
    return nameSlot if nameSlot else textSlot


def ClassifySong(window, routePorts):
    if not routePorts:
        return DEFAULT
    for i in range(len(window) - 2):
        if window[i] == 0xF0:
            if window[i + 2] == 0x41:
                return GS
            if window[i + 2] == 0x43:
                return XG
    return OTHER


def FindTitle(window, base):
    n = len(window)
    if n < base + 8:
        return b""
    headerLength = window[base + 6] * 256 + window[base + 7]
    chunk = base + 8 + headerLength
    limit = n - 12
    while chunk < limit:
        if window[chunk : chunk + 4] != b"MTrk":
            break
        trackLength = window[chunk + 6] * 256 + window[chunk + 7]
        found = FindTitleInTrack(window, chunk + 8, n, trackLength)
        if found:
            return found
        chunk = chunk + 8 + trackLength
    return b""


def ComposeTitle(found, name):
    found = CollapseSpaces(DropTrailingLeadByte(found))
    composition = found + (b" - " if found else b"") + CutAtZero(name)
    return DropTrailingLeadByte(composition[:TITLE_ROOM])


def InspectSong(song, name, routePorts):
    """Returns (result, kind, title): kind is None for result 0, where the
    program leaves it untouched; title is the text without its terminator."""
    window = bytes(song[:WINDOW_LIMIT])
    n = len(window)
    if n < 14:
        return NOT_MIDI, None, UNKNOWN_TITLE
    if window[0:4] == b"MThd":
        base = 0
    elif n >= PREFIX_LENGTH + 4 and window[PREFIX_LENGTH : PREFIX_LENGTH + 4] == b"MThd":
        base = PREFIX_LENGTH
    else:
        return NOT_MIDI, None, UNKNOWN_TITLE
    title = ComposeTitle(FindTitle(window, base), name)
    kind = ClassifySong(window[base:], routePorts)
    return (PREFIXED_MIDI if base else PLAIN_MIDI), kind, title
