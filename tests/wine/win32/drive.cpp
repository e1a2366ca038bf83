// rondelay-drive.exe: operates the player from outside, as a user would, for the Wine
// tests; one subcommand per action, results as "key value" lines on stdout.
//
// Texts are printed as the lowercase hex of their CP932 bytes; a text argument is taken
// as it is, or as bytes in hex when it starts with "x:". Several commands may be given
// at once, separated by "+". Exit code 0 on success, 1 on failure, 2 on bad usage,
// 3 on a timeout; the reason goes to stderr.

#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char PLAYER_CLASS[] = "RONDELAY";
static const char DEFAULT_KEY[] = "Software\\TALVIK\\RONDELAY";
static const UINT WM_TRAYNOTIFY_MSG = 1027;
static const int ID_MSGBOX_TEXT = 0xFFFF;
static const int ID_MSGBOX_ICON = 0x440;
static const int ID_FILE_NAME_COMBO = 0x47C;
static const int ID_FILE_NAME_EDIT = 0x480;
static const int ID_FILE_TYPE_COMBO = 0x470;
static const DWORD POLL_MS = 20;

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_TIMEOUT = 3 };

// One command's arguments: argv[first .. first + count).
struct Args {
    char** items;
    int count;
};

// What a search over the top-level windows looks for, and what it found.
struct WindowSearch {
    DWORD pid; // 0: any process but this one
    int kind;  // SEARCH_MSGBOX, SEARCH_FILE_DIALOG, SEARCH_DIALOG
    HWND found;
};

enum { SEARCH_MSGBOX, SEARCH_FILE_DIALOG, SEARCH_DIALOG };

static int Fail(int code, const char* what) {
    fflush(stdout);
    fprintf(stderr, "rondelay-drive: %s\n", what);
    return code;
}

