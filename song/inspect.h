// Song inspection: whether a song's first kilobyte is a Standard MIDI File
// (from its first byte or behind a 128-byte prefix), its display title, and
// its class for port routing.
#pragma once

#include "platform/win32.h"

enum SongKind : int { // 32 bits on both builds
    Default = 0,      // routing is off; no classification was made
    GS = 1,           // the first F0 .. 41 found
    XG = 2,           // the first F0 .. 43 found
    Other = 3,        // routing is on and no such message was found
};

#define SONG_TITLE_SIZE 64

struct SongInfo {
    SongKind kind;
    char title[SONG_TITLE_SIZE]; // at most 63 bytes of CP932 text
    // Where the title's bytes of the ANSI code page begin: the file's name
    // part, which comes from its path. An archive entry's name is CP932 like
    // the song's own text, and starts no such part (the title's length).
    unsigned ansiStart;
};

// Results of InspectSong.
enum {
    NOT_MIDI = 0,
    PLAIN_MIDI = 1,
    PREFIXED_MIDI = 2,
};

// The window inspected, and the fixed prefix some files carry before "MThd".
#define INSPECT_WINDOW 1024
#define MIDI_PREFIX_SIZE 128

// With routePorts off no class is looked for and the kind is Default.
int InspectSong(const BYTE* bytes, DWORD length, const char* name, bool routePorts, SongInfo* info);

// Working texts of one event or one found title: 255 bytes and a terminator.
#define EVENT_TEXT_SIZE 256

int NextTextEvent(char* eventText, DWORD end, DWORD* position, const BYTE* bytes);
SongKind ClassifySong(int count, const BYTE* bytes);
