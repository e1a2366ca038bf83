// The single-file source: decides what a path names (an archive, a MIDI file,
// or a MIDI file behind a 128-byte prefix) and makes it ready to play. Its
// loader also serves the folder source for every file of a folder.
#include "sources/sources.h"

#include "playback/playback.h"
#include "services/shell_services.h"
#include "settings/settings.h"
#include "song/text.h"

int HasLzhExtension(const char* path) {
    const unsigned n = TextLength(path);
    if (n <= 4)
        return 0;
    const char* e = path + n - 4;
    return e[0] == '.' && (e[1] == 'L' || e[1] == 'l') && (e[2] == 'Z' || e[2] == 'z') &&
           (e[3] == 'H' || e[3] == 'h');
}

int OpenNamedFile(HWND window, const char* path, SongInfo* info, const char* caption) {
    if (HasLzhExtension(path))
        return OPEN_ARCHIVE;
    // The split does not know Shift-JIS: a second byte 0x5C counts as a
    // separator, and joining the parts gives the same path back.
    char folder[PATH_SIZE];
    CopyText(folder, sizeof folder, path);
    unsigned split = TextLength(folder);
    while (split > 0 && folder[split - 1] != '\\' && folder[split - 1] != ':')
        split--;
    const char* name = path + split;
    folder[split] = 0;
    const int r = LoadSongFile(window, folder, name, info, caption);
    return r == LOAD_FAILED ? OPEN_FAILED : r + 1;
}

// Replaces the temporary file with the bytes given; on failure the last
// error tells why. An older temporary file must never play in its place.
int WriteTempFile(const BYTE* bytes, DWORD count) {
    HANDLE temp = CreateFileA(shell.tempFilePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (temp == INVALID_HANDLE_VALUE)
        return 0;
    SetFilePointer(temp, 0, nullptr, FILE_END);
    DWORD written = 0;
    const BOOL ok = WriteFile(temp, bytes, count, &written, nullptr);
    DWORD error = GetLastError();
    if (ok && written != count)
        error = ERROR_DISK_FULL;
    CloseHandle(temp);
    SetLastError(error);
    return ok && written == count;
}

int LoadSongFile(HWND window, const char* folder, const char* name, SongInfo* info,
                 const char* caption) {
    // Folder and name together can exceed a path; such a file is refused,
    // never opened under a cut name.
    if (TextLength(folder) + TextLength(name) > PATH_SIZE - 1) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ShowSystemError(window, caption);
        return LOAD_FAILED;
    }
    char path[PATH_SIZE];
    CopyText(path, sizeof path, folder);
    AppendText(path, sizeof path, name);

    HANDLE file =
        CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ShowSystemError(window, caption);
        return LOAD_FAILED;
    }
    const DWORD size = GetFileSize(file, nullptr);
    // The whole file is read into memory; its size is limited only by the
    // memory that can be had. An empty file still gets a block to read into.
    HGLOBAL block =
        size == INVALID_FILE_SIZE ? nullptr : GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
    if (!block) {
        ShowSystemError(window, caption);
        CloseHandle(file);
        return LOAD_FAILED;
    }
    BYTE* bytes = static_cast<BYTE*>(GlobalLock(block));
    DWORD read = 0;
    int result = LOAD_FAILED;
    if (!ReadFile(file, bytes, size, &read, nullptr)) {
        ShowSystemError(window, caption);
    } else {
        const int k = InspectSong(bytes, read > INSPECT_WINDOW ? INSPECT_WINDOW : read, name,
                                  settings.routePorts != 0, info);
        if (k == NOT_MIDI)
            ShowNotMidi(window, path, CP_ACP, caption);
        else if (k == PREFIXED_MIDI &&
                 !WriteTempFile(bytes + MIDI_PREFIX_SIZE, read - MIDI_PREFIX_SIZE)) {
            ShowTempFileError(window, caption);
            result = LOAD_NO_TEMP;
        } else {
            result = k == PREFIXED_MIDI ? LOAD_PLAY_TEMP : LOAD_PLAY_PATH;
        }
    }
    GlobalUnlock(block);
    GlobalFree(block);
    CloseHandle(file);
    return result;
}

int PlaySingleFile(HWND window, const char* path, const char* caption) {
    SongInfo info;
    const int r = OpenNamedFile(window, path, &info, caption);
    if (r == OPEN_PLAY_PATH)
        return StartSequencePlayback(window, path, info);
    if (r == OPEN_PLAY_TEMP)
        return StartSequencePlayback(window, shell.tempFilePath, info);
    if (r != OPEN_NO_TEMP)
        ShowQuestion(window, textNotMidi, caption);
    return 0;
}
