// rondelay-drive.exe: operates the player from outside, as a user would, for the Wine
// tests; one subcommand per action, results as "key value" lines on stdout.
//
// Texts are printed as the lowercase hex of their CP932 bytes; a text argument is taken
// as it is, or as bytes in hex when it starts with "x:". Several commands may be given
// at once, separated by "+". Exit code 0 on success, 1 on failure, 2 on bad usage,
// 3 on a timeout; the reason goes to stderr.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/player.h"
#include "tests/wine/win32/wire.h"

#include <stdio.h>
#include <string.h>

// Splits the command line at each "+" and runs the pieces in order through RunCommand, which picks
// a handler by the first word. The first result other than EXIT_OK ends the run and becomes the
// exit code. Handlers lean on the helpers here: ParseOptions or PlayerFor check the arguments,
// TargetProcess turns the pid option into a search filter, and Fail pairs a reason with the code
// to return. Stdout is flushed before a reason goes to stderr, so results already printed come out
// ahead of it.
int Fail(int code, const char* what) {
    fflush(stdout);
    fprintf(stderr, "rondelay-drive: %s\n", what);
    return code;
}

HWND PlayerWindow() {
    return FindWindowA(PLAYER_CLASS, NULL);
}

DWORD WindowProcess(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// Compares without regard to case, as window class names do. A window that has gone counts as no
// match.
int ClassIs(HWND window, const char* name) {
    char className[64];
    if (GetClassNameA(window, className, sizeof className) == 0) {
        return 0;
    }
    return lstrcmpiA(className, name) == 0;
}

int ControlText(HWND control, char* out, int size) {
    // WM_GETTEXT is sent directly because GetWindowText does not read the text of a control in
    // another process. The call waits for the control's thread to answer.
    LRESULT length = SendMessageA(control, WM_GETTEXT, size, reinterpret_cast<LPARAM>(out));
    // A reply outside 0 to size - 1 becomes an empty text, which keeps the terminator inside the
    // buffer; size must be at least 1.
    if (length < 0 || length >= size) {
        length = 0;
    }
    out[length] = 0;
    return static_cast<int>(length);
}

void PrintCaption(const char* key, HWND window) {
    char text[1024];
    int length = GetWindowTextA(window, text, sizeof text);
    PrintHex(key, text, length);
    // What the user reads: the caption in CP932 is whole only where it is CP932.
    WCHAR wide[1024];
    int units = GetWindowTextW(window, wide, sizeof wide / sizeof wide[0]);
    // Room for a key of up to 58 characters: "-wide" and the terminator take the other 6.
    char wideKey[64];
    sprintf(wideKey, "%s-wide", key);
    PrintWideHex(wideKey, wide, units);
}

// Returns the pid to search in, where 0 means no restriction, as FindPopupMenu reads it. The
// marker is tested first, or it would be returned as if it were a pid.
DWORD TargetProcess(DWORD givenPid) {
    if (givenPid == ANY_PROCESS) {
        return 0;
    }
    if (givenPid != 0) {
        return givenPid;
    }
    HWND player = PlayerWindow();
    return player ? WindowProcess(player) : 0;
}

int WaitGone(HWND window, DWORD timeout) {
    DWORD start = GetTickCount();
    while (IsWindow(window)) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start >= timeout) {
            return 0;
        }
        Sleep(POLL_MS);
    }
    return 1;
}

// Positional arguments must come before the options; callers check how many there were. If --pid
// and --any are both given, the later one wins.
int ParseOptions(Args args, DWORD defaultTimeout, CommonOptions* options) {
    options->pid = 0;
    options->timeout = defaultTimeout;
    options->positional = 0;
    for (int i = 0; i < args.count; ++i) {
        long value = 0;
        if (strcmp(args.items[i], "--pid") == 0 || strcmp(args.items[i], "--timeout") == 0) {
            if (i + 1 >= args.count || !NumberArgument(args.items[i + 1], &value) || value < 0) {
                return 0;
            }
            // The third character tells "--pid" from "--timeout".
            if (args.items[i][2] == 'p') {
                options->pid = static_cast<DWORD>(value);
            } else {
                options->timeout = static_cast<DWORD>(value);
            }
            ++i;
        } else if (strcmp(args.items[i], "--any") == 0) {
            // Holds only while everything before was positional: in "A --any B", B is at index 2
            // with a count of 1, so it is refused.
            options->pid = ANY_PROCESS;
        } else if (options->positional == i) {
            ++options->positional;
        } else {
            return 0;
        }
    }
    return 1;
}

