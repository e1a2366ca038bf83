// The main window procedure: every event of the program arrives here, and
// here re-entrant events are held back.
//
// Message boxes, dialogs, the open-file dialog and the tray menu are modal
// waits that dispatch messages. A hand-off or a sequencer notice that arrives
// while a handler waits in one is kept until that handler has finished, and a
// hand-off that arrives between a Stop and its notice is kept until the notice
// has closed the device; otherwise two songs could be started at once. Kept
// events are replayed in order through a message posted to the window, so
// that they also queue up behind whatever the handlers posted meanwhile (the
// end of the program, for one).
#include "app/shell.h"

#include "playback/playback.h"
#include "settings/dialogs.h"
#include "sources/sources.h"

#include <string.h>

namespace {

struct DeferredEvent {
    UINT message; // WM_HANDOFF or MM_MCINOTIFY
    WPARAM wParam;
    LPARAM lParam;
    char path[PATH_SIZE]; // the hand-off record, read when it arrived
};

const int maxDeferred = 8;
DeferredEvent deferred[maxDeferred];
int deferredCount;
int handlerDepth;
bool replayPosted;

bool StoppedNoticePending() {
    return autoAdvance == 0 && deviceState != Closed;
}

bool Ready(const DeferredEvent& e) {
    return e.message == MM_MCINOTIFY || !StoppedNoticePending();
}

void Defer(UINT message, WPARAM wParam, LPARAM lParam, const char* path) {
    // A full store can only hold hand-offs piling up; a further one is
    // dropped like a hand-off that arrives while another is pending.
    if (deferredCount == maxDeferred)
        return;
    DeferredEvent& e = deferred[deferredCount++];
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    memcpy(e.path, path ? path : "", path ? PATH_SIZE : 1);
}

// The record must be read while the sender waits; handoffPath may be in use by
// the handler that is waiting, so it is restored.
void DeferHandoff(HWND window) {
    char inUse[PATH_SIZE];
    memcpy(inUse, handoffPath, PATH_SIZE);
    if (ReceiveHandoff(window))
        Defer(WM_HANDOFF, 0, 0, handoffPath);
    memcpy(handoffPath, inUse, PATH_SIZE);
}

void PostReplayIfReady(HWND window) {
    if (handlerDepth != 0 || replayPosted)
        return;
    for (int i = 0; i < deferredCount; i++) {
        if (Ready(deferred[i])) {
            replayPosted = PostMessageA(window, WM_REPLAY_DEFERRED, 0, 0) != 0;
            return;
        }
    }
}

void ReplayOne(HWND window) {
    replayPosted = false;
    for (int i = 0; i < deferredCount; i++) {
        if (!Ready(deferred[i]))
            continue;
        const DeferredEvent e = deferred[i];
        memmove(&deferred[i], &deferred[i + 1], (deferredCount - i - 1) * sizeof deferred[0]);
        deferredCount--;
        if (e.message == MM_MCINOTIFY) {
            OnSequencerNotify(window, e.wParam, e.lParam);
        } else if (launchMode != HandoffPending) {
            memcpy(handoffPath, e.path, PATH_SIZE);
            PlayHandoff(window);
        }
        return;
    }
}

void OnTrayNotify(HWND window, LPARAM lParam) {
    if (uiBusy)
        return;
    switch (LOWORD(lParam)) {
    case WM_LBUTTONDBLCLK:
        if (defaultTrayCommand == IDM_START)
            OnStart(window);
        else if (defaultTrayCommand == IDM_STOP)
            OnStop(window);
        break;
    case WM_RBUTTONDOWN: {
        POINT cursor;
        GetCursorPos(&cursor);
        SetForegroundWindow(window);
        TrackPopupMenu(trayMenu, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window,
                       nullptr);
        break;
    }
    default: break;
    }
}

// The player's commands; false for a command that is not the program's.
bool OnCommand(HWND window, UINT command) {
    switch (command) {
    case IDM_ABOUT: OnAbout(window); return true;
    case IDM_RESUME: OnResume(window); return true;
    case IDM_START: OnStart(window); return true;
    case IDM_NEXT: OnNext(window); return true;
    case IDM_STOP: OnStop(window); return true;
    case IDM_OPTIONS: OnOptions(window); return true;
    default: return false;
    }
}

LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: return CreateMenus(window);
    case WM_DESTROY:
        Shutdown(window);
        PostQuitMessage(0);
        return 0;
    case WM_QUERYOPEN: return 0; // the minimized window is never restored
    case WM_ENDSESSION:
        if (wParam != 1)
            return DefWindowProcA(window, message, wParam, lParam);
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
    case MM_MCINOTIFY: OnSequencerNotify(window, wParam, lParam); return 0;
    case WM_PLAY_CMDLINE: OnPlayCommandLine(window); return 0;
    case WM_HANDOFF: OnHandoff(window); return 0;
    case WM_TRAYNOTIFY: OnTrayNotify(window, lParam); return 0;
    case WM_RESUME: OnResume(window); return 0;
    case WM_REPLAY_DEFERRED: ReplayOne(window); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY && handlerDepth > 0) {
        Defer(message, wParam, lParam, nullptr);
        return 0;
    }
    if (message == WM_HANDOFF && launchMode != HandoffPending &&
        (handlerDepth > 0 || StoppedNoticePending())) {
        DeferHandoff(window);
        PostReplayIfReady(window);
        return 0;
    }
    handlerDepth++;
    const LRESULT result = Dispatch(window, message, wParam, lParam);
    handlerDepth--;
    PostReplayIfReady(window);
    return result;
}

void ResetDeferredEvents() {
    deferredCount = 0;
    handlerDepth = 0;
    replayPosted = false;
}
