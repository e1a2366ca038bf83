// rondelay-drive: the player's main window: waiting for it, its caption and state, the
// messages a user's action or another program sends it, and where its keyboard focus is.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/wire.h"

#include <stdio.h>
#include <string.h>

// Finds the player's window from another process, then waits on it, reads it or acts on it,
// printing the outcome and returning an exit code. The wait commands poll with a sleep of POLL_MS
// until their condition holds or the timeout passes. The message commands check their arguments
// and end in SendToPlayer, which fails at once when there is no window, so a wait belongs before
// them. No window handle is kept between commands.
int CmdWaitWindow(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 30000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    DWORD start = GetTickCount();
    HWND window;
    while ((window = PlayerWindow()) == NULL) {
        // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms. The window is looked up before this test, so even a zero timeout gets one
        // look.
        if (GetTickCount() - start >= options.timeout) {
            return Fail(EXIT_TIMEOUT, "no RONDELAY window appeared");
        }
        Sleep(POLL_MS);
    }
    printf("window %p pid %lu\n", static_cast<void*>(window),
           static_cast<unsigned long>(WindowProcess(window)));
    return EXIT_OK;
}

// Succeeds at once if no window ever existed, so it proves an exit only after the window has been
// seen. The process itself may still be ending when this returns.
int CmdWaitGone(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 30000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    DWORD start = GetTickCount();
    while (PlayerWindow() != NULL) {
        if (GetTickCount() - start >= options.timeout) {
            return Fail(EXIT_TIMEOUT, "the RONDELAY window is still there");
        }
        Sleep(POLL_MS);
    }
    printf("gone\n");
    return EXIT_OK;
}

int CmdCaption(Args args) {
    HWND window;
    int result = PlayerFor(args.count == 0, &window);
    if (result != EXIT_OK) {
        return result;
    }
    PrintCaption("caption", window);
    // A minimized window still counts as visible to Windows, so it prints "visible 1 iconic 1"; a
    // hidden one prints "visible 0".
    printf("visible %d iconic %d\n", IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0);
    return EXIT_OK;
}

// wait-caption TEXT: until the caption reads TEXT, compared as the user reads it (in
// UTF-16): a CP932 text, or one beyond CP932 in the "u:" form.
int CmdWaitCaption(Args args) {
    CommonOptions options;
    WCHAR wanted[1024];
    if (!ParseOptions(args, 30000, &options) || options.positional != 1 ||
        !WideArgument(args.items[0], wanted, sizeof wanted / sizeof wanted[0])) {
        return EXIT_USAGE;
    }
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = PlayerWindow();
        WCHAR text[1024];
        int length = window ? GetWindowTextW(window, text, sizeof text / sizeof text[0]) : 0;
        text[length] = 0;
        if (window && lstrcmpW(text, wanted) == 0) {
            PrintCaption("caption", window);
            return EXIT_OK;
        }
        if (GetTickCount() - start >= options.timeout) {
            PrintWideHex("caption-wide", text, length);
            return Fail(EXIT_TIMEOUT, "the caption did not become the wanted text");
        }
        Sleep(POLL_MS);
    }
}

// wait-state VISIBLE ICONIC [--timeout MS]: until the player's window is shown so (0 or 1
// each); a window is created before it is shown.
int CmdWaitState(Args args) {
    CommonOptions options;
    long visible = 0;
    long iconic = 0;
    if (!ParseOptions(args, 30000, &options) || options.positional != 2 ||
        !NumberArgument(args.items[0], &visible) || !NumberArgument(args.items[1], &iconic)) {
        return EXIT_USAGE;
    }
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = PlayerWindow();
        int nowVisible = window && IsWindowVisible(window) ? 1 : 0;
        int nowIconic = window && IsIconic(window) ? 1 : 0;
        // Without the window test, "0 0" would be met by a missing window, since both values are
        // then 0.
        if (window && nowVisible == visible && nowIconic == iconic) {
            printf("visible %d iconic %d\n", nowVisible, nowIconic);
            return EXIT_OK;
        }
        if (GetTickCount() - start >= options.timeout) {
            printf("visible %d iconic %d\n", nowVisible, nowIconic);
            return Fail(EXIT_TIMEOUT, "the window did not reach the wanted state");
        }
        Sleep(POLL_MS);
    }
}

