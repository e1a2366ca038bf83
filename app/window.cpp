// The main window procedure: every event of the program arrives here, and
// here sits the one gate for the events that start or end a song.
//
// The song handlers are Start, Next, Stop, Resume, the command-line start,
// the hand-off and the sequencer's notice. Message boxes and the open-file
// dialog inside them are modal waits that dispatch messages, so without a
// gate a second song could start inside the first handler's wait. The rules:
// - While a song handler is at work, a notice is kept and handled in order
//   as soon as the outermost handler has finished; a song command is
//   ignored (its menu item is greyed then); a close request waits for the
//   handler, which still saves what it moved but starts no song.
// - A hand-off is taken at once, whatever the player does, so that the
//   second instance never waits for this one's user. When the player cannot
//   act on it yet (a song handler is at work, or a play's notice is still to
//   come after its stop, also after a refused stop that closed the device
//   itself) its path is kept, the last one replacing an earlier one, and it
//   is played as soon as the player can: after the outermost handler, or
//   after that notice. Until then no other song starts: the file the user
//   chose last is the one that plays. A file chosen in the open-file dialog
//   after the hand-off is chosen later still, and wins over it.
// - A hand-off cancels an end of the program that waits for the user (a
//   close request behind a handler, an end behind a dialog); a close that
//   the user asks for after it wins over it.
// - While a play's notice is still to come, Start or Resume finds the
//   player not idle: a new song may open only once that notice has been
//   handled.
// - A command acts on the player's state as it is when the command arrives:
//   the tray menu posts its command after its own loop, in which a notice or
//   a hand-off may have changed the state. Stop or Next while idle, or Start
//   while a song plays, do nothing.
// - The Options and About dialogs and the tray menu's own loop hold nothing
//   back: a notice or a hand-off is handled while they are open. The program
//   ends only once such a dialog has closed, so what the user set in it is
//   kept.
// - The start that start-up posts (a file or a resume) is kept while a song
//   handler is at work and acted on after it. It plays only if the player is
//   idle then: a song that a hand-off or the user started first wins.
// - Once the program has begun to end nothing new starts, and kept notices
//   are dropped, but while the end waits for the user. A hand-off is
//   answered busy while the end is on its way (posted), and
//   HANDOFF_ENDING once Shutdown has run or the settings are deleted: the
//   second instance then waits for this window to go and becomes the single
//   instance with its own file.
#include "app/shell.h"

#include "playback/playback.h"
#include "settings/dialogs.h"
#include "sources/sources.h"

struct KeptNotice {
    WPARAM status;
    LPARAM lParam;
};

// One device is open at a time and each play ends in one notice, so only a
// stray notice and the handler's own can pile up here.
static const int keptNoticeLimit = 8;
static KeptNotice keptNotices[keptNoticeLimit];
static int keptNoticeCount;
static int songHandlers; // song handlers at work, the outer ones waiting in modal loops
static bool closeRequested;
// An end called off inside a handler's box: idle once the handlers are done.
static bool idleAfterHandlers;

enum SongEvent {
    StartCommand,
    NextCommand,
    StopCommand,
    ResumeCommand,
    CommandLine,
    Handoff,
    KeptHandoff,
    Notice
};

// Start-up's start, kept while a song handler is at work.
static bool startKept;
static SongEvent keptStart;
// Until start-up's start arrives, shell.handoffPath holds the command line's
// path; a hand-off read before it replaces that, so it is kept here.
static bool startArrived;
static bool commandLineKept;
static char commandLinePath[PATH_SIZE];

static void Handle(HWND window, SongEvent event, WPARAM wParam, LPARAM lParam);
static void RunStartMessage(HWND window, SongEvent event);
static bool OnCommand(HWND window, UINT command);

// Until start-up's start arrives, shell.handoffPath holds the command line's
// path, which a hand-off's path replaces.
static void KeepCommandLinePath() {
    if (!startArrived && !commandLineKept) {
        CopyText(commandLinePath, PATH_SIZE, shell.handoffPath);
        commandLineKept = true;
    }
}