static void PrintHex(const char* key, const char* bytes, int length) {
    printf("%s ", key);
    for (int i = 0; i < length; ++i) {
        printf("%02x", static_cast<unsigned char>(bytes[i]));
    }
    printf("\n");
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes a text argument into out (size bytes, zero-terminated); 0 on a bad or long text.
static int TextArgument(const char* arg, char* out, int size) {
    if (arg[0] == 'x' && arg[1] == ':') {
        const char* hex = arg + 2;
        int length = static_cast<int>(strlen(hex));
        if (length % 2 != 0 || length / 2 >= size) {
            return 0;
        }
        for (int i = 0; i < length / 2; ++i) {
            int high = HexDigit(hex[2 * i]);
            int low = HexDigit(hex[2 * i + 1]);
            if (high < 0 || low < 0) {
                return 0;
            }
            out[i] = static_cast<char>(high * 16 + low);
        }
        out[length / 2] = 0;
        return 1;
    }
    if (static_cast<int>(strlen(arg)) >= size) {
        return 0;
    }
    strcpy(out, arg);
    return 1;
}

static int NumberArgument(const char* arg, long* out) {
    char* end = NULL;
    *out = strtol(arg, &end, 0);
    return end != arg && *end == 0;
}

static HWND PlayerWindow() {
    return FindWindowA(PLAYER_CLASS, NULL);
}

static DWORD WindowProcess(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

static int ClassIs(HWND window, const char* name) {
    char className[64];
    if (GetClassNameA(window, className, sizeof className) == 0) {
        return 0;
    }
    return lstrcmpiA(className, name) == 0;
}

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

// The process whose boxes count: the one given with --pid, else the player's, else any.
static DWORD TargetProcess(DWORD givenPid) {
    if (givenPid != 0) {
        return givenPid;
    }
    HWND player = PlayerWindow();
    return player ? WindowProcess(player) : 0;
}

static HWND WaitForTopLevel(int kind, DWORD givenPid, DWORD timeout) {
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

// A control's text through WM_GETTEXT: GetWindowTextA does not ask another process.
static int ControlText(HWND control, char* out, int size) {
    LRESULT length = SendMessageA(control, WM_GETTEXT, size, reinterpret_cast<LPARAM>(out));
    if (length < 0 || length >= size) {
        length = 0;
    }
    out[length] = 0;
    return static_cast<int>(length);
}

static void PrintCaption(const char* key, HWND window) {
    char text[1024];
    int length = GetWindowTextA(window, text, sizeof text);
    PrintHex(key, text, length);
}

// Pixels of a w x h area as 32-bit BGRX values, read from a device context.
static int ReadPixels(HDC source, int x, int y, int w, int h, DWORD* out) {
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, source, x, y, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    int lines = GetDIBits(memory, bitmap, 0, h, out, &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return lines == h;
}

// Draws a stock icon on the given background, as the box's static control draws it.
static int RenderIcon(HICON icon, DWORD background, int w, int h, int size, DWORD* out) {
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all = {0, 0, w, h};
    HBRUSH brush =
        CreateSolidBrush(RGB((background >> 16) & 255, (background >> 8) & 255, background & 255));
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, icon, size, size, 0, NULL,
               size ? DI_NORMAL : DI_NORMAL | DI_DEFAULTSIZE);
    int ok = ReadPixels(memory, 0, 0, w, h, out);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return ok;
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
    printf("icon %s\n", icon);
    PrintButtons(box);
}

static int WaitGone(HWND window, DWORD timeout) {
    DWORD start = GetTickCount();
    while (IsWindow(window)) {
        if (GetTickCount() - start >= timeout) {
            return 0;
        }
        Sleep(POLL_MS);
    }
    return 1;
}

// Options shared by the window commands: "--pid N" and "--timeout MS" after the
// positional arguments.
struct CommonOptions {
    DWORD pid;
    DWORD timeout;
    int positional;
};

static int ParseOptions(Args args, DWORD defaultTimeout, CommonOptions* options) {
    options->pid = 0;
    options->timeout = defaultTimeout;
    options->positional = 0;
    for (int i = 0; i < args.count; ++i) {
        long value = 0;
        if (strcmp(args.items[i], "--pid") == 0 || strcmp(args.items[i], "--timeout") == 0) {
            if (i + 1 >= args.count || !NumberArgument(args.items[i + 1], &value) || value < 0) {
                return 0;
            }
            if (args.items[i][2] == 'p') {
                options->pid = static_cast<DWORD>(value);
            } else {
                options->timeout = static_cast<DWORD>(value);
            }
            ++i;
        } else if (options->positional == i) {
            ++options->positional;
        } else {
            return 0;
        }
    }
    return 1;
}

static int RequirePlayer(HWND* window) {
    *window = PlayerWindow();
    return *window != NULL;
}

static int CmdWaitWindow(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 30000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    DWORD start = GetTickCount();
    HWND window;
    while (!RequirePlayer(&window)) {
        if (GetTickCount() - start >= options.timeout) {
            return Fail(EXIT_TIMEOUT, "no RONDELAY window appeared");
        }
        Sleep(POLL_MS);
    }
    printf("window %p pid %lu\n", static_cast<void*>(window),
           static_cast<unsigned long>(WindowProcess(window)));
    return EXIT_OK;
}

static int CmdWaitGone(Args args) {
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

static int CmdCaption(Args args) {
    HWND window;
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    if (!RequirePlayer(&window)) {
        return Fail(EXIT_FAILED, "no RONDELAY window");
    }
    PrintCaption("caption", window);
    printf("visible %d iconic %d\n", IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0);
    return EXIT_OK;
}

static int CmdWaitCaption(Args args) {
    CommonOptions options;
    char wanted[1024];
    if (!ParseOptions(args, 30000, &options) || options.positional != 1 ||
        !TextArgument(args.items[0], wanted, sizeof wanted)) {
        return EXIT_USAGE;
    }
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = PlayerWindow();
        char text[1024];
        int length = window ? GetWindowTextA(window, text, sizeof text) : 0;
        text[length] = 0;
        if (window && strcmp(text, wanted) == 0) {
            PrintHex("caption", text, length);
            return EXIT_OK;
        }
        if (GetTickCount() - start >= options.timeout) {
            PrintHex("caption", text, length);
            return Fail(EXIT_TIMEOUT, "the caption did not become the wanted text");
        }
        Sleep(POLL_MS);
    }
}

// wait-state VISIBLE ICONIC [--timeout MS]: until the player's window is shown so (0 or 1
// each); a window is created before it is shown.
static int CmdWaitState(Args args) {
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
static int SendToPlayer(UINT message, WPARAM wParam, LPARAM lParam, int send) {
    HWND window;
    if (!RequirePlayer(&window)) {
        return Fail(EXIT_FAILED, "no RONDELAY window");
    }
    if (send) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 60000, &result)) {
            return Fail(EXIT_TIMEOUT, "the window did not answer the sent message");
        }
        printf("sent %ld\n", static_cast<long>(result));
    } else {
        if (!PostMessageA(window, message, wParam, lParam)) {
            return Fail(EXIT_FAILED, "PostMessage failed");
        }
        printf("posted\n");
    }
    return EXIT_OK;
}

static int SendMode(Args args, int at, int* send) {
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

static int CmdCommand(Args args, UINT message) {
    long id = 0;
    int send = 0;
    if (args.count < 1 || !NumberArgument(args.items[0], &id) || !SendMode(args, 1, &send)) {
        return EXIT_USAGE;
    }
    return SendToPlayer(message, static_cast<WPARAM>(id), 0, send);
}

static int CmdMessage(Args args, int send) {
    long values[3];
    if (args.count != 3) {
        return EXIT_USAGE;
    }
    for (int i = 0; i < 3; ++i) {
        if (!NumberArgument(args.items[i], &values[i])) {
            return EXIT_USAGE;
        }
    }
    return SendToPlayer(static_cast<UINT>(values[0]), static_cast<WPARAM>(values[1]),
                        static_cast<LPARAM>(values[2]), send);
}

static int CmdTray(Args args) {
    long mouse = 0;
    int send = 0;
    if (args.count < 1 || !NumberArgument(args.items[0], &mouse) || !SendMode(args, 1, &send)) {
        return EXIT_USAGE;
    }
    // wParam is the icon id 1; the mouse message travels in lParam.
    return SendToPlayer(WM_TRAYNOTIFY_MSG, 1, static_cast<LPARAM>(mouse), send);
}

static int CmdWaitBox(Args args) {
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

static int CmdNoBox(Args args) {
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

static int CmdAnswerBox(Args args) {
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

static BOOL CALLBACK FindButtonOne(HWND child, LPARAM param) {
    if (GetDlgCtrlID(child) == IDOK && ClassIs(child, "Button")) {
        *reinterpret_cast<HWND*>(param) = child;
        return FALSE;
    }
    return TRUE;
}

// One line of a combo or list box in CP932. Wine hands such lines across processes in
// UTF-16 whatever the A or W call, so ask for UTF-16 and convert with the code page
// that both processes share.
static int ListLine(HWND control, UINT lengthMessage, UINT textMessage, WPARAM index, char* out,
                    int size) {
    WCHAR wide[1024];
    LRESULT length = SendMessageW(control, lengthMessage, index, 0);
    if (length < 0 || length >= static_cast<LRESULT>(sizeof wide / sizeof wide[0])) {
        out[0] = 0;
        return 0;
    }
    length = SendMessageW(control, textMessage, index, reinterpret_cast<LPARAM>(wide));
    if (length < 0) {
        length = 0;
    }
    int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), out, size - 1, NULL, NULL);
    out[bytes] = 0;
    return bytes;
}

static void PrintListLines(const char* key, HWND control, int combo) {
    UINT countMessage = combo ? CB_GETCOUNT : LB_GETCOUNT;
    UINT lengthMessage = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    UINT textMessage = combo ? CB_GETLBTEXT : LB_GETTEXT;
    UINT selectionMessage = combo ? CB_GETCURSEL : LB_GETCURSEL;
    LRESULT count = SendMessageA(control, countMessage, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[2048];
        int length = ListLine(control, lengthMessage, textMessage, i, text, sizeof text);
        char line[64];
        sprintf(line, "%s %ld", key, static_cast<long>(i));
        PrintHex(line, text, length);
    }
    printf("%s-selected %ld\n", key,
           static_cast<long>(SendMessageA(control, selectionMessage, 0, 0)));
}

// open-file PATH [--timeout MS] [--pid N]: fills the open-file dialog and presses Open.
static int CmdOpenFile(Args args) {
    CommonOptions options;
    char path[MAX_PATH * 2];
    if (!ParseOptions(args, 10000, &options) || options.positional != 1 ||
        !TextArgument(args.items[0], path, sizeof path)) {
        return EXIT_USAGE;
    }
    HWND dialog = WaitForTopLevel(SEARCH_FILE_DIALOG, options.pid, options.timeout);
    if (dialog == NULL) {
        return Fail(EXIT_TIMEOUT, "no open-file dialog appeared");
    }
    PrintCaption("title", dialog);
    HWND types = GetDlgItem(dialog, ID_FILE_TYPE_COMBO);
    if (types) {
        PrintListLines("type", types, 1);
    }
    // The Explorer-style dialog keeps its file name in an Edit inside a ComboBoxEx32;
    // the old style has the Edit directly.
    HWND edit = NULL;
    HWND nameCombo = GetDlgItem(dialog, ID_FILE_NAME_COMBO);
    if (nameCombo) {
        edit = FindWindowExA(nameCombo, NULL, "ComboBox", NULL);
        edit = edit ? FindWindowExA(edit, NULL, "Edit", NULL) : NULL;
        if (edit == NULL) {
            edit = FindWindowExA(nameCombo, NULL, "Edit", NULL);
        }
    }
    if (edit == NULL) {
        edit = GetDlgItem(dialog, ID_FILE_NAME_EDIT);
    }
    if (edit == NULL) {
        return Fail(EXIT_FAILED, "the dialog has no file name field");
    }
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
    HWND open = NULL;
    EnumChildWindows(dialog, FindButtonOne, reinterpret_cast<LPARAM>(&open));
    if (open == NULL) {
        return Fail(EXIT_FAILED, "the dialog has no Open button");
    }
    PostMessageA(open, BM_CLICK, 0, 0);
    printf("submitted\n");
    return EXIT_OK;
}

// file-type INDEX [--timeout MS] [--pid N]: picks a line of the open-file dialog's type
// list and tells the dialog, as a user's choice would; prints the lines and the choice.
static int CmdFileType(Args args) {
    CommonOptions options;
    long index = 0;
    if (!ParseOptions(args, 10000, &options) || options.positional != 1 ||
        !NumberArgument(args.items[0], &index)) {
        return EXIT_USAGE;
    }
    HWND dialog = WaitForTopLevel(SEARCH_FILE_DIALOG, options.pid, options.timeout);
    if (dialog == NULL) {
        return Fail(EXIT_TIMEOUT, "no open-file dialog appeared");
    }
    HWND types = GetDlgItem(dialog, ID_FILE_TYPE_COMBO);
    if (types == NULL) {
        return Fail(EXIT_FAILED, "the dialog has no type list");
    }
    if (SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) {
        return Fail(EXIT_FAILED, "no such type");
    }
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(ID_FILE_TYPE_COMBO, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(types));
    PrintListLines("type", types, 1);
    return EXIT_OK;
}

static int CmdCancelFile(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 10000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    HWND dialog = WaitForTopLevel(SEARCH_FILE_DIALOG, options.pid, options.timeout);
    if (dialog == NULL) {
        return Fail(EXIT_TIMEOUT, "no open-file dialog appeared");
    }
    PrintCaption("title", dialog);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    if (!WaitGone(dialog, options.timeout)) {
        return Fail(EXIT_TIMEOUT, "the open-file dialog stayed open");
    }
    printf("cancelled\n");
    return EXIT_OK;
}

static void PrintControl(HWND control) {
    char className[64];
    if (GetClassNameA(control, className, sizeof className) == 0) {
        className[0] = 0;
    }
    int id = GetDlgCtrlID(control);
    LONG style = GetWindowLongA(control, GWL_STYLE);
    char text[1024];
    int length = ControlText(control, text, sizeof text);
    printf("control %d %s enabled %d visible %d", id, className, IsWindowEnabled(control) ? 1 : 0,
           IsWindowVisible(control) ? 1 : 0);
    if (lstrcmpiA(className, "Button") == 0) {
        LONG type = style & BS_TYPEMASK;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
            type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
            printf(" check %ld", static_cast<long>(SendMessageA(control, BM_GETCHECK, 0, 0)));
        }
    }
    PrintHex("", text, length);
    if (lstrcmpiA(className, "ComboBox") == 0 || lstrcmpiA(className, "ListBox") == 0) {
        char key[32];
        sprintf(key, "item %d", id);
        PrintListLines(key, control, lstrcmpiA(className, "ComboBox") == 0);
    }
}

static HWND WaitDialog(const CommonOptions* options) {
    return WaitForTopLevel(SEARCH_DIALOG, options->pid, options->timeout);
}

static int CmdDialog(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 10000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    HWND dialog = WaitDialog(&options);
    if (dialog == NULL) {
        return Fail(EXIT_TIMEOUT, "no dialog appeared");
    }
    printf("dialog %p\n", static_cast<void*>(dialog));
    PrintCaption("title", dialog);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        PrintControl(child);
    }
    return EXIT_OK;
}

static int DialogControl(Args args, int positional, HWND* dialog, HWND* control,
                         CommonOptions* options) {
    long id = 0;
    if (!ParseOptions(args, 10000, options) || options->positional != positional ||
        !NumberArgument(args.items[0], &id)) {
        return EXIT_USAGE;
    }
    *dialog = WaitDialog(options);
    if (*dialog == NULL) {
        return Fail(EXIT_TIMEOUT, "no dialog appeared");
    }
    *control = GetDlgItem(*dialog, static_cast<int>(id));
    if (*control == NULL) {
        return Fail(EXIT_FAILED, "the dialog has no such control");
    }
    return EXIT_OK;
}

static int CmdClick(Args args) {
    HWND dialog;
    HWND control;
    CommonOptions options;
    int result = DialogControl(args, 1, &dialog, &control, &options);
    if (result != EXIT_OK) {
        return result;
    }
    PostMessageA(control, BM_CLICK, 0, 0);
    printf("clicked\n");
    return EXIT_OK;
}

static int CmdSetText(Args args) {
    HWND dialog;
    HWND control;
    CommonOptions options;
    char text[1024];
    int result = DialogControl(args, 2, &dialog, &control, &options);
    if (result != EXIT_OK) {
        return result;
    }
    if (!TextArgument(args.items[1], text, sizeof text)) {
        return EXIT_USAGE;
    }
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    printf("text-set\n");
    return EXIT_OK;
}

// select ID INDEX: picks a combo box line and tells the dialog, as a user's choice would.
static int CmdSelect(Args args) {
    HWND dialog;
    HWND control;
    CommonOptions options;
    long index = 0;
    int result = DialogControl(args, 2, &dialog, &control, &options);
    if (result != EXIT_OK) {
        return result;
    }
    if (!NumberArgument(args.items[1], &index)) {
        return EXIT_USAGE;
    }
    if (SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) {
        return Fail(EXIT_FAILED, "no such line");
    }
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(control));
    printf("selected %ld\n", index);
    return EXIT_OK;
}

