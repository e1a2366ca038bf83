// Song inspection. This is a pattern reading of the file's head, not a
// parser: chunk lengths use their two low bytes only, text events are found
// by scanning for 0xFF with a one-byte length, and the class comes from a
// scan of every byte for 0xF0. Nothing at or after the window's end is read.
#include "song/inspect.h"

#include "song/text.h"

static bool IsTag(const BYTE* p, const char* tag) {
    return p[0] == tag[0] && p[1] == tag[1] && p[2] == tag[2] && p[3] == tag[3];
}

static DWORD LowLength(const BYTE* p) {
    return static_cast<DWORD>(p[0]) * 256 + p[1];
}

int NextTextEvent(char* eventText, DWORD end, DWORD* position, const BYTE* bytes) {
    DWORD pos = *position;
    for (;;) {
        while (pos < end && bytes[pos] != 0xFF)
            pos++;
        if (!(pos + 4 < end)) {
            *position = pos;
            return 0;
        }
        const int type = bytes[pos + 1];
        const DWORD count = bytes[pos + 2];
        pos += 3;
        // The announced bytes of a foreign event are not skipped: the search
        // goes on right after its length byte.
        if (type == 0 || type > 7)
            continue;
        DWORD copied = 0;
        while (copied < count && pos < end)
            eventText[copied++] = static_cast<char>(bytes[pos++]);
        eventText[copied] = 0;
        *position = pos;
        return type;
    }
}

static void FindTitleInTrack(const BYTE* bytes, DWORD start, DWORD n, DWORD trackLength,
                             char* found) {
    DWORD end = start + trackLength;
    if (end > n)
        end = n;
    char eventText[EVENT_TEXT_SIZE];
    char name[EVENT_TEXT_SIZE] = {0};
    char text[EVENT_TEXT_SIZE] = {0};
    DWORD position = start;
    for (;;) {
        const int type = NextTextEvent(eventText, end, &position, bytes);
        if (type == 0)
            break;
        // An event whose text is empty or starts with a zero byte leaves its
        // slot empty, so that a later event of the same type can fill it.
        if (type == 1 && text[0] == 0)
            CopyText(text, sizeof text, eventText);
        if (type == 3 && name[0] == 0)
            CopyText(name, sizeof name, eventText);
        if (name[0] && text[0])
            break;
    }
    if (name[0])
        CopyText(found, EVENT_TEXT_SIZE, name);
    else if (text[0])
        CopyText(found, EVENT_TEXT_SIZE, text);
}

SongKind ClassifySong(int count, const BYTE* bytes) {
    // The byte after F0, a one-byte length, is never looked at.
    for (int i = 0; i < count - 2; i++) {
        if (bytes[i] != 0xF0)
            continue;
        if (bytes[i + 2] == 0x41)
            return GS;
        if (bytes[i + 2] == 0x43)
            return XG;
    }
    return Other;
}

int InspectSong(const BYTE* bytes, DWORD length, const char* name, bool routePorts,
                SongInfo* info) {
    CopyText(info->title, sizeof info->title, "RONDELAY");
    info->ansiStart = sizeof info->title;
    const DWORD n = length > INSPECT_WINDOW ? INSPECT_WINDOW : length;
    if (n < 14)
        return NOT_MIDI;
    DWORD base;
    if (IsTag(bytes, "MThd"))
        base = 0;
    else if (n >= MIDI_PREFIX_SIZE + 4 && IsTag(bytes + MIDI_PREFIX_SIZE, "MThd"))
        base = MIDI_PREFIX_SIZE;
    else
        return NOT_MIDI;

    char found[EVENT_TEXT_SIZE] = {0};
    if (n >= base + 8) {
        DWORD chunk = base + 8 + LowLength(bytes + base + 6);
        const DWORD limit = n - 12;
        while (chunk < limit) {
            if (!IsTag(bytes + chunk, "MTrk"))
                break;
            const DWORD trackLength = LowLength(bytes + chunk + 6);
            FindTitleInTrack(bytes, chunk + 8, n, trackLength, found);
            if (found[0])
                break;
            chunk += 8 + trackLength;
        }
    }

    // Dropping the lone lead byte first lets the space before it go too.
    DropTrailingLeadByte(found);
    CollapseSpaces(found);
    char title[SONG_TITLE_SIZE];
    CopyText(title, sizeof title, found);
    if (found[0])
        AppendText(title, sizeof title, " - ");
    info->ansiStart = TextLength(title);
    AppendText(title, sizeof title, name);
    DropTrailingLeadByte(title);
    CopyText(info->title, sizeof info->title, title);

    info->kind = Default;
    if (routePorts)
        info->kind = ClassifySong(static_cast<int>(n - base), bytes + base);
    return base == MIDI_PREFIX_SIZE ? PREFIXED_MIDI : PLAIN_MIDI;
}