// Nothing plays, nothing is being stopped, and no notice is still to come.
static bool Idle() {
    return player.deviceState == Closed && player.autoAdvance == 0 &&
           player.launchMode == Interactive && player.noticeDevice == 0;
}

// A play that has been stopped, or closed after a refused stop, still owes
// its notice; a hand-off that waits for its own stop is one of them.
static bool NoticeAwaited() {
    return player.deviceState == Open ||
           (player.noticeDevice != 0 && player.deviceState != Playing) ||
           player.launchMode == HandoffPending;
}

static bool CanActOnHandoff() {
    return songHandlers == 0 && !NoticeAwaited() && player.programEnd == NotEnding;
}

static void IdleIfNothingPlays(HWND window);

// After the outermost song handler: the notices that arrived meanwhile, in
// order, then a kept hand-off, then start-up's start, then a close that was
// asked for.
static void Settle(HWND window) {
    if (idleAfterHandlers) {
        idleAfterHandlers = false;
        if (player.programEnd == NotEnding)
            IdleIfNothingPlays(window);
    }
    TakeHandoffKeptForThePendingOne();
    while (keptNoticeCount > 0 && player.programEnd == NotEnding) {
        const KeptNotice notice = keptNotices[0];
        keptNoticeCount--;
        for (int i = 0; i < keptNoticeCount; i++)
            keptNotices[i] = keptNotices[i + 1];
        Handle(window, Notice, notice.status, notice.lParam);
    }
    // An end that waits for the user may still be called off by a hand-off:
    // the notices are handled then.
    if (player.programEnd != EndDecided)
        keptNoticeCount = 0;
    if (player.handoffKept && CanActOnHandoff()) {
        player.handoffKept = 0;
        Handle(window, KeptHandoff, 0, 0);
    }
    if (startKept) {
        startKept = false;
        RunStartMessage(window, keptStart);
    }
    // Inside a dialog the close waits for it, as a close that came there
    // does: the end waits for the user, and a hand-off meanwhile is taken.
    if (closeRequested) {
        closeRequested = false;
        if (shell.dialogsOpen > 0)
            shell.endAfterDialog = 1;
        else
            PostMessageA(window, WM_CLOSE, 0, 0);
    }
}

static void Handle(HWND window, SongEvent event, WPARAM wParam, LPARAM lParam) {
    songHandlers++;
    switch (event) {
    case StartCommand: OnStart(window); break;
    case NextCommand: OnNext(window); break;
    case StopCommand: OnStop(window); break;
    case ResumeCommand: OnResume(window); break;
    case CommandLine: OnPlayCommandLine(window); break;
    case Handoff:
        KeepCommandLinePath();
        OnHandoff(window);
        break;
    case KeptHandoff:
        KeepCommandLinePath();
        CopyText(shell.handoffPath, PATH_SIZE, shell.keptHandoffPath);
        PlayHandoff(window);
        break;
    case Notice: OnSequencerNotify(window, wParam, lParam); break;
    }
    songHandlers--;
    if (songHandlers == 0)
        Settle(window);
}

static void KeepOrHandleNotice(HWND window, WPARAM status, LPARAM lParam) {
    // Shutdown has closed the device, or is about to.
    if (player.programEnd == EndDone || player.programEnd == SettingsDeleted)
        return;
    if (songHandlers == 0 && player.programEnd == NotEnding) {
        Handle(window, Notice, status, lParam);
        return;
    }
    // Real notices cannot fill the store; forged ones that do are handled
    // rather than lost, unless the program ends.
    if (keptNoticeCount == keptNoticeLimit) {
        if (player.programEnd == NotEnding)
            Handle(window, Notice, status, lParam);
        return;
    }
    // Kept also while an end waits for the user: a hand-off may still call
    // it off, and the song's notice is then handled.
    keptNotices[keptNoticeCount++] = {status, lParam};
}