// Takes "NAME VALUE" out of a command's arguments, wherever it stands; NULL if absent.
static const char* TakeOption(Args* args, const char* name) {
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

// Registry commands: the player's key unless "--key PATH" (under HKCU) is given last.
static int KeyOption(Args* args, char* key, int size) {
    if (args->count >= 2 && strcmp(args->items[args->count - 2], "--key") == 0) {
        if (!TextArgument(args->items[args->count - 1], key, size)) {
            return 0;
        }
        args->count -= 2;
        return 1;
    }
    strcpy(key, DEFAULT_KEY);
    return 1;
}

static void PrintValue(const char* name, DWORD type, const BYTE* data, DWORD size) {
    if (type == REG_DWORD && size == 4) {
        DWORD number;
        memcpy(&number, data, 4);
        printf("%s dword %lu\n", name, static_cast<unsigned long>(number));
    } else if (type == REG_SZ) {
        // The stored length counts the terminator; show exactly what is stored.
        char key[300];
        sprintf(key, "%s sz", name);
        PrintHex(key, reinterpret_cast<const char*>(data), static_cast<int>(size));
    } else {
        char key[300];
        sprintf(key, "%s type-%lu", name, static_cast<unsigned long>(type));
        PrintHex(key, reinterpret_cast<const char*>(data), static_cast<int>(size));
    }
}

static int CmdRegGet(Args args) {
    char keyPath[512];
    char name[256];
    if (!KeyOption(&args, keyPath, sizeof keyPath) || args.count != 1 ||
        !TextArgument(args.items[0], name, sizeof name)) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        printf("%s missing\n", args.items[0]);
        return EXIT_OK;
    }
    BYTE data[2048];
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG result = RegQueryValueExA(key, name, NULL, &type, data, &size);
    RegCloseKey(key);
    if (result == ERROR_FILE_NOT_FOUND) {
        printf("%s missing\n", args.items[0]);
    } else if (result != ERROR_SUCCESS) {
        return Fail(EXIT_FAILED, "RegQueryValueEx failed");
    } else {
        PrintValue(args.items[0], type, data, size);
    }
    return EXIT_OK;
}

