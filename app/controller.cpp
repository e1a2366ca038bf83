// The player controller: Start, Next, Stop, the file from the command line
// and the orderly stop of everything at the end.
#include "app/shell.h"

#include "playback/playback.h"
#include "settings/dialogs.h"
#include "settings/settings.h"
#include "song/narrow_path.h"
#include "song/text.h"
#include "sources/sources.h"

#include <string.h>

static const char titleSelect[] = "ＭＩＤＩファイル選択";
static const char titleSelectFolder[] = "ＭＩＤＩファイル選択（ディレクトリモード）";
static const char titleSelectArchive[] = "ＭＩＤＩファイル選択（ＬＺＨファイル）";

// The type lists of the open-file dialog, as pairs of shown text and pattern.
static const char filterWithArchives[] = "MIDI ﾌｱｲﾙ *.mid\0*.MID\0"
                                         "LZH ﾌｱｲﾙ *.lzh\0*.LZH\0"
                                         "すべてのファイル *.*\0*.*\0";
static const char filterMidiOnly[] = "MIDI ﾌｱｲﾙ *.mid\0*.MID\0"
                                     "すべてのファイル *.*\0*.*\0";

// The dialog of the 9x family, whose wide one is a stub: there the A call
// gives the file's own name.
static bool ChooseAnsiFile(HWND window, const char* title, char* path) {
    const bool archives = ArchiveLibraryLoaded();
    CopyText(path, PATH_SIZE, "*.mid");
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = archives ? filterWithArchives : filterMidiOnly;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = PATH_SIZE;
    ofn.lpstrInitialDir = settings.lastDir;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    return GetOpenFileNameA(&ofn) != 0;
}

// Shows the open-file dialog; false when it was cancelled or failed. The
// dialog is wide, so that a name beyond CP932 comes whole: it is then opened
// by its short name, or, without one, named in a box and not taken.
static bool ChooseFile(HWND window, const char* title, char* path, unsigned* nameOffset) {
    const bool archives = ArchiveLibraryLoaded();
    WCHAR filter[sizeof filterWithArchives];
    MultiByteToWideChar(932, 0, archives ? filterWithArchives : filterMidiOnly,
                        archives ? sizeof filterWithArchives : sizeof filterMidiOnly, filter,
                        sizeof filter / sizeof *filter);
    WCHAR wideTitle[64];
    WidenText(title, wideTitle, 64);
    WCHAR initialDir[PATH_SIZE];
    WidenPath(settings.lastDir, initialDir, PATH_SIZE);
    WCHAR file[PATH_SIZE] = {'*', '.', 'm', 'i', 'd', 0};
    OPENFILENAMEW ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = PATH_SIZE;
    ofn.lpstrInitialDir = initialDir;
    ofn.lpstrTitle = wideTitle;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    SetForegroundWindow(window);
    SetLastError(0);
    if (!GetOpenFileNameW(&ofn)) {
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED || !ChooseAnsiFile(window, title, path))
            return false;
    } else if (!NarrowPath(file, path)) {
        // Chosen all the same: a file handed over meanwhile does not play.
        player.handoffKept = 0;
        ShowUnusableName(window, "", file, title);
        return false;
    }
    *nameOffset = NameStart(path);
    return true;
}

void OnStart(HWND window) {
    MenusBusy();
    player.uiBusy = 1;
    const char* title = settings.dirPlay ? titleSelectFolder : titleSelect;
    char path[PATH_SIZE];
    unsigned nameOffset = 0;
    if (!ChooseFile(window, title, path, &nameOffset)) {
        MenusForIdle();
        player.uiBusy = 0;
        return;
    }
    // The session may have ended while the dialog was open.
    if (player.programEnd == EndDone) {
        player.uiBusy = 0;
        return;
    }
    // The user chose this file after any file handed over while the dialog
    // was open: this one plays.
    player.handoffKept = 0;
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
        SaveSequence(window);
    } else {
        // Nothing was saved: the stored values undo what the attempt changed;
        // after Shutdown nothing is opened, the key neither.
        if (player.programEnd != EndDone)
            ReloadSettings(window);
        MenusForIdle();
    }
    player.uiBusy = 0;
}

void OnNext(HWND window) {
    // The notice of the stopped song starts the next one: player.autoAdvance stays 1.
    if (settings.dirPlay != 1 || player.launchMode != Interactive)
        return;
    player.uiBusy = 1;
    MenusBusy();
    StopPlayback(window);
    player.uiBusy = 0;
}

void OnStop(HWND window) {
    player.uiBusy = 1;
    MenusBusy();
    if (player.launchMode == HandoffPending)
        player.launchMode = QuitAfterSong;
    player.autoAdvance = 0;
    StopPlayback(window);
    player.uiBusy = 0;
}

