// rondelay-drive: the open-file dialog and the player's own dialogs: their controls read,
// filled and clicked as a user would, and their frame in pixels for real clicks.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/wire.h"

#include <stdio.h>
#include <string.h>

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

// A line as the user reads it, as the hex of its UTF-8 bytes.
static void PrintWideLine(const char* key, HWND control, UINT lengthMessage, UINT textMessage,
                          LRESULT index) {
    WCHAR wide[1024];
    LRESULT length = SendMessageW(control, lengthMessage, index, 0);
    if (length < 0 || length >= static_cast<LRESULT>(sizeof wide / sizeof wide[0])) {
        length = 0;
    } else {
        length = SendMessageW(control, textMessage, index, reinterpret_cast<LPARAM>(wide));
    }
    char line[64];
    sprintf(line, "wide-%s %ld", key, static_cast<long>(index));
    PrintWideHex(line, wide, length > 0 ? static_cast<int>(length) : 0);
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
        PrintWideLine(key, control, lengthMessage, textMessage, i);
    }
    printf("%s-selected %ld\n", key,
           static_cast<long>(SendMessageA(control, selectionMessage, 0, 0)));
}

// Parses a command with this many positional arguments and waits for a dialog of the kind
// (SEARCH_FILE_DIALOG or SEARCH_DIALOG).
static int WaitDialog(Args args, int kind, int positional, CommonOptions* options, HWND* dialog) {
    if (!ParseOptions(args, 10000, options) || options->positional != positional) {
        return EXIT_USAGE;
    }
    *dialog = WaitForTopLevel(kind, options->pid, options->timeout);
    if (*dialog == NULL) {
        return Fail(EXIT_TIMEOUT, kind == SEARCH_FILE_DIALOG ? "no open-file dialog appeared"
                                                             : "no dialog appeared");
    }
    return EXIT_OK;
}

// open-file PATH [--timeout MS] [--pid N]: fills the open-file dialog and presses Open.
// The path may be one that CP932 cannot write ("u:" form): it is typed as wide text.
int CmdOpenFile(Args args) {
    CommonOptions options;
    WCHAR path[MAX_PATH * 2];
    HWND dialog;
    if (args.count < 1 || !WideArgument(args.items[0], path, MAX_PATH * 2)) {
        return EXIT_USAGE;
    }
    int result = WaitDialog(args, SEARCH_FILE_DIALOG, 1, &options, &dialog);
    if (result != EXIT_OK) {
        return result;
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
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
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
int CmdFileType(Args args) {
    CommonOptions options;
    long index = 0;
    HWND dialog;
    if (args.count < 1 || !NumberArgument(args.items[0], &index)) {
        return EXIT_USAGE;
    }
    int result = WaitDialog(args, SEARCH_FILE_DIALOG, 1, &options, &dialog);
    if (result != EXIT_OK) {
        return result;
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

int CmdCancelFile(Args args) {
    CommonOptions options;
    HWND dialog;
    int result = WaitDialog(args, SEARCH_FILE_DIALOG, 0, &options, &dialog);
    if (result != EXIT_OK) {
        return result;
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
    // Another process reads a control's text with WM_GETTEXT; the wide form is whole
    // whatever the code pages of both.
    WCHAR wide[1024];
    LRESULT units = SendMessageW(control, WM_GETTEXT, sizeof wide / sizeof wide[0],
                                 reinterpret_cast<LPARAM>(wide));
    char key[32];
    sprintf(key, "control-wide %d", id);
    PrintWideHex(key, wide, units > 0 ? static_cast<int>(units) : 0);
    if (lstrcmpiA(className, "ComboBox") == 0 || lstrcmpiA(className, "ListBox") == 0) {
        sprintf(key, "item %d", id);
        PrintListLines(key, control, lstrcmpiA(className, "ComboBox") == 0);
    }
}

int CmdDialog(Args args) {
    CommonOptions options;
    HWND dialog;
    int result = WaitDialog(args, SEARCH_DIALOG, 0, &options, &dialog);
    if (result != EXIT_OK) {
        return result;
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
    if (args.count < 1 || !NumberArgument(args.items[0], &id)) {
        return EXIT_USAGE;
    }
    int result = WaitDialog(args, SEARCH_DIALOG, positional, options, dialog);
    if (result != EXIT_OK) {
        return result;
    }
    *control = GetDlgItem(*dialog, static_cast<int>(id));
    if (*control == NULL) {
        return Fail(EXIT_FAILED, "the dialog has no such control");
    }
    return EXIT_OK;
}

int CmdClick(Args args) {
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

int CmdSetText(Args args) {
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
int CmdSelect(Args args) {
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

// dialog-frame [--pid N] [--timeout MS]: the open dialog's place on the screen, the middle
// of its close box, its client size and each control's place in it (pixels, in the order
// of the controls). The box is found by asking the dialog what lies under each point of the
// caption's right end (WM_NCHITTEST), so a real click hits it whatever the frame metrics.
int CmdDialogFrame(Args args) {
    CommonOptions options;
    HWND dialog;
    int result = WaitDialog(args, SEARCH_DIALOG, 0, &options, &dialog);
    if (result != EXIT_OK) {
        return result;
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
