// The receiving side of the hand-off: the record that a second start wrote,
// read and answered at once, and the handed-over file played.
#include "app/shell.h"

#include "playback/playback.h"
#include "settings/settings.h"
#include "song/text.h"
#include "sources/sources.h"

#include <string.h>

// The sender waits for the answer: it gets it before the box, so that it
// does not take the box's wait for a player that does not answer.
static int RefuseHandoff(HWND window, const char* caption) {
    const DWORD error = GetLastError();
    ReplyMessage(HANDOFF_FAILED);
    SetLastError(error);
    ShowSystemError(window, caption);
    return 0;
}

int ReceiveHandoff(HWND window, char* path) {
    HANDLE block = OpenFileMappingA(FILE_MAP_READ, FALSE, HANDOFF_SHARE_NAME);
    // No block at all: a sender that gave up waiting for this window has
    // closed it and told its user; its message has come late.
    if (!block && GetLastError() == ERROR_FILE_NOT_FOUND) {
        ReplyMessage(HANDOFF_FAILED);
        return 0;
    }
    if (!block)
        return RefuseHandoff(window, "RONDELAY(OPEN SHARED MEMORY)");
    const char* record =
        static_cast<const char*>(MapViewOfFile(block, FILE_MAP_READ, 0, 0, PATH_SIZE));
    if (!record) {
        RefuseHandoff(window, "RONDELAY(SHARED MEMORY READ MAP)");
        CloseHandle(block);
        return 0;
    }
    // Read before the answer: once answered, the sender may close the block.
    memcpy(path, record, PATH_SIZE);
    // The record comes from another process and may lack its terminator.
    path[PATH_SIZE - 1] = 0;
    if (!UnmapViewOfFile(record)) {
        RefuseHandoff(nullptr, "RONDELAY(SHARED MEMORY READ UNMAP)");
        CloseHandle(block);
        return 0;
    }
    if (!CloseHandle(block))
        return RefuseHandoff(window, "RONDELAY(CLOSE SHARED MEMORY)");
    ReplyMessage(HANDOFF_TAKEN);
    return 1;
}

void PlayHandoff(HWND window) {
    MenusBusy();
    if (player.autoAdvance != 0) {
        player.launchMode = HandoffPending;
        player.autoAdvance = 0;
        StopPlayback(window);
        return;
    }
    SongInfo info;
    const int r = OpenNamedFile(window, shell.handoffPath, &info, captionProgram);
    if (r == OPEN_FAILED || r == OPEN_NO_TEMP) {
        MenusForIdle();
        return;
    }
    if (r == OPEN_ARCHIVE) {
        settings.archiveMode = 1;
        const int started = StartArchiveSequence(window, shell.handoffPath, captionProgram);
        SaveSequence(window);
        if (!started)
            EndProgram(window);
        return;
    }
    if (!PlayUntilQuit(window, r, info)) {
        player.autoAdvance = 0;
        player.launchMode = Interactive;
        MenusForIdle();
    }
}

void OnHandoff(HWND window) {
    // Once the record is read the second instance has its answer: it may
    // end, and the boxes that playing the file may show do not hold it.
    if (ReceiveHandoff(window, shell.handoffPath))
        PlayHandoff(window);
}
