// Song sources: a named file, a folder or an LZH archive turned into playable
// files, and the position in the sequence.
#pragma once

#include "platform/win32.h"
#include "song/inspect.h"
#include "song/text.h"

// --- Single file --------------------------------------------------------------
// OpenNamedFile results. No temp: a MIDI file behind a prefix whose
// temporary copy could not be written; its box has said why, and no box
// that calls it missing or no MIDI file may follow.
enum {
    OPEN_FAILED = 0,
    OPEN_ARCHIVE = 1,
    OPEN_PLAY_PATH = 2,
    OPEN_PLAY_TEMP = 3,
    OPEN_NO_TEMP = 4
};
// LoadSongFile results.
enum { LOAD_FAILED = 0, LOAD_PLAY_PATH = 1, LOAD_PLAY_TEMP = 2, LOAD_NO_TEMP = 3 };

int HasLzhExtension(const char* path);
int OpenNamedFile(HWND window, const char* path, SongInfo* info, const char* caption);
int LoadSongFile(HWND window, const char* folder, const char* name, SongInfo* info,
                 const char* caption);
int PlaySingleFile(HWND window, const char* path, const char* caption);
// The temporary file, written whole; 0 with the last error set on failure.
int WriteTempFile(const BYTE* bytes, DWORD count);

// --- The sequence cursor -----------------------------------------------------
// The cursor of the current sequence: none, an archive listing, or the handle
// of an open folder search.
#define NO_CURSOR ((HANDLE)0)
#define ARCHIVE_CURSOR ((HANDLE)(LONG_PTR)-2)

#define ARCHIVE_MAX_ENTRIES 1024
#define ARCHIVE_NAME_SIZE 64
#define ARCHIVE_MAX_ENTRY_SIZE 0x100000u

struct ArchiveListing {
    char entryNames[ARCHIVE_MAX_ENTRIES][ARCHIVE_NAME_SIZE];
    DWORD entrySizes[ARCHIVE_MAX_ENTRIES];
    DWORD entryCount;
    char archivePath[PATH_SIZE];
};

// Where the current sequence stands, all 0 at start (no cursor).
struct SequenceCursor {
    HANDLE sourceCursor;
    char currentFolder[PATH_SIZE]; // the folder of a folder sequence
    WIN32_FIND_DATAW entry;        // the folder search's current entry
    WIN32_FIND_DATAA ansiEntry;    // the same where the search is ANSI
    int ansiSearch;                // the system has only the A search (9x)
    ArchiveListing archiveListing; // the entries of an archive sequence
};
extern SequenceCursor sequence;

// --- Folder -------------------------------------------------------------------
int NextFolderSong(HWND window, const char* folder, char* playPath, SongInfo* info,
                   const char* caption);
void CloseSourceCursor();
int StartFolderSequence(HWND window, const char* folder, const char* caption);

// --- Archive ------------------------------------------------------------------
void LoadArchiveLibrary();
void FreeArchiveLibrary();
int ArchiveLibraryLoaded();
DWORD ListArchive(HWND window, const char* archivePath, DWORD most,
                  char (*names)[ARCHIVE_NAME_SIZE], DWORD* sizes);
int ExtractArchiveSong(HWND window, const char* archivePath, const char* entryName, DWORD size,
                       SongInfo* info);
int NextArchiveSong(HWND window, const char* archivePath, char* playPath, SongInfo* info,
                    const char* caption);
int StartArchiveSequence(HWND window, const char* archivePath, const char* caption);

// --- Sequence advance and resume --------------------------------------------
int NextSequenceSong(HWND window, const char* start, char* playPath, SongInfo* info,
                     const char* caption);
int AdvanceSequence(HWND window, char* playPath, SongInfo* info, const char* caption);
void OnResume(HWND window);