// The user chose a file after the program had decided to end, waiting for
// the user: the file plays, and the program ends after it if it is a single
// file. A song of the program's own that ended it has left the player idle.
static void IdleIfNothingPlays(HWND window) {
    if (player.deviceState == Closed && player.noticeDevice == 0) {
        player.autoAdvance = 0;
        player.launchMode = Interactive;
        ShowIdleStatus(window);
        MenusForIdle();
    }
}

static void CancelEnd(HWND window) {
    player.programEnd = NotEnding;
    closeRequested = false;
    shell.endAfterDialog = 0;
    // Inside a handler's box the player becomes idle once the handler has
    // finished.
    if (songHandlers == 0)
        IdleIfNothingPlays(window);
    else
        idleAfterHandlers = true;
}

// The answer reaches the sender as soon as the record is read
// (ReceiveHandoff replies), before the file is played.
static LRESULT AnswerHandoff(HWND window) {
    if (player.programEnd == EndDone || player.programEnd == SettingsDeleted)
        return HANDOFF_ENDING;
    // The end is posted and comes at once: the sender asks again shortly.
    const bool endWaitsForUser = closeRequested || shell.endAfterDialog;
    if (player.programEnd == EndDecided && !endWaitsForUser)
        return HANDOFF_BUSY;
    if (CanActOnHandoff()) {
        Handle(window, Handoff, 0, 0);
        return HANDOFF_TAKEN;
    }
    // The box of a record that cannot be read is a wait of the hand-off's
    // handling: what comes inside it waits for it, as in a handler's box.
    char path[PATH_SIZE];
    songHandlers++;
    const int read = ReceiveHandoff(window, path);
    songHandlers--;
    if (!read) {
        if (songHandlers == 0)
            Settle(window);
        return HANDOFF_FAILED;
    }
    CopyText(shell.keptHandoffPath, PATH_SIZE, path);
    player.handoffKept = 1;
    if (player.programEnd == EndDecided)
        CancelEnd(window);
    if (songHandlers == 0)
        Settle(window);
    return HANDOFF_TAKEN;
}

static void RunStartMessage(HWND window, SongEvent event) {
    // A song that a hand-off or the user has started meanwhile wins.
    if (player.programEnd != NotEnding || !Idle())
        return;
    if (event == CommandLine && commandLineKept)
        CopyText(shell.handoffPath, PATH_SIZE, commandLinePath);
    Handle(window, event, 0, 0);
}

static void OnStartMessage(HWND window, SongEvent event) {
    startArrived = true;
    if (songHandlers > 0) {
        startKept = true;
        keptStart = event;
        return;
    }
    RunStartMessage(window, event);
}

static void OnTrayNotify(HWND window, LPARAM lParam) {
    if (player.uiBusy || player.programEnd != NotEnding)
        return;
    switch (LOWORD(lParam)) {
    case WM_LBUTTONDBLCLK:
        // As the command from the menu: a box of a handler at work may show
        // the idle menus, but no second handler starts inside it.
        if (player.defaultTrayCommand)
            OnCommand(window, player.defaultTrayCommand);
        break;
    case WM_RBUTTONDOWN: {
        POINT cursor;
        GetCursorPos(&cursor);
        SetForegroundWindow(window);
        TrackPopupMenu(shell.trayMenu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0,
                       window, nullptr);
        break;
    }
    default: break;
    }
}

static bool FitsState(UINT command) {
    switch (command) {
    case IDM_START:
    case IDM_RESUME:
    case IDM_OPTIONS: return Idle();
    case IDM_NEXT: return player.deviceState == Playing;
    case IDM_STOP: return player.deviceState == Playing || player.launchMode == HandoffPending;
    default: return true;
    }
}

// The Options or About dialog. A song that a hand-off started inside it may
// end the program; the end waits for the dialog.
static void InDialog(HWND window, void (*show)(HWND)) {
    shell.dialogsOpen++;
    show(window);
    shell.dialogsOpen--;
    if (shell.dialogsOpen == 0 && shell.endAfterDialog) {
        shell.endAfterDialog = 0;
        // Delete in the Options has ended the program its own way.
        if (player.programEnd != EndDone)
            PostMessageA(window, WM_DESTROY, 0, 0);
    }
}