static int CmdRegDump(Args args) {
    char keyPath[512];
    if (!KeyOption(&args, keyPath, sizeof keyPath) || args.count != 0) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        printf("key missing\n");
        return EXIT_OK;
    }
    printf("key present\n");
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameSize = sizeof name;
        BYTE data[2048];
        DWORD size = sizeof data;
        DWORD type = 0;
        LONG result = RegEnumValueA(key, index, name, &nameSize, NULL, &type, data, &size);
        if (result != ERROR_SUCCESS) {
            break;
        }
        char hexName[520];
        for (DWORD i = 0; i < nameSize; ++i) {
            sprintf(hexName + 2 * i, "%02x", static_cast<unsigned char>(name[i]));
        }
        hexName[2 * nameSize] = 0;
        printf("value ");
        PrintValue(hexName, type, data, size);
    }
    RegCloseKey(key);
    return EXIT_OK;
}

static int OpenForWrite(const char* keyPath, HKEY* key) {
    return RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, NULL, 0, KEY_ALL_ACCESS, NULL, key,
                           NULL) == ERROR_SUCCESS;
}

static int CmdRegSetDword(Args args) {
    char keyPath[512];
    char name[256];
    long value = 0;
    if (!KeyOption(&args, keyPath, sizeof keyPath) || args.count != 2 ||
        !TextArgument(args.items[0], name, sizeof name) || !NumberArgument(args.items[1], &value)) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (!OpenForWrite(keyPath, &key)) {
        return Fail(EXIT_FAILED, "RegCreateKeyEx failed");
    }
    DWORD number = static_cast<DWORD>(value);
    LONG result = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        return Fail(EXIT_FAILED, "RegSetValueEx failed");
    }
    printf("set\n");
    return EXIT_OK;
}

