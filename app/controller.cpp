// The player controller: Start, Next, Stop, the file from the command line
// and the orderly stop of everything at the end.
#include "app/shell.h"

#include "playback/playback.h"
#include "settings/settings.h"
#include "song/text.h"
#include "sources/sources.h"

#include <string.h>

int autoAdvance;
LaunchMode launchMode;
int uiBusy;
UINT defaultTrayCommand;
ProgramEnd programEnd;

static const char titleSelect[] = "ＭＩＤＩファイル選択";
static const char titleSelectFolder[] = "ＭＩＤＩファイル選択（ディレクトリモード）";
static const char titleSelectArchive[] = "ＭＩＤＩファイル選択（ＬＺＨファイル）";

// The type lists of the open-file dialog, as pairs of shown text and pattern.
static const char filterWithArchives[] = "MIDI ﾌｱｲﾙ *.mid\0*.MID\0"
                                         "LZH ﾌｱｲﾙ *.lzh\0*.LZH\0"
                                         "すべてのファイル *.*\0*.*\0";
static const char filterMidiOnly[] = "MIDI ﾌｱｲﾙ *.mid\0*.MID\0"
                                     "すべてのファイル *.*\0*.*\0";

// Shows the open-file dialog; false when it was cancelled or failed.
static bool ChooseFile(HWND window, const char* title, char* path, unsigned* nameOffset) {
    CopyText(path, PATH_SIZE, "*.mid");
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = ArchiveLibraryLoaded() ? filterWithArchives : filterMidiOnly;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = PATH_SIZE;
    ofn.lpstrInitialDir = settings.lastDir;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    SetForegroundWindow(window);
    if (!GetOpenFileNameA(&ofn))
        return false;
    *nameOffset = ofn.nFileOffset < PATH_SIZE ? ofn.nFileOffset : 0;
    return true;
}

void OnStart(HWND window) {
    MenusBusy();
    uiBusy = 1;
    const char* title = settings.dirPlay ? titleSelectFolder : titleSelect;
    char path[PATH_SIZE];
    unsigned nameOffset = 0;
    if (!ChooseFile(window, title, path, &nameOffset)) {
        MenusForIdle();
        uiBusy = 0;
        return;
    }
    CopyText(settings.lastDir, nameOffset + 1 < PATH_SIZE ? nameOffset + 1 : PATH_SIZE, path);

    int started;
    if (HasLzhExtension(path)) {
        settings.archiveMode = 1;
        started = StartArchiveSequence(window, path, titleSelectArchive);
    } else {
        settings.archiveMode = 0;
        if (settings.dirPlay == 1)
            started = StartFolderSequence(window, settings.lastDir, title);
        else
            started = PlaySingleFile(window, path, title);
    }
    if (started) {
        SaveSettings(window, SETTINGS_SOURCE);
        SaveSettings(window, SETTINGS_POSITION);
    } else {
        // Nothing was saved: the stored values undo what the attempt changed.
        LoadSettings(window);
        MenusForIdle();
    }
    uiBusy = 0;
}

void OnNext(HWND window) {
    // The notice of the stopped song starts the next one: autoAdvance stays 1.
    if (settings.dirPlay != 1 || launchMode != Interactive)
        return;
    uiBusy = 1;
    MenusBusy();
    StopPlayback(window);
    uiBusy = 0;
}

void OnStop(HWND window) {
    uiBusy = 1;
    MenusBusy();
    if (launchMode == HandoffPending)
        launchMode = QuitAfterSong;
    autoAdvance = 0;
    StopPlayback(window);
    uiBusy = 0;
}

void OnPlayCommandLine(HWND window) {
    MenusBusy();
    SongInfo info;
    const int r = OpenNamedFile(window, handoffPath, &info, captionProgram);
    if (r == OPEN_FAILED) {
        ShowQuestion(window, textMidiNotFound, captionProgram);
        EndProgram(window);
        return;
    }
    if (r == OPEN_ARCHIVE) {
        settings.archiveMode = 1;
        if (StartArchiveSequence(window, handoffPath, captionProgram)) {
            SaveSettings(window, SETTINGS_SOURCE);
            SaveSettings(window, SETTINGS_POSITION);
        } else {
            EndProgram(window);
        }
        return;
    }
    if (!PlayUntilQuit(window, r, info))
        EndProgram(window);
}

int PlayUntilQuit(HWND window, int openResult, const SongInfo& info) {
    launchMode = QuitAfterSong;
    autoAdvance = 1;
    return StartPlayback(window, openResult == OPEN_PLAY_PATH ? handoffPath : tempFilePath,
                         info.kind, info.title);
}

void EndProgram(HWND window) {
    if (programEnd == NotEnding)
        programEnd = EndDecided;
    PostMessageA(window, WM_DESTROY, 0, 0);
}

// Runs once: after log-off or the deletion of the settings the window's own
// WM_DESTROY may still follow.
void Shutdown(HWND window) {
    if (programEnd == EndDone)
        return;
    programEnd = EndDone;
    MenusBusy();
    autoAdvance = 0;
    launchMode = Interactive;
    if (deviceState == Playing) {
        deviceState = Open;
        mciSendCommandA(mciDeviceId, MCI_STOP, MCI_WAIT, 0);
    }
    if (deviceState == Open) {
        deviceState = Closed;
        mciSendCommandA(mciDeviceId, MCI_CLOSE, MCI_WAIT, 0);
    }
    CloseSourceCursor();
    if (settings.useTray == 1)
        TrayDelete(window);
    DestroyTrayMenu();
}