// The player's commands; false for a command that is not the program's.
static bool OnCommand(HWND window, UINT command) {
    switch (command) {
    case IDM_ABOUT:
    case IDM_RESUME:
    case IDM_START:
    case IDM_NEXT:
    case IDM_STOP:
    case IDM_OPTIONS: break;
    default: return false;
    }
    if (songHandlers > 0 || player.programEnd != NotEnding || !FitsState(command))
        return true;
    // Commands queued before a dialog opened reach the window inside it: a
    // dialog is not opened over another.
    if ((command == IDM_ABOUT || command == IDM_OPTIONS) && shell.dialogsOpen > 0)
        return true;
    switch (command) {
    case IDM_ABOUT: InDialog(window, OnAbout); break;
    case IDM_RESUME: Handle(window, ResumeCommand, 0, 0); break;
    case IDM_START: Handle(window, StartCommand, 0, 0); break;
    case IDM_NEXT: Handle(window, NextCommand, 0, 0); break;
    case IDM_STOP: Handle(window, StopCommand, 0, 0); break;
    case IDM_OPTIONS: InDialog(window, OnOptions); break;
    default: break;
    }
    return true;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        shell.taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
        return CreateMenus(window);
    case WM_DESTROY:
        Shutdown(window);
        // After the loop a new quit message would end the boxes still to
        // come at once.
        if (!shell.loopEnded)
            PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // The user's close comes after any hand-off kept so far, and wins.
        if (songHandlers > 0 || shell.dialogsOpen > 0)
            player.handoffKept = 0;
        if (songHandlers > 0) {
            closeRequested = true;
            if (player.programEnd == NotEnding)
                player.programEnd = EndDecided;
            return 0;
        }
        // Inside the Options dialog's save, in a write error's box, for one:
        // the values still to be written are kept.
        if (shell.dialogsOpen > 0) {
            if (player.programEnd == NotEnding)
                player.programEnd = EndDecided;
            shell.endAfterDialog = 1;
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_QUERYOPEN: return 0; // the minimized window is never restored
    case WM_ENDSESSION:
        if (wParam != 1)
            return DefWindowProcA(window, message, wParam, lParam);
        // The session ends when this returns: no waiting for a handler.
        Shutdown(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDM_CLOSE)
            PostMessageA(window, WM_CLOSE, 0, 0);
        else
            OnCommand(window, LOWORD(wParam));
        return 0;
    case WM_SYSCOMMAND:
        if (LOWORD(wParam) == IDM_CLOSE || !OnCommand(window, LOWORD(wParam)))
            return DefWindowProcA(window, message, wParam, lParam);
        return 0;
    case MM_MCINOTIFY: KeepOrHandleNotice(window, wParam, lParam); return 0;
    case WM_PLAY_CMDLINE: OnStartMessage(window, CommandLine); return 0;
    case WM_RESUME: OnStartMessage(window, ResumeCommand); return 0;
    case WM_HANDOFF: return AnswerHandoff(window);
    case WM_TRAYNOTIFY: OnTrayNotify(window, lParam); return 0;
    case WM_TIMER:
        if (wParam == IDT_TRAY_RETRY)
            OnTrayRetryTimer(window);
        return 0;
    default:
        // Not a song event: the icon shows the state as it is, also inside
        // a handler's modal wait.
        if (message != 0 && message == shell.taskbarCreated) {
            TrayAddAgain(window);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void ResetSongGate() {
    keptNoticeCount = 0;
    shell.keptHandoffPath[0] = 0;
    songHandlers = 0;
    closeRequested = false;
    idleAfterHandlers = false;
    startKept = false;
    startArrived = false;
    commandLineKept = false;
    shell.dialogsOpen = 0;
    shell.endAfterDialog = 0;
}