static int CmdRegSetSz(Args args) {
    char keyPath[512];
    char name[256];
    char text[1024];
    if (!KeyOption(&args, keyPath, sizeof keyPath) || args.count != 2 ||
        !TextArgument(args.items[0], name, sizeof name) ||
        !TextArgument(args.items[1], text, sizeof text)) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (!OpenForWrite(keyPath, &key)) {
        return Fail(EXIT_FAILED, "RegCreateKeyEx failed");
    }
    LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<BYTE*>(text),
                                 static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        return Fail(EXIT_FAILED, "RegSetValueEx failed");
    }
    printf("set\n");
    return EXIT_OK;
}

static int CmdRegDeleteValue(Args args) {
    char keyPath[512];
    char name[256];
    if (!KeyOption(&args, keyPath, sizeof keyPath) || args.count != 1 ||
        !TextArgument(args.items[0], name, sizeof name)) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        printf("deleted\n");
        return EXIT_OK;
    }
    LONG result = RegDeleteValueA(key, name);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
        return Fail(EXIT_FAILED, "RegDeleteValue failed");
    }
    printf("deleted\n");
    return EXIT_OK;
}

// reg-delete-tree [PATH]: removes a key under HKCU with everything below it; an absent
// key is fine. Without a path: the vendor key Software\TALVIK.
static int CmdRegDeleteTree(Args args) {
    char keyPath[512] = "Software\\TALVIK";
    if (args.count > 1 ||
        (args.count == 1 && !TextArgument(args.items[0], keyPath, sizeof keyPath))) {
        return EXIT_USAGE;
    }
    LONG result = RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
    if (result == ERROR_SUCCESS) {
        result = RegDeleteKeyA(HKEY_CURRENT_USER, keyPath);
    }
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
        return Fail(EXIT_FAILED, "RegDeleteTree failed");
    }
    printf("deleted\n");
    return EXIT_OK;
}

static int CmdRegKey(Args args) {
    char keyPath[512] = "Software\\TALVIK\\RONDELAY";
    if (args.count > 1 ||
        (args.count == 1 && !TextArgument(args.items[0], keyPath, sizeof keyPath))) {
        return EXIT_USAGE;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD subkeys = 0;
        DWORD values = 0;
        RegQueryInfoKeyA(key, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL,
                         NULL);
        RegCloseKey(key);
        printf("key present subkeys %lu values %lu\n", static_cast<unsigned long>(subkeys),
               static_cast<unsigned long>(values));
    } else {
        printf("key missing\n");
    }
    return EXIT_OK;
}

// run CMDLINE [--timeout MS]: starts a program with exactly this command line and reports
// its exit code; its process id comes first, so a caller can look for its boxes meanwhile.
static int CmdRun(Args args) {
    CommonOptions options;
    char commandLine[2048];
    if (!ParseOptions(args, 60000, &options) || options.positional != 1 ||
        !TextArgument(args.items[0], commandLine, sizeof commandLine)) {
        return EXIT_USAGE;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
        return Fail(EXIT_FAILED, "CreateProcess failed");
    }
    CloseHandle(process.hThread);
    printf("pid %lu\n", static_cast<unsigned long>(process.dwProcessId));
    fflush(stdout);
    if (WaitForSingleObject(process.hProcess, options.timeout) != WAIT_OBJECT_0) {
        // A process left behind would disturb the next test.
        TerminateProcess(process.hProcess, 255);
        CloseHandle(process.hProcess);
        return Fail(EXIT_TIMEOUT, "the program did not end in time and was terminated");
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    printf("exit %lu\n", static_cast<unsigned long>(code));
    return EXIT_OK;
}

static int CmdPriority(Args args) {
    HWND window;
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    if (!RequirePlayer(&window)) {
        return Fail(EXIT_FAILED, "no RONDELAY window");
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, WindowProcess(window));
    if (process == NULL) {
        return Fail(EXIT_FAILED, "OpenProcess failed");
    }
    DWORD priority = GetPriorityClass(process);
    CloseHandle(process);
    static const struct {
        DWORD value;
        const char* name;
    } names[] = {{IDLE_PRIORITY_CLASS, "idle"},     {BELOW_NORMAL_PRIORITY_CLASS, "below-normal"},
                 {NORMAL_PRIORITY_CLASS, "normal"}, {ABOVE_NORMAL_PRIORITY_CLASS, "above-normal"},
                 {HIGH_PRIORITY_CLASS, "high"},     {REALTIME_PRIORITY_CLASS, "realtime"}};
    const char* name = "unknown";
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (names[i].value == priority) {
            name = names[i].name;
        }
    }
    printf("priority %s 0x%lx\n", name, static_cast<unsigned long>(priority));
    return priority != 0 ? EXIT_OK : Fail(EXIT_FAILED, "GetPriorityClass failed");
}

