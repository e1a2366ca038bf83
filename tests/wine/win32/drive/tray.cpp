// rondelay-drive: the tray and the taskbar: the tray icon's notices sent to the player, the
// tips and pictures of the shell's tray icons, the taskbar's buttons.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/player.h"
#include "tests/wine/win32/wire.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

// A restarted shell has lost every tray icon: the player's is taken away as the shell's
// end would take it, from outside the player.
int CmdTrayDrop(Args args) {
    HWND player = NULL;
    int result = PlayerFor(args.count == 0, &player);
    if (result != EXIT_OK) {
        return result;
    }
    NOTIFYICONDATAA data;
    memset(&data, 0, sizeof data);
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = player;
    data.uID = TRAY_ICON_ID;
    if (!Shell_NotifyIconA(NIM_DELETE, &data)) {
        return Fail(EXIT_FAILED, "the shell did not remove the player's icon");
    }
    return EXIT_OK;
}

// What a shell sends every top-level window when it has started: the registered message
// "TaskbarCreated", whose number is the same in every process of the session.
int CmdTaskbarCreated(Args args) {
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    UINT message = RegisterWindowMessageA("TaskbarCreated");
    if (message == 0 || !PostMessageA(HWND_BROADCAST, message, 0, 0)) {
        return Fail(EXIT_FAILED, "TaskbarCreated could not be broadcast");
    }
    return EXIT_OK;
}

int CmdTray(Args args) {
    long mouse = 0;
    int send = 0;
    if (args.count < 1 || !NumberArgument(args.items[0], &mouse) || !SendMode(args, 1, &send)) {
        return EXIT_USAGE;
    }
    return SendToPlayer(WM_TRAYNOTIFY, TRAY_ICON_ID, static_cast<LPARAM>(mouse), send);
}

// The tool tips of the shell's tray: each icon has a tool tip window in the shell's
// process holding the tip as its one tool's text. The text is read through a buffer
// placed in the shell's memory, since the tool record carries a pointer.
struct TipSearch {
    DWORD shellPid;
    HANDLE shell;
    char* remote;        // a TTTOOLINFOW followed by room for the text, in the shell's process
    const WCHAR* wanted; // NULL: print every tip
    HMODULE player;      // the player's file, loaded as data, to tell its icons; or NULL
    int wantedIcon;      // with wanted: also this icon (0: any)
    int found;
    int matched;
};

static const SIZE_T TIP_CHARS = 256;

static BOOL CALLBACK PrintTrayTip(HWND window, LPARAM param) {
    TipSearch* search = reinterpret_cast<TipSearch*>(param);
    if (!ClassIs(window, TOOLTIPS_CLASSA) || WindowProcess(window) != search->shellPid) {
        return TRUE;
    }
    LRESULT tools = SendMessageW(window, TTM_GETTOOLCOUNT, 0, 0);
    for (LRESULT i = 0; i < tools; ++i) {
        TTTOOLINFOW info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        info.lpszText = reinterpret_cast<WCHAR*>(search->remote + sizeof info);
        WCHAR empty = 0;
        SIZE_T done = 0;
        if (!WriteProcessMemory(search->shell, search->remote, &info, sizeof info, &done) ||
            !WriteProcessMemory(search->shell, search->remote + sizeof info, &empty, sizeof empty,
                                &done)) {
            continue;
        }
        if (!SendMessageW(window, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(search->remote))) {
            continue;
        }
        WCHAR wide[TIP_CHARS];
        if (!ReadProcessMemory(search->shell, search->remote + sizeof info, wide, sizeof wide,
                               &done) ||
            !ReadProcessMemory(search->shell, search->remote, &info, sizeof info, &done)) {
            continue;
        }
        // The shell keeps the tool tip of a removed icon, with an empty rectangle.
        if (IsRectEmpty(&info.rect)) {
            continue;
        }
        wide[TIP_CHARS - 1] = 0;
        char text[TIP_CHARS * 2];
        int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL);
        RECT onScreen = info.rect;
        MapWindowPoints(info.hwnd, NULL, reinterpret_cast<POINT*>(&onScreen), 2);
        // The shell centres a 16 x 16 icon in the rectangle.
        int icon = search->player ? MatchPlayerIcon(search->player, &onScreen, 16) : 0;
        if (search->wanted == NULL) {
            PrintHex("tip", text, length > 0 ? length - 1 : 0);
            PrintWideHex("tip-wide", wide, lstrlenW(wide));
            printf("tip-rect %ld %ld %ld %ld\n", onScreen.left, onScreen.top, onScreen.right,
                   onScreen.bottom);
            if (search->player) {
                printf("tip-icon %d\n", icon);
            }
        } else if (lstrcmpW(wide, search->wanted) == 0 &&
                   (search->wantedIcon == 0 || icon == search->wantedIcon)) {
            search->matched = 1;
        }
        ++search->found;
    }
    return TRUE;
}