// post|send MESSAGE WPARAM LPARAM to the player's window.
int SendToPlayer(UINT message, WPARAM wParam, LPARAM lParam, int send) {
    HWND window = PlayerWindow();
    if (window == NULL) {
        return Fail(EXIT_FAILED, "no RONDELAY window");
    }
    if (send) {
        DWORD_PTR result = 0;
        // The limit of 60000 ms keeps a hung window from blocking this program for good. The
        // window's own answer arrives in result, apart from the call's success. A message that
        // opens a modal dialog is answered only after the dialog closes, so such a message is
        // better posted.
        if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 60000, &result)) {
            return Fail(EXIT_TIMEOUT, "the window did not answer the sent message");
        }
        printf("sent %ld\n", static_cast<long>(result));
    } else {
        // Success means only that the message was queued, not that the window has handled it.
        if (!PostMessageA(window, message, wParam, lParam)) {
            return Fail(EXIT_FAILED, "PostMessage failed");
        }
        printf("posted\n");
    }
    return EXIT_OK;
}

// Reads the optional last word at index at: with at 1, one argument means post, and a second must
// be exactly "send" or "post". Anything else returns 0, which the caller turns into a usage error.
int SendMode(Args args, int at, int* send) {
    if (args.count == at) {
        *send = 0;
        return 1;
    }
    if (args.count == at + 1 &&
        (strcmp(args.items[at], "send") == 0 || strcmp(args.items[at], "post") == 0)) {
        *send = args.items[at][0] == 's';
        return 1;
    }
    return 0;
}

int CmdCommand(Args args, UINT message) {
    long id = 0;
    int send = 0;
    if (args.count < 1 || !NumberArgument(args.items[0], &id) || !SendMode(args, 1, &send)) {
        return EXIT_USAGE;
    }
    // For WM_COMMAND, an id below 65536 leaves the high word of wParam 0, as a menu choice does.
    return SendToPlayer(message, static_cast<WPARAM>(id), 0, send);
}

int CmdMessage(Args args, int send) {
    long values[3];
    if (args.count != 3) {
        return EXIT_USAGE;
    }
    // All three numbers are parsed before anything is sent, so a bad argument has no effect on the
    // window.
    for (int i = 0; i < 3; ++i) {
        if (!NumberArgument(args.items[i], &values[i])) {
            return EXIT_USAGE;
        }
    }
    return SendToPlayer(static_cast<UINT>(values[0]), static_cast<WPARAM>(values[1]),
                        static_cast<LPARAM>(values[2]), send);
}

// show-window CMD: ShowWindow on the player's window from this process, as any program may
// call it; prints what ShowWindow returned (whether the window was visible before).
int CmdShowWindow(Args args) {
    long command = 0;
    HWND window;
    // The count is tested before items[0] is read, and command is filled in before PlayerFor runs.
    int result = PlayerFor(args.count == 1 && NumberArgument(args.items[0], &command), &window);
    if (result != EXIT_OK) {
        return result;
    }
    printf("show-window %d\n", ShowWindow(window, static_cast<int>(command)) ? 1 : 0);
    return EXIT_OK;
}

int CmdOpenIcon(Args args) {
    HWND window;
    int result = PlayerFor(args.count == 0, &window);
    if (result != EXIT_OK) {
        return result;
    }
    // OpenIcon restores a minimized window, but the window can refuse by answering 0 to
    // WM_QUERYOPEN.
    printf("open-icon %d\n", OpenIcon(window) ? 1 : 0);
    return EXIT_OK;
}

// focus: the window that has the keyboard focus in the player's thread (a dialog's control
// while a dialog is open), by its control id and class; "focus none" when there is none.
int CmdFocus(Args args) {
    HWND window;
    int result = PlayerFor(args.count == 0, &window);
    if (result != EXIT_OK) {
        return result;
    }
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    // GetGUIThreadInfo fails unless cbSize holds the structure's size.
    info.cbSize = sizeof info;
    // GetFocus would see only this thread's own focus, so the thread that created the player's
    // window is asked about instead.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info)) {
        return Fail(EXIT_FAILED, "GetGUIThreadInfo failed");
    }
    if (info.hwndFocus == NULL) {
        printf("focus none\n");
        return EXIT_OK;
    }
    char className[64];
    // The focused window can vanish between the two calls; the name is then printed as empty
    // rather than from an unfilled buffer.
    if (GetClassNameA(info.hwndFocus, className, sizeof className) == 0) {
        className[0] = 0;
    }
    printf("focus %d %s\n", GetDlgCtrlID(info.hwndFocus), className);
    return EXIT_OK;
}
