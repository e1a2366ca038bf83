// rondelay-drive: the message boxes, with their caption, text, icon and buttons, answered
// as a click would; and the search that tells a process's boxes from its other dialogs.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/wire.h"

#include <stdio.h>
#include <string.h>

static const int ID_MSGBOX_TEXT = 0xFFFF;
static const int ID_MSGBOX_ICON = 0x440;

// What a search over the top-level windows looks for, and what it found.
struct WindowSearch {
    DWORD pid; // 0: any process but this one
    int kind;  // SEARCH_MSGBOX, SEARCH_FILE_DIALOG, SEARCH_DIALOG
    HWND found;
};

static int HasChild(HWND parent, int id, const char* className) {
    HWND child = GetDlgItem(parent, id);
    return child != NULL && (className == NULL || ClassIs(child, className));
}

static int IsFileDialog(HWND window) {
    return HasChild(window, ID_FILE_NAME_COMBO, NULL) || HasChild(window, ID_FILE_TYPE_COMBO, NULL);
}

static int IsMessageBox(HWND window) {
    return HasChild(window, ID_MSGBOX_ICON, "Static") &&
           HasChild(window, ID_MSGBOX_TEXT, "Static") && !IsFileDialog(window);
}

static BOOL CALLBACK SearchTopLevel(HWND window, LPARAM param) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
    if (!ClassIs(window, "#32770") || !IsWindowVisible(window)) {
        return TRUE;
    }
    DWORD pid = WindowProcess(window);
    if (search->pid != 0 ? pid != search->pid : pid == GetCurrentProcessId()) {
        return TRUE;
    }
    int match = 0;
    switch (search->kind) {
    case SEARCH_MSGBOX: match = IsMessageBox(window); break;
    case SEARCH_FILE_DIALOG: match = IsFileDialog(window); break;
    default: match = !IsMessageBox(window) && !IsFileDialog(window); break;
    }
    if (match) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForTopLevel(int kind, DWORD givenPid, DWORD timeout) {
    DWORD start = GetTickCount();
    for (;;) {
        WindowSearch search = {TargetProcess(givenPid), kind, NULL};
        EnumWindows(SearchTopLevel, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            return search.found;
        }
        if (GetTickCount() - start >= timeout) {
            return NULL;
        }
        Sleep(POLL_MS);
    }
}

// Which stock icon a message box shows. The icon handle belongs to the box's process and
// cannot be compared or opened from here, so the pixels on the screen are compared with
// each stock icon drawn in this process.
static const char* IconName(HWND control) {
    enum { SIDE = 32 };
    static DWORD shown[SIDE * SIDE];
    static DWORD drawn[SIDE * SIDE];
    RECT rect;
    if (control == NULL || !IsWindowVisible(control) ||
        SendMessageA(control, STM_GETICON, 0, 0) == 0 || !GetWindowRect(control, &rect)) {
        return "none";
    }
    HDC screen = GetDC(NULL);
    int ok = ReadPixels(screen, rect.left, rect.top, SIDE, SIDE, shown);
    ReleaseDC(NULL, screen);
    if (!ok) {
        return "unknown";
    }
    DWORD background = shown[0] & 0xFFFFFF;
    int marked = 0;
    for (int i = 0; i < SIDE * SIDE; ++i) {
        marked += (shown[i] & 0xFFFFFF) != background;
    }
    if (marked == 0) {
        return "none";
    }
    static const struct {
        LPCSTR id;
        const char* name;
    } icons[] = {{IDI_ERROR, "error"},
                 {IDI_QUESTION, "question"},
                 {IDI_INFORMATION, "information"},
                 {IDI_WARNING, "warning"}};
    const char* best = "other";
    int bestDiff = SIDE * SIDE / 20; // more than 5 % of the pixels apart: none of them
    for (unsigned i = 0; i < sizeof icons / sizeof icons[0]; ++i) {
        if (!RenderIcon(LoadIconA(NULL, icons[i].id), background, SIDE, SIDE, 0, drawn)) {
            continue;
        }
        int diff = 0;
        for (int p = 0; p < SIDE * SIDE; ++p) {
            diff += (drawn[p] & 0xFFFFFF) != (shown[p] & 0xFFFFFF);
        }
        if (diff < bestDiff) {
            bestDiff = diff;
            best = icons[i].name;
        }
    }
    return best;
}

static void PrintButtons(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassIs(child, "Button") && IsWindowVisible(child)) {
            char text[256];
            int length = ControlText(child, text, sizeof text);
            char key[32];
            sprintf(key, "button %d", GetDlgCtrlID(child));
            PrintHex(key, text, length);
        }
    }
}

static void PrintMessageBox(HWND box) {
    // A box turns visible a moment before its text and icon are in place and painted:
    // read until two looks in a row agree.
    char text[4096];
    int length = 0;
    const char* icon = "none";
    char lastText[4096] = "";
    const char* lastIcon = NULL;
    for (int look = 0; look < 40; ++look) {
        length = GetDlgItemTextA(box, ID_MSGBOX_TEXT, text, sizeof text);
        icon = IconName(GetDlgItem(box, ID_MSGBOX_ICON));
        if (look >= 3 && icon == lastIcon && strcmp(text, lastText) == 0) {
            break;
        }
        strcpy(lastText, text);
        lastIcon = icon;
        Sleep(50);
    }
    printf("box %p pid %lu\n", static_cast<void*>(box),
           static_cast<unsigned long>(WindowProcess(box)));
    PrintCaption("caption", box);
    PrintHex("text", text, length);
    // A text beyond CP932 (a box of MessageBoxW) is whole only in UTF-16.
    WCHAR wide[4096];
    int wideLength = GetDlgItemTextW(box, ID_MSGBOX_TEXT, wide, sizeof wide / sizeof wide[0]);
    PrintWideHex("wide-text", wide, wideLength);
    printf("icon %s\n", icon);
    PrintButtons(box);
}

int CmdWaitBox(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 10000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    HWND box = WaitForTopLevel(SEARCH_MSGBOX, options.pid, options.timeout);
    if (box == NULL) {
        return Fail(EXIT_TIMEOUT, "no message box appeared");
    }
    PrintMessageBox(box);
    return EXIT_OK;
}

int CmdNoBox(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 0, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    HWND box = WaitForTopLevel(SEARCH_MSGBOX, options.pid, options.timeout);
    if (box != NULL) {
        PrintMessageBox(box);
        return Fail(EXIT_FAILED, "a message box is open");
    }
    printf("no-box\n");
    return EXIT_OK;
}

int CmdAnswerBox(Args args) {
    CommonOptions options;
    long button = IDOK;
    if (!ParseOptions(args, 10000, &options) || options.positional > 1 ||
        (options.positional == 1 && !NumberArgument(args.items[0], &button))) {
        return EXIT_USAGE;
    }
    HWND box = WaitForTopLevel(SEARCH_MSGBOX, options.pid, options.timeout);
    if (box == NULL) {
        return Fail(EXIT_TIMEOUT, "no message box to answer");
    }
    PrintMessageBox(box);
    HWND control = GetDlgItem(box, static_cast<int>(button));
    if (control == NULL) {
        return Fail(EXIT_FAILED, "the box has no such button");
    }
    PostMessageA(control, BM_CLICK, 0, 0);
    if (!WaitGone(box, options.timeout)) {
        return Fail(EXIT_TIMEOUT, "the box stayed open after the click");
    }
    printf("answered %ld\n", button);
    return EXIT_OK;
}