// Reads the tray's tips once: prints them, or looks for the wanted one. 0 on failure.
static int ReadTrayTips(TipSearch* search) {
    HWND tray = FindWindowA("Shell_TrayWnd", NULL);
    if (tray == NULL) {
        return 0;
    }
    search->shellPid = WindowProcess(tray);
    search->found = 0;
    search->matched = 0;
    search->shell = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                                search->shellPid);
    if (search->shell == NULL) {
        return 0;
    }
    search->remote = static_cast<char*>(VirtualAllocEx(
        search->shell, NULL, sizeof(TTTOOLINFOW) + TIP_CHARS * 2, MEM_COMMIT, PAGE_READWRITE));
    int ok = search->remote != NULL;
    if (ok) {
        EnumWindows(PrintTrayTip, reinterpret_cast<LPARAM>(search));
        VirtualFreeEx(search->shell, search->remote, 0, MEM_RELEASE);
    }
    CloseHandle(search->shell);
    return ok;
}

// tray-tips [--exe PATH]: every tray icon's tip, place on the screen and (with the
// player's file) which of its icons it shows.
int CmdTrayTips(Args args) {
    TipSearch search = {0, NULL, NULL, NULL, NULL, 0, 0, 0};
    if (!PlayerFile(&args, &search.player)) {
        return Fail(EXIT_FAILED, "cannot load the player's file for its icons");
    }
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    int ok = ReadTrayTips(&search);
    if (search.player) {
        FreeLibrary(search.player);
    }
    if (!ok) {
        return Fail(EXIT_FAILED, "cannot read the tray (is the desktop's shell on?)");
    }
    printf("tips %d\n", search.found);
    return EXIT_OK;
}

// wait-tip TEXT [--icon ID --exe PATH] [--timeout MS]: until a tray icon's tip is exactly
// TEXT (and its picture the player's icon ID), compared as the user reads it: a CP932 text
// or one beyond CP932 in the "u:" form.
int CmdWaitTip(Args args) {
    CommonOptions options;
    WCHAR wanted[TIP_CHARS];
    TipSearch search = {0, NULL, NULL, wanted, NULL, 0, 0, 0};
    const char* icon = TakeOption(&args, "--icon");
    long iconId = 0;
    if (!PlayerFile(&args, &search.player)) {
        return Fail(EXIT_FAILED, "cannot load the player's file for its icons");
    }
    if (!ParseOptions(args, 10000, &options) || options.positional != 1 ||
        !WideArgument(args.items[0], wanted, TIP_CHARS) ||
        (icon != NULL && (!NumberArgument(icon, &iconId) || search.player == NULL))) {
        return EXIT_USAGE;
    }
    search.wantedIcon = static_cast<int>(iconId);
    DWORD start = GetTickCount();
    int result = EXIT_OK;
    while (!ReadTrayTips(&search) || !search.matched) {
        if (GetTickCount() - start >= options.timeout) {
            search.wanted = NULL;
            ReadTrayTips(&search);
            result = Fail(EXIT_TIMEOUT, "no tray icon got the wanted tip and icon");
            break;
        }
        Sleep(POLL_MS * 5);
    }
    if (result == EXIT_OK) {
        char text[TIP_CHARS * 2];
        int length = WideCharToMultiByte(CP_ACP, 0, wanted, -1, text, sizeof text, NULL, NULL);
        PrintHex("tip", text, length > 0 ? length - 1 : 0);
        PrintWideHex("tip-wide", wanted, lstrlenW(wanted));
    }
    if (search.player) {
        FreeLibrary(search.player);
    }
    return result;
}

static BOOL CALLBACK PrintTaskbarButton(HWND child, LPARAM) {
    if (!ClassIs(child, "Button") || !IsWindowVisible(child)) {
        return TRUE;
    }
    char text[256];
    int length = ControlText(child, text, sizeof text);
    RECT rect;
    GetWindowRect(child, &rect);
    PrintHex("button", text, length);
    printf("button-rect %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    // Wine's taskbar draws each button's text itself and names the window that the button
    // stands for by the button's id.
    printf("button-window %p\n", reinterpret_cast<void*>(GetWindowLongPtrA(child, GWLP_ID)));
    return TRUE;
}

// taskbar-buttons: the buttons of the shell's taskbar (the start button and one per shown
// window), each with its text and place on the screen, so that a real click can hit one.
int CmdTaskbarButtons(Args args) {
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    HWND tray = FindWindowA("Shell_TrayWnd", NULL);
    if (tray == NULL) {
        return Fail(EXIT_FAILED, "no taskbar (is the desktop's shell on?)");
    }
    EnumChildWindows(tray, PrintTaskbarButton, 0);
    return EXIT_OK;
}