// The tool tips of the shell's tray: each icon has a tool tip window in the shell's
// process holding the tip as its one tool's text. The text is read through a buffer
// placed in the shell's memory, since the tool record carries a pointer.
struct TipSearch {
    DWORD shellPid;
    HANDLE shell;
    char* remote;       // a TTTOOLINFOW followed by room for the text, in the shell's process
    const char* wanted; // NULL: print every tip
    HMODULE player;     // the player's file, loaded as data, to tell its icons; or NULL
    int wantedIcon;     // with wanted: also this icon (0: any)
    int found;
    int matched;
};

static const SIZE_T TIP_CHARS = 256;

// Which of the player's small status icons the tray shows in rect (screen coordinates):
// its resource id, or 0. The shell centres a 16 x 16 icon in the rectangle; every
// placement inside it is tried, so the exact margin does not matter.
static int MatchTrayIcon(HMODULE player, const RECT* rect) {
    enum { SMALL = 16, MOST = 32 };
    static const int ids[] = {101, 103, 104, 106, 108};
    static DWORD shown[MOST * MOST];
    static DWORD drawn[SMALL * SMALL];
    int w = rect->right - rect->left;
    int h = rect->bottom - rect->top;
    if (w < SMALL || h < SMALL || w > MOST || h > MOST) {
        return 0;
    }
    HDC screen = GetDC(NULL);
    int ok = ReadPixels(screen, rect->left, rect->top, w, h, shown);
    ReleaseDC(NULL, screen);
    if (!ok) {
        return 0;
    }
    DWORD background = shown[0] & 0xFFFFFF;
    int best = 0;
    int bestDiff = SMALL * SMALL / 20; // more than 5 % of the pixels apart: none of them
    for (unsigned i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
        HICON icon = static_cast<HICON>(
            LoadImageA(player, MAKEINTRESOURCEA(ids[i]), IMAGE_ICON, SMALL, SMALL, 0));
        if (icon == NULL) {
            continue;
        }
        ok = RenderIcon(icon, background, SMALL, SMALL, SMALL, drawn);
        DestroyIcon(icon);
        if (!ok) {
            continue;
        }
        for (int dy = 0; dy + SMALL <= h; ++dy) {
            for (int dx = 0; dx + SMALL <= w; ++dx) {
                int diff = 0;
                for (int y = 0; y < SMALL && diff < bestDiff; ++y) {
                    for (int x = 0; x < SMALL; ++x) {
                        diff += (drawn[y * SMALL + x] & 0xFFFFFF) !=
                                (shown[(y + dy) * w + x + dx] & 0xFFFFFF);
                    }
                }
                if (diff < bestDiff) {
                    bestDiff = diff;
                    best = ids[i];
                }
            }
        }
    }
    return best;
}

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
        int icon = search->player ? MatchTrayIcon(search->player, &onScreen) : 0;
        if (search->wanted == NULL) {
            PrintHex("tip", text, length > 0 ? length - 1 : 0);
            printf("tip-rect %ld %ld %ld %ld\n", onScreen.left, onScreen.top, onScreen.right,
                   onScreen.bottom);
            if (search->player) {
                printf("tip-icon %d\n", icon);
            }
        } else if (length > 0 && strcmp(text, search->wanted) == 0 &&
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

// "--exe PATH": the player's file, whose icons the tray's pictures are compared with.
static int PlayerIcons(Args* args, HMODULE* player) {
    const char* exe = TakeOption(args, "--exe");
    *player = NULL;
    if (exe == NULL) {
        return 1;
    }
    char path[MAX_PATH * 2];
    if (!TextArgument(exe, path, sizeof path)) {
        return 0;
    }
    *player = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    return *player != NULL;
}

// tray-tips [--exe PATH]: every tray icon's tip, place on the screen and (with the
// player's file) which of its icons it shows.
static int CmdTrayTips(Args args) {
    TipSearch search = {0, NULL, NULL, NULL, NULL, 0, 0, 0};
    if (!PlayerIcons(&args, &search.player)) {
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
// TEXT (and its picture the player's icon ID).
static int CmdWaitTip(Args args) {
    CommonOptions options;
    char wanted[TIP_CHARS * 2];
    TipSearch search = {0, NULL, NULL, wanted, NULL, 0, 0, 0};
    const char* icon = TakeOption(&args, "--icon");
    long iconId = 0;
    if (!PlayerIcons(&args, &search.player)) {
        return Fail(EXIT_FAILED, "cannot load the player's file for its icons");
    }
    if (!ParseOptions(args, 10000, &options) || options.positional != 1 ||
        !TextArgument(args.items[0], wanted, sizeof wanted) ||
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
        PrintHex("tip", wanted, static_cast<int>(strlen(wanted)));
    }
    if (search.player) {
        FreeLibrary(search.player);
    }
    return result;
}

// find-files PATTERN: every match of a folder search in the order FindFirstFileA and
// FindNextFileA give it, a folder marked as such; the order a folder sequence plays in.
static int CmdFindFiles(Args args) {
    char pattern[MAX_PATH * 2];
    if (args.count != 1 || !TextArgument(args.items[0], pattern, sizeof pattern)) {
        return EXIT_USAGE;
    }
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE) {
        printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
        printf("files 0\n");
        return EXIT_OK;
    }
    int count = 0;
    do {
        PrintHex((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "folder" : "file",
                 entry.cFileName, static_cast<int>(strlen(entry.cFileName)));
        ++count;
    } while (FindNextFileA(search, &entry));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        printf("error %lu\n", static_cast<unsigned long>(error));
    }
    printf("files %d\n", count);
    return EXIT_OK;
}

static int CmdDesktop(Args args) {
    RECT rect;
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    GetWindowRect(GetDesktopWindow(), &rect);
    printf("desktop %ldx%ld\n", rect.right - rect.left, rect.bottom - rect.top);
    return EXIT_OK;
}

// error-text CODE: the system's message text for an error code as FormatMessageA gives it
// to a program of the session (system table, neutral language), so that a box that shows
// the system's text can be compared byte for byte.
static int CmdErrorText(Args args) {
    long code = 0;
    if (args.count != 1 || !NumberArgument(args.items[0], &code)) {
        return EXIT_USAGE;
    }
    char* text = NULL;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, NULL, static_cast<DWORD>(code),
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, NULL);
    if (length == 0 || text == NULL) {
        return Fail(EXIT_FAILED, "the system has no text for the code");
    }
    PrintHex("text", text, static_cast<int>(length));
    LocalFree(text);
    return EXIT_OK;
}

// hold-file PATH MS: opens the file for reading without sharing and keeps it open for MS ms,
// as another program that has the file open would; "held" is printed once it is open.
static int CmdHoldFile(Args args) {
    char path[MAX_PATH * 2];
    long ms = 0;
    if (args.count != 2 || !TextArgument(args.items[0], path, sizeof path) ||
        !NumberArgument(args.items[1], &ms) || ms < 0) {
        return EXIT_USAGE;
    }
    HANDLE file =
        CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("error %lu\n", static_cast<unsigned long>(GetLastError()));
        return Fail(EXIT_FAILED, "the file cannot be opened");
    }
    printf("held\n");
    fflush(stdout);
    Sleep(static_cast<DWORD>(ms));
    CloseHandle(file);
    printf("released\n");
    return EXIT_OK;
}

