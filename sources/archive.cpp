// The archive source: the MIDI entries of an LZH archive, listed, extracted
// one at a time into memory, inspected and written to the temporary file,
// through the archive library's five entry points when it is installed.
#include "sources/sources.h"

#include "playback/playback.h"
#include "services/player_state.h"
#include "services/shell_services.h"
#include "settings/settings.h"
#include "song/text.h"

#include <string.h>

typedef HANDLE HARC;
typedef HARC(WINAPI* OpenArchiveProc)(HWND, LPCSTR, DWORD);
typedef int(WINAPI* CloseArchiveProc)(HARC);
typedef int(WINAPI* FindFirstProc)(HARC, LPCSTR, void*);
typedef int(WINAPI* FindNextProc)(HARC, void*);
typedef int(WINAPI* ExtractMemProc)(HWND, LPCSTR, LPBYTE, DWORD, LPDWORD, LPWORD, LPDWORD);

static HMODULE library;
static OpenArchiveProc openArchive;
static CloseArchiveProc closeArchive;
static FindFirstProc findFirst;
static FindNextProc findNext;
static ExtractMemProc extractMem;

// The library shows no error boxes of its own in this mode.
static const DWORD quietMode = 0x800000;

// The entry record the library fills: the original size at byte 0 and the
// zero-terminated name at byte 26 are all the program reads.
static const unsigned recordSize = 560;
static const unsigned recordNameOffset = 26;
static const unsigned recordNameSize = 513;

// A Shift-JIS lead byte as the library reads names: its next byte is the
// character's second half, compared exactly.
static bool IsLibraryLeadByte(BYTE c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

static BYTE Upper(BYTE c) {
    return c >= 'a' && c <= 'z' ? static_cast<BYTE>(c - 'a' + 'A') : c;
}

// Equal as the library matches the name of an entry to extract: ASCII
// letters in any case, two-byte characters exactly.
static bool SameLibraryName(const char* a, const char* b) {
    const BYTE* x = reinterpret_cast<const BYTE*>(a);
    const BYTE* y = reinterpret_cast<const BYTE*>(b);
    while (*x && *y) {
        if (IsLibraryLeadByte(*x) && x[1]) {
            if (x[0] != y[0] || x[1] != y[1])
                return false;
            x += 2;
            y += 2;
            continue;
        }
        if (Upper(*x) != Upper(*y) || (IsLibraryLeadByte(*y) && y[1]))
            return false;
        x++;
        y++;
    }
    return !*x && !*y;
}

// FNV-1a over the name as SameLibraryName compares it, so that equal names
// hash alike and a listing of many names with a long common start stays
// quick: comparing each with every one before took tens of milliseconds.
static DWORD LibraryNameHash(const char* name) {
    DWORD hash = 2166136261u;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(name); *p; p++) {
        const bool pair = IsLibraryLeadByte(*p) && p[1];
        hash = (hash ^ (pair ? *p : Upper(*p))) * 16777619u;
        if (pair)
            hash = (hash ^ *++p) * 16777619u;
    }
    return hash;
}

// The library extracts the first entry of a name, so a later one of the same
// name can never be reached.
static bool NameListedBefore(const char* name, DWORD hash, char (*names)[ARCHIVE_NAME_SIZE],
                             const DWORD* hashes, DWORD count) {
    for (DWORD i = 0; i < count; i++)
        if (hashes[i] == hash && SameLibraryName(names[i], name))
            return true;
    return false;
}