// Takes the outcome of the caller's argument check, so bad usage is reported before a missing
// player. The window is set only past that check.
int PlayerFor(int argumentsOk, HWND* window) {
    if (!argumentsOk) {
        return EXIT_USAGE;
    }
    *window = PlayerWindow();
    return *window != NULL ? EXIT_OK : Fail(EXIT_FAILED, "no RONDELAY window");
}

// Cuts the first such option and its value out of the list, since ParseOptions refuses names it
// does not know. "T --icon 5 --timeout 900" becomes "T --timeout 900", count 3. The shared pointer
// array is shifted in place. A name without a value after it stays in the list.
const char* TakeOption(Args* args, const char* name) {
    for (int i = 0; i + 1 < args->count; ++i) {
        if (strcmp(args->items[i], name) == 0) {
            const char* value = args->items[i + 1];
            for (int j = i; j + 2 < args->count; ++j) {
                args->items[j] = args->items[j + 2];
            }
            args->count -= 2;
            return value;
        }
    }
    return NULL;
}

static int RunCommand(const char* name, Args args) {
    static const struct {
        const char* name;
        int (*run)(Args);
    } simple[] = {
        {"wait-window", CmdWaitWindow},
        {"wait-gone", CmdWaitGone},
        {"caption", CmdCaption},
        {"wait-caption", CmdWaitCaption},
        {"wait-state", CmdWaitState},
        {"tray", CmdTray},
        {"wait-box", CmdWaitBox},
        {"no-box", CmdNoBox},
        {"answer-box", CmdAnswerBox},
        {"open-file", CmdOpenFile},
        {"cancel-file", CmdCancelFile},
        {"file-type", CmdFileType},
        {"dialog", CmdDialog},
        {"click", CmdClick},
        {"set-text", CmdSetText},
        {"select", CmdSelect},
        {"reg-get", CmdRegGet},
        {"reg-dump", CmdRegDump},
        {"reg-set-dword", CmdRegSetDword},
        {"reg-set-sz", CmdRegSetSz},
        {"reg-delete-value", CmdRegDeleteValue},
        {"reg-delete-tree", CmdRegDeleteTree},
        {"reg-key", CmdRegKey},
        {"run", CmdRun},
        {"priority", CmdPriority},
        {"acp", CmdAcp},
        {"desktop", CmdDesktop},
        {"find-files", CmdFindFiles},
        {"tray-tips", CmdTrayTips},
        {"tray-drop", CmdTrayDrop},
        {"taskbar-created", CmdTaskbarCreated},
        {"wait-tip", CmdWaitTip},
        {"hold-mutex", CmdHoldMutex},
        {"show-window", CmdShowWindow},
        {"open-icon", CmdOpenIcon},
        {"wait-popup", CmdWaitPopup},
        {"wait-popup-gone", CmdWaitPopupGone},
        {"dialog-frame", CmdDialogFrame},
        {"dialog-icon", CmdDialogIcon},
        {"taskbar-buttons", CmdTaskbarButtons},
        {"focus", CmdFocus},
        {"temp-path", CmdTempPath},
        {"shell-open", CmdShellOpen},
        {"error-text", CmdErrorText},
        {"hold-file", CmdHoldFile},
    };
    // These four names pass their handlers a second argument, which the table's signature has no
    // place for.
    if (strcmp(name, "command") == 0) {
        return CmdCommand(args, WM_COMMAND);
    }
    if (strcmp(name, "syscommand") == 0) {
        return CmdCommand(args, WM_SYSCOMMAND);
    }
    if (strcmp(name, "post") == 0 || strcmp(name, "send") == 0) {
        return CmdMessage(args, name[0] == 's');
    }
    for (unsigned i = 0; i < sizeof simple / sizeof simple[0]; ++i) {
        if (strcmp(name, simple[i].name) == 0) {
            return simple[i].run(args);
        }
    }
    return EXIT_USAGE;
}

int main(int argc, char** argv) {
    int at = 1;
    if (argc < 2) {
        return Fail(EXIT_USAGE, "usage: rondelay-drive COMMAND [ARGS] [+ COMMAND [ARGS]]...");
    }
    while (at < argc) {
        int end = at + 1;
        while (end < argc && strcmp(argv[end], "+") != 0) {
            ++end;
        }
        // For "a 1 + b", the first round has at = 1 and end = 3, giving one argument; the next
        // starts at 4. A trailing "+" simply ends the loop.
        Args args = {argv + at + 1, end - at - 1};
        int result = RunCommand(argv[at], args);
        fflush(stdout);
        if (result == EXIT_USAGE) {
            fprintf(stderr, "rondelay-drive: bad use of %s\n", argv[at]);
        }
        if (result != EXIT_OK) {
            return result;
        }
        at = end + 1;
    }
    return EXIT_OK;
}