static int CmdAcp(Args args) {
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    printf("acp %u\n", GetACP());
    return EXIT_OK;
}

// hold-mutex NAME MS: creates the named mutex and holds it for MS ms, as a start that is
// still starting up would; "held" is printed once it exists. One that exists already is
// not ours to hold: that is reported and fails.
static int CmdHoldMutex(Args args) {
    char name[256];
    long ms = 0;
    if (args.count != 2 || !TextArgument(args.items[0], name, sizeof name) ||
        !NumberArgument(args.items[1], &ms) || ms < 0) {
        return EXIT_USAGE;
    }
    SetLastError(0);
    HANDLE mutex = CreateMutexA(NULL, FALSE, name);
    if (mutex == NULL) {
        return Fail(EXIT_FAILED, "CreateMutex failed");
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        printf("exists\n");
        return Fail(EXIT_FAILED, "the mutex exists already");
    }
    printf("held\n");
    fflush(stdout);
    Sleep(static_cast<DWORD>(ms));
    CloseHandle(mutex);
    printf("released\n");
    return EXIT_OK;
}

// show-window CMD: ShowWindow on the player's window from this process, as any program may
// call it; prints what ShowWindow returned (whether the window was visible before).
static int CmdShowWindow(Args args) {
    long command = 0;
    HWND window;
    if (args.count != 1 || !NumberArgument(args.items[0], &command)) {
        return EXIT_USAGE;
    }
    if (!RequirePlayer(&window)) {
        return Fail(EXIT_FAILED, "no RONDELAY window");
    }
    printf("show-window %d\n", ShowWindow(window, static_cast<int>(command)) ? 1 : 0);
    return EXIT_OK;
}

static int CmdOpenIcon(Args args) {
    HWND window;
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    if (!RequirePlayer(&window)) {
        return Fail(EXIT_FAILED, "no RONDELAY window");
    }
    printf("open-icon %d\n", OpenIcon(window) ? 1 : 0);
    return EXIT_OK;
}

struct PopupSearch {
    DWORD pid;
    HWND found;
};