void OnPlayCommandLine(HWND window) {
    MenusBusy();
    SongInfo info;
    const int r = OpenNamedFile(window, shell.handoffPath, &info, captionProgram);
    if (r == OPEN_FAILED || r == OPEN_NO_TEMP) {
        if (r == OPEN_FAILED)
            ShowQuestion(window, textMidiNotFound, captionProgram);
        EndProgram(window);
        return;
    }
    if (r == OPEN_ARCHIVE) {
        settings.archiveMode = 1;
        if (StartArchiveSequence(window, shell.handoffPath, captionProgram))
            SaveSequence(window);
        else
            EndProgram(window);
        return;
    }
    if (!PlayUntilQuit(window, r, info))
        EndProgram(window);
}

int PlayUntilQuit(HWND window, int openResult, const SongInfo& info) {
    player.launchMode = QuitAfterSong;
    player.autoAdvance = 1;
    return StartPlayback(
        window, openResult == OPEN_PLAY_PATH ? shell.handoffPath : shell.tempFilePath, info);
}

void OnOptions(HWND window) {
    const INT_PTR result = ShowOptions(window);
    // A song that a hand-off started while the dialog was open plays at the
    // raised priority; "do not raise" switched on takes effect at once.
    if (settings.keepPriority && player.priorityRaised) {
        SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
        player.priorityRaised = 0;
    }
    // The session has ended while the dialog was open: after Shutdown no
    // tray icon is added and no key is deleted.
    if (player.programEnd == EndDone)
        return;
    // A song started meanwhile keeps its menus; Next follows the folder
    // option that OK may have changed.
    if (result != OPTIONS_DELETE && player.deviceState == Playing)
        MenusForPlaying();
    switch (result) {
    case OPTIONS_DELETE:
        // From here nothing may start or save: the key is about to go.
        player.programEnd = SettingsDeleted;
        // The confirmation comes once the window has gone, at the end of the
        // run: a file handed over meanwhile then starts a new instance at
        // once, rather than waiting for the user to read it.
        shell.settingsDeleted = DeleteSettings(window);
        // The program ends through its message loop; nothing is written on
        // the way out. Shutdown removes the tray icon and the tray menu, and
        // closes a song that a hand-off started while the dialog was open.
        Shutdown(window);
        PostQuitMessage(0);
        break;
    case OPTIONS_TRAY_OFF:
        TrayDelete(window);
        ShowWindow(window, SW_SHOWMINIMIZED);
        ShowStatusAfterModeSwitch(window);
        break;
    case OPTIONS_TRAY_ON:
        ShowStatusAfterModeSwitch(window);
        ShowWindow(window, SW_HIDE);
        break;
    default: break;
    }
}

void ShowSettingsDeleted() {
    ShowBox(nullptr, "レジストリを削除しました", captionProgram, MB_OK | MB_ICONINFORMATION);
}

void PostProgramEnd(HWND window) {
    if (shell.dialogsOpen > 0)
        shell.endAfterDialog = 1;
    else
        PostMessageA(window, WM_DESTROY, 0, 0);
}

void EndProgram(HWND window) {
    // A file that the user handed over while the program was at work plays
    // instead; the program ends after it, if it is a single file. What a
    // failed start changed in memory, unsaved, is undone as after Start.
    if (player.handoffKept && player.programEnd == NotEnding) {
        player.autoAdvance = 0;
        player.launchMode = Interactive;
        ReloadSettings(window);
        ShowIdleStatus(window);
        return;
    }
    if (player.programEnd == NotEnding)
        player.programEnd = EndDecided;
    PostProgramEnd(window);
}

// Runs once: after log-off or the deletion of the settings the window's own
// WM_DESTROY may still follow.
void Shutdown(HWND window) {
    if (player.programEnd == EndDone)
        return;
    player.programEnd = EndDone;
    MenusBusy();
    player.autoAdvance = 0;
    player.launchMode = Interactive;
    player.noticeDevice = 0;
    player.handoffKept = 0;
    if (player.deviceState == Playing) {
        player.deviceState = Open;
        mciSendCommandA(player.mciDeviceId, MCI_STOP, MCI_WAIT, 0);
    }
    if (player.deviceState == Open) {
        player.deviceState = Closed;
        mciSendCommandA(player.mciDeviceId, MCI_CLOSE, MCI_WAIT, 0);
    }
    if (player.unclosedDevice) {
        mciSendCommandA(player.unclosedDevice, MCI_CLOSE, MCI_WAIT, 0);
        player.unclosedDevice = 0;
    }
    ReleaseUnclosedPort();
    CloseSourceCursor();
    // Options' OK switches useTray off before the icon is removed, and a
    // session may end inside that OK's save.
    if (settings.useTray == 1 || shell.trayIconAdded)
        TrayDelete(window);
    DestroyTrayMenu();
}