template <typename Proc> static Proc EntryPoint(const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

void LoadArchiveLibrary() {
    const UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    library = LoadLibraryA("UNLHA32.DLL");
    SetErrorMode(previous);
    if (!library)
        return;
    openArchive = EntryPoint<OpenArchiveProc>("UnlhaOpenArchive");
    closeArchive = EntryPoint<CloseArchiveProc>("UnlhaCloseArchive");
    findFirst = EntryPoint<FindFirstProc>("UnlhaFindFirst");
    findNext = EntryPoint<FindNextProc>("UnlhaFindNext");
    extractMem = EntryPoint<ExtractMemProc>("UnlhaExtractMem");
    // A library without all five entry points counts as absent.
    if (!openArchive || !closeArchive || !findFirst || !findNext || !extractMem)
        FreeArchiveLibrary();
}

void FreeArchiveLibrary() {
    if (library)
        FreeLibrary(library);
    library = nullptr;
    openArchive = nullptr;
    closeArchive = nullptr;
    findFirst = nullptr;
    findNext = nullptr;
    extractMem = nullptr;
}

int ArchiveLibraryLoaded() {
    return library != nullptr;
}

DWORD ListArchive(HWND window, const char* archivePath, DWORD most,
                  char (*names)[ARCHIVE_NAME_SIZE], DWORD* sizes) {
    if (!library)
        return 0;
    HARC archive = openArchive(window, archivePath, quietMode);
    if (!archive)
        return 0;
    // The listing's arrays hold no more.
    if (most > ARCHIVE_MAX_ENTRIES)
        most = ARCHIVE_MAX_ENTRIES;
    BYTE record[recordSize];
    memset(record, 0, sizeof record);
    DWORD hashes[ARCHIVE_MAX_ENTRIES];
    DWORD count = 0;
    int r = findFirst(archive, "*.MID", record);
    while (r == 0 && most > 0) {
        char* name = reinterpret_cast<char*>(record + recordNameOffset);
        name[recordNameSize - 1] = 0;
        DWORD size;
        memcpy(&size, record, sizeof size);
        // The entry name goes into the library's command between double
        // quotes; a name holding one would change what the library is asked.
        const DWORD hash = LibraryNameHash(name);
        if (TextLength(name) < ARCHIVE_NAME_SIZE && size < ARCHIVE_MAX_ENTRY_SIZE &&
            !strchr(name, '"') && !NameListedBefore(name, hash, names, hashes, count)) {
            CopyText(names[count], ARCHIVE_NAME_SIZE, name);
            sizes[count] = size;
            hashes[count] = hash;
            count++;
        }
        r = findNext(archive, record);
        if (count >= most)
            break;
    }
    closeArchive(archive);
    return count;
}

int ExtractArchiveSong(HWND window, const char* archivePath, const char* entryName, DWORD size,
                       SongInfo* info) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size + 1);
    if (!block)
        return 0;
    BYTE* bytes = static_cast<BYTE*>(GlobalLock(block));

    char command[512] = "-n \"";
    AppendText(command, sizeof command, archivePath);
    AppendText(command, sizeof command, "\" \"");
    AppendText(command, sizeof command, entryName);
    AppendText(command, sizeof command, "\"");

    // Only an extraction that delivered exactly the listed bytes is the listed
    // entry; with fewer, the rest of the block holds whatever it held before.
    int result = 0;
    DWORD written = 0;
    if (extractMem &&
        extractMem(window, command, bytes, size + 1, nullptr, nullptr, &written) == 0 &&
        written == size) {
        const int k = InspectSong(bytes, size, entryName, settings.routePorts != 0, info);
        info->ansiStart = sizeof info->title; // the entry's name is CP932 too
        if (k == NOT_MIDI)
            ShowNotMidi(window, entryName, 932, captionProgram);
        else if (k == PREFIXED_MIDI)
            result = WriteTempFile(bytes + MIDI_PREFIX_SIZE, size - MIDI_PREFIX_SIZE);
        else
            result = WriteTempFile(bytes, size);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return result;
}

int NextArchiveSong(HWND window, const char* archivePath, char* playPath, SongInfo* info,
                    const char*) {
    CopyText(playPath, PATH_SIZE, shell.tempFilePath);
    if (player.programEnd == EndDone)
        return 0;
    if (archivePath) {
        // A folder search that a sequence left open goes before the listing.
        CloseSourceCursor();
        CopyText(sequence.archiveListing.archivePath, sizeof sequence.archiveListing.archivePath,
                 archivePath);
        sequence.archiveListing.entryCount =
            ListArchive(window, sequence.archiveListing.archivePath, ARCHIVE_MAX_ENTRIES,
                        sequence.archiveListing.entryNames, sequence.archiveListing.entrySizes);
        sequence.sourceCursor = sequence.archiveListing.entryCount > 0 ? ARCHIVE_CURSOR : NO_CURSOR;
    }
    if (sequence.sourceCursor == NO_CURSOR)
        return 0;
    // A position outside the listing addresses no entry.
    while (settings.contLine >= 1 && settings.contLine <= sequence.archiveListing.entryCount) {
        // Shutdown, after a log-off inside an entry's box, has closed the
        // listing under the loop.
        if (sequence.sourceCursor == NO_CURSOR)
            return 0;
        const DWORD i = settings.contLine - 1;
        if (ExtractArchiveSong(window, sequence.archiveListing.archivePath,
                               sequence.archiveListing.entryNames[i],
                               sequence.archiveListing.entrySizes[i], info))
            return 1;
        settings.contLine++;
    }
    sequence.sourceCursor = NO_CURSOR;
    return 0;
}

int StartArchiveSequence(HWND window, const char* archivePath, const char* caption) {
    settings.contLine = 1;
    CopyText(settings.contDir, sizeof settings.contDir, archivePath);
    char playPath[PATH_SIZE];
    SongInfo info;
    if (!NextArchiveSong(window, settings.contDir, playPath, &info, caption)) {
        settings.contLine = 0;
        ShowQuestion(window, textMidiNotFound, caption);
        return 0;
    }
    return StartSequencePlayback(window, playPath, info);
}