static BOOL CALLBACK FindPopupMenu(HWND window, LPARAM param) {
    PopupSearch* search = reinterpret_cast<PopupSearch*>(param);
    if (ClassIs(window, "#32768") && IsWindowVisible(window) &&
        (search->pid == 0 || WindowProcess(window) == search->pid)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

static HWND OpenPopupMenu(DWORD givenPid) {
    PopupSearch search = {TargetProcess(givenPid), NULL};
    EnumWindows(FindPopupMenu, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// wait-popup [--pid N] [--timeout MS]: until a pop-up menu of the player's process is open;
// prints its place on the screen. Its items belong to the other process and cannot be read
// from here, but a real click at a place in it chooses an item.
static int CmdWaitPopup(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 10000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    DWORD start = GetTickCount();
    HWND menu;
    while ((menu = OpenPopupMenu(options.pid)) == NULL) {
        if (GetTickCount() - start >= options.timeout) {
            return Fail(EXIT_TIMEOUT, "no pop-up menu opened");
        }
        Sleep(POLL_MS);
    }
    RECT rect;
    GetWindowRect(menu, &rect);
    printf("popup %p pid %lu\n", static_cast<void*>(menu),
           static_cast<unsigned long>(WindowProcess(menu)));
    printf("popup-rect %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return EXIT_OK;
}

static int CmdWaitPopupGone(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 10000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    DWORD start = GetTickCount();
    while (OpenPopupMenu(options.pid) != NULL) {
        if (GetTickCount() - start >= options.timeout) {
            return Fail(EXIT_TIMEOUT, "the pop-up menu stayed open");
        }
        Sleep(POLL_MS);
    }
    printf("popup-gone\n");
    return EXIT_OK;
}

// dialog-frame [--pid N] [--timeout MS]: the open dialog's place on the screen, the middle
// of its close box, its client size and each control's place in it (pixels, in the order
// of the controls). The box is found by asking the dialog what lies under each point of the
// caption's right end (WM_NCHITTEST), so a real click hits it whatever the frame metrics.
static int CmdDialogFrame(Args args) {
    CommonOptions options;
    if (!ParseOptions(args, 10000, &options) || options.positional != 0) {
        return EXIT_USAGE;
    }
    HWND dialog = WaitDialog(&options);
    if (dialog == NULL) {
        return Fail(EXIT_TIMEOUT, "no dialog appeared");
    }
    RECT rect;
    GetWindowRect(dialog, &rect);
    printf("frame %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    // A coarse grid is enough: a close box is more than 12 pixels wide.
    enum { REACH = 60, STEP = 3 };
    LONG left = rect.right;
    LONG right = rect.left;
    LONG top = rect.bottom;
    LONG bottom = rect.top;
    for (LONG y = rect.top; y < rect.top + REACH && y < rect.bottom; y += STEP) {
        for (LONG x = rect.right - 1; x >= rect.right - REACH && x >= rect.left; x -= STEP) {
            DWORD_PTR hit = 0;
            if (!SendMessageTimeoutA(dialog, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, 5000,
                                     &hit)) {
                return Fail(EXIT_TIMEOUT, "the dialog did not answer WM_NCHITTEST");
            }
            if (hit == HTCLOSE) {
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
        }
    }
    if (left > right) {
        return Fail(EXIT_FAILED, "the dialog has no close box");
    }
    printf("close-box %ld %ld\n", (left + right) / 2, (top + bottom) / 2);
    RECT client;
    GetClientRect(dialog, &client);
    printf("client %ld %ld\n", client.right, client.bottom);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place;
        GetWindowRect(child, &place);
        MapWindowPoints(NULL, dialog, reinterpret_cast<POINT*>(&place), 2);
        printf("place %d %ld %ld %ld %ld\n", GetDlgCtrlID(child), place.left, place.top,
               place.right - place.left, place.bottom - place.top);
    }
    return EXIT_OK;
}

// focus: the window that has the keyboard focus in the player's thread (a dialog's control
// while a dialog is open), by its control id and class; "focus none" when there is none.
static int CmdFocus(Args args) {
    HWND window;
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    if (!RequirePlayer(&window)) {
        return Fail(EXIT_FAILED, "no RONDELAY window");
    }
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info)) {
        return Fail(EXIT_FAILED, "GetGUIThreadInfo failed");
    }
    if (info.hwndFocus == NULL) {
        printf("focus none\n");
        return EXIT_OK;
    }
    char className[64];
    if (GetClassNameA(info.hwndFocus, className, sizeof className) == 0) {
        className[0] = 0;
    }
    printf("focus %d %s\n", GetDlgCtrlID(info.hwndFocus), className);
    return EXIT_OK;
}

// temp-path: the temp folder as GetTempPathA reports it to a program of the session, where
// the player puts its temporary file.
static int CmdTempPath(Args args) {
    char folder[MAX_PATH * 2];
    if (args.count != 0) {
        return EXIT_USAGE;
    }
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) {
        return Fail(EXIT_FAILED, "GetTempPath failed");
    }
    PrintHex("temp-path", folder, static_cast<int>(length));
    return EXIT_OK;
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
static int CmdTaskbarButtons(Args args) {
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
        {"wait-tip", CmdWaitTip},
        {"hold-mutex", CmdHoldMutex},
        {"show-window", CmdShowWindow},
        {"open-icon", CmdOpenIcon},
        {"wait-popup", CmdWaitPopup},
        {"wait-popup-gone", CmdWaitPopupGone},
        {"dialog-frame", CmdDialogFrame},
        {"taskbar-buttons", CmdTaskbarButtons},
        {"focus", CmdFocus},
        {"temp-path", CmdTempPath},
        {"error-text", CmdErrorText},
        {"hold-file", CmdHoldFile},
    };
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
