// The folder source: every playable MIDI file of one folder in the order of
// the platform's folder search, and the cursor that any sequence keeps open.
#include "sources/sources.h"

#include "playback/playback.h"
#include "services/player_state.h"
#include "services/shell_services.h"
#include "settings/settings.h"
#include "song/narrow_path.h"
#include "song/text.h"

SequenceCursor sequence;

// The search of a folder's songs. It is wide, so that a name beyond CP932
// comes with its short name, never as a best fit that may be another file's
// name; the 9x family has only the A search, whose names are the files' own.
static HANDLE FindFirstSong(const char* folder) {
    WCHAR pattern[PATH_SIZE + 5];
    WidenPath(folder, pattern, PATH_SIZE);
    static const WCHAR allSongs[] = {'*', '.', 'M', 'I', 'D', 0};
    const int used = WideLength(pattern);
    for (int i = 0; i < 6; i++)
        pattern[used + i] = allSongs[i];
    HANDLE search = FindFirstFileW(pattern, &sequence.entry);
    sequence.ansiSearch =
        search == INVALID_HANDLE_VALUE && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;
    if (!sequence.ansiSearch)
        return search;
    char ansiPattern[PATH_SIZE + 5];
    CopyText(ansiPattern, sizeof ansiPattern, folder);
    AppendText(ansiPattern, sizeof ansiPattern, "*.MID");
    return FindFirstFileA(ansiPattern, &sequence.ansiEntry);
}

// Moves the search on; at its end, or when it fails, the search is closed.
static bool FetchNextEntry(HWND window, const char* caption) {
    // Shutdown, after a log-off inside one of the sequence's boxes, may have
    // closed the search under the caller.
    if (sequence.sourceCursor == NO_CURSOR)
        return false;
    if (sequence.ansiSearch ? FindNextFileA(sequence.sourceCursor, &sequence.ansiEntry)
                            : FindNextFileW(sequence.sourceCursor, &sequence.entry))
        return true;
    if (GetLastError() != ERROR_NO_MORE_FILES)
        ShowSystemError(window, caption);
    // Shutdown, inside that box, may have closed the search already.
    if (sequence.sourceCursor != NO_CURSOR)
        FindClose(sequence.sourceCursor);
    sequence.sourceCursor = NO_CURSOR;
    return false;
}

static int FitName(const char* found, char* name, unsigned room) {
    if (!found[0] || TextLength(found) >= room)
        return 0;
    CopyText(name, room, found);
    return 1;
}

// The current entry's name in CP932, where the folder leaves room for it: its
// own, else its short name (which Windows may not make). 0 when it has
// neither: it cannot be opened.
static int EntryName(char* name) {
    const unsigned room = PATH_SIZE - TextLength(sequence.currentFolder);
    if (sequence.ansiSearch)
        return FitName(sequence.ansiEntry.cFileName, name, room) ||
               FitName(sequence.ansiEntry.cAlternateFileName, name, room);
    return NarrowExact(sequence.entry.cFileName, -1, name, room) ||
           (sequence.entry.cAlternateFileName[0] &&
            NarrowExact(sequence.entry.cAlternateFileName, -1, name, room));
}

// Loads the current entry and the ones after it until one is playable.
static int NextPlayableEntry(HWND window, char* playPath, SongInfo* info, const char* caption) {
    for (;;) {
        char name[PATH_SIZE];
        const DWORD attributes = sequence.ansiSearch ? sequence.ansiEntry.dwFileAttributes
                                                     : sequence.entry.dwFileAttributes;
        const bool file = !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (file && !EntryName(name)) {
            // Skipped as an unreadable file is, after its box.
            if (sequence.ansiSearch)
                WidenPath(sequence.ansiEntry.cFileName, sequence.entry.cFileName, MAX_PATH);
            ShowUnusableName(window, sequence.currentFolder, sequence.entry.cFileName, caption);
        } else if (file) {
            const int r = LoadSongFile(window, sequence.currentFolder, name, info, caption);
            if (r == LOAD_PLAY_PATH) {
                CopyText(playPath, PATH_SIZE, sequence.currentFolder);
                AppendText(playPath, PATH_SIZE, name);
                return 1;
            }
            if (r == LOAD_PLAY_TEMP) {
                CopyText(playPath, PATH_SIZE, shell.tempFilePath);
                return 1;
            }
        }
        if (!FetchNextEntry(window, caption))
            return 0;
    }
}

int NextFolderSong(HWND window, const char* folder, char* playPath, SongInfo* info,
                   const char* caption) {
    // Shutdown has closed the search, also one that a box of this sequence
    // was waiting in: no new one starts.
    if (player.programEnd == EndDone)
        return 0;
    if (folder) {
        // A search that a sequence left open goes before a new one starts.
        CloseSourceCursor();
        CopyText(sequence.currentFolder, sizeof sequence.currentFolder, folder);
        sequence.sourceCursor = FindFirstSong(folder);
        if (sequence.sourceCursor == INVALID_HANDLE_VALUE) {
            sequence.sourceCursor = NO_CURSOR;
            // A folder without matches is not an error of its own.
            if (GetLastError() != ERROR_FILE_NOT_FOUND)
                ShowSystemError(window, caption);
            return 0;
        }
        return NextPlayableEntry(window, playPath, info, caption);
    }
    if (sequence.sourceCursor == NO_CURSOR || !FetchNextEntry(window, caption))
        return 0;
    return NextPlayableEntry(window, playPath, info, caption);
}

void CloseSourceCursor() {
    if (sequence.sourceCursor == NO_CURSOR)
        return;
    // An archive listing stays in memory; only a folder search is closed.
    if (sequence.sourceCursor != ARCHIVE_CURSOR)
        FindClose(sequence.sourceCursor);
    sequence.sourceCursor = NO_CURSOR;
}

int StartFolderSequence(HWND window, const char* folder, const char* caption) {
    settings.contLine = 1;
    CopyText(settings.contDir, sizeof settings.contDir, settings.lastDir);
    char playPath[PATH_SIZE];
    SongInfo info;
    if (!NextFolderSong(window, folder, playPath, &info, caption)) {
        settings.contLine = 0;
        ShowQuestion(window, textMidiNotFound, caption);
        return 0;
    }
    if (StartSequencePlayback(window, playPath, info))
        return 1;
    // The first song did not start: the sequence ends, and its search with it.
    CloseSourceCursor();
    return 0;
}
