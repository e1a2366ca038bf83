// fixture.exe: small stand-ins for what the player shows (a message box, the open-file
// dialog, a dialog with controls, a main window of the player's class), so that the
// harness's way of reading and operating them is proved on known bytes.
//
// fixture box FLAGS CAPTION TEXT      ends with the box's answer
// fixture open-file TITLE FILTER      prints "path <hex>" or "cancelled"
// fixture dialog                      prints "end <id>" and the final control states
// fixture window CAPTION [TIP [FILE]] prints each message it gets; WM_COMMAND 118 closes it;
//                                     with TIP, also a tray icon (WM_COMMAND 201 changes it;
//                                     1000 + n shows the 16 x 16 icon n of FILE)
// fixture keep-desktop                a hidden window that keeps the desktop and its shell
//                                     alive between the tests' programs
// Texts as they are, or CP932 bytes in hex after "x:"; a filter's parts are split at "|".
// Its own literals are UTF-8 in the source and CP932 in the binary, like the player's.

#include "tests/wine/win32/player.h"
#include "tests/wine/win32/wire.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The fixture's own commands, beside the player's.
static const int IDM_CAPTION = 200;
static const int IDM_TIP = 201;
static const int IDC_CHECK = 1001;
static const int IDC_COMBO = 1002;
static const int IDC_EDIT = 1003;

// Decodes in place: the hex form is never shorter than its bytes.
static int DecodeText(char* text) {
    return text[0] != 'x' || text[1] != ':' ||
           DecodeHex(text + 2, text, static_cast<int>(strlen(text)) + 1) >= 0;
}

static int ShowOpenFile(char* title, char* filter) {
    // The common dialog wants the filter's parts separated by zero bytes.
    char filterBytes[1024];
    size_t length = strlen(filter);
    if (length + 2 > sizeof filterBytes) {
        return 100;
    }
    for (size_t i = 0; i < length; ++i) {
        filterBytes[i] = filter[i] == '|' ? 0 : filter[i];
    }
    filterBytes[length] = 0;
    filterBytes[length + 1] = 0;
    char path[MAX_PATH + 1] = "";
    OPENFILENAMEA open;
    memset(&open, 0, sizeof open);
    open.lStructSize = sizeof open;
    open.lpstrFilter = filterBytes;
    open.lpstrFile = path;
    open.nMaxFile = MAX_PATH;
    open.lpstrTitle = title;
    open.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST; // 0x1804
    if (!GetOpenFileNameA(&open)) {
        printf("cancelled %lu\n", static_cast<unsigned long>(CommDlgExtendedError()));
        return 1;
    }
    PrintHex("path", path, static_cast<int>(strlen(path)));
    return 0;
}

// A dialog template in memory: DLGTEMPLATE, then per control a DLGITEMTEMPLATE with
// class and title as UTF-16 strings, each item aligned to 4 bytes.
struct TemplateWriter {
    WORD* at;
};

static void PutWord(TemplateWriter* writer, WORD value) {
    *writer->at++ = value;
}

static void PutString(TemplateWriter* writer, const char* text) {
    int count = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<WCHAR*>(writer->at), 64);
    writer->at += count > 0 ? count : 1;
}

static void AlignDword(TemplateWriter* writer) {
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(writer->at);
    writer->at = reinterpret_cast<WORD*>((value + 3) & ~static_cast<ULONG_PTR>(3));
}

static void PutItem(TemplateWriter* writer, DWORD style, short x, short y, short cx, short cy,
                    WORD id, WORD classAtom, const char* text) {
    AlignDword(writer);
    DLGITEMTEMPLATE* item = reinterpret_cast<DLGITEMTEMPLATE*>(writer->at);
    item->style = style | WS_CHILD | WS_VISIBLE;
    item->dwExtendedStyle = 0;
    item->x = x;
    item->y = y;
    item->cx = cx;
    item->cy = cy;
    item->id = id;
    writer->at = reinterpret_cast<WORD*>(item + 1);
    PutWord(writer, 0xFFFF);
    PutWord(writer, classAtom);
    PutString(writer, text);
    PutWord(writer, 0); // no creation data
}

static void PrintDialogState(HWND dialog) {
    printf("check %ld\n", static_cast<long>(IsDlgButtonChecked(dialog, IDC_CHECK)));
    printf("combo %ld\n",
           static_cast<long>(SendDlgItemMessageA(dialog, IDC_COMBO, CB_GETCURSEL, 0, 0)));
    char text[256];
    int length = GetDlgItemTextA(dialog, IDC_EDIT, text, sizeof text);
    PrintHex("edit", text, length);
}

static INT_PTR CALLBACK FixtureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(dialog, IDC_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("標準"));
        SendDlgItemMessageA(dialog, IDC_COMBO, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>("RondCap A"));
        SendDlgItemMessageA(dialog, IDC_COMBO, CB_SETCURSEL, 0, 0);
        CheckDlgButton(dialog, IDC_CHECK, BST_CHECKED);
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_COMBO && HIWORD(wParam) == CBN_SELCHANGE) {
            printf("selchange %ld\n",
                   static_cast<long>(SendDlgItemMessageA(dialog, IDC_COMBO, CB_GETCURSEL, 0, 0)));
            fflush(stdout);
        } else if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            PrintDialogState(dialog);
            EndDialog(dialog, LOWORD(wParam));
        }
        return TRUE;
    default: return FALSE;
    }
}

static int ShowDialog() {
    static WORD buffer[2048];
    TemplateWriter writer = {buffer};
    DLGTEMPLATE* dialog = reinterpret_cast<DLGTEMPLATE*>(writer.at);
    dialog->style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    dialog->dwExtendedStyle = 0;
    dialog->cdit = 5;
    dialog->x = 10;
    dialog->y = 10;
    dialog->cx = 200;
    dialog->cy = 100;
    writer.at = reinterpret_cast<WORD*>(dialog + 1);
    PutWord(&writer, 0); // no menu
    PutWord(&writer, 0); // standard class
    PutString(&writer, "テスト");
    PutWord(&writer, 9);
    PutString(&writer, "MS Shell Dlg");
    PutItem(&writer, BS_AUTOCHECKBOX | WS_TABSTOP, 10, 10, 120, 12, IDC_CHECK, 0x0080, "チェック");
    PutItem(&writer, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 10, 26, 120, 60, IDC_COMBO, 0x0085,
            "");
    PutItem(&writer, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 44, 120, 12, IDC_EDIT, 0x0081,
            "abc");
    PutItem(&writer, BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 70, 50, 14, IDOK, 0x0080, "OK");
    PutItem(&writer, BS_PUSHBUTTON | WS_TABSTOP, 80, 70, 50, 14, IDCANCEL, 0x0080, "Cancel");
    INT_PTR result =
        DialogBoxIndirectParamA(GetModuleHandleA(NULL), dialog, NULL, FixtureDialogProc, 0);
    printf("end %ld\n", static_cast<long>(result));
    return 0;
}

static HMODULE iconFile;
static HICON trayImage;

static void TrayIcon(HWND window, DWORD action, const char* tip) {
    NOTIFYICONDATAA data;
    memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = TRAY_ICON_ID;
    if (action != NIM_DELETE) {
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = WM_TRAYNOTIFY;
        data.hIcon = trayImage ? trayImage : LoadIconA(NULL, IDI_APPLICATION);
        lstrcpynA(data.szTip, tip, sizeof data.szTip);
    }
    Shell_NotifyIconA(action, &data);
}

static int hasTrayIcon;

static LRESULT CALLBACK FixtureWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_TRAYNOTIFY:
        printf("msg %u %lu %ld\n", message, static_cast<unsigned long>(wParam),
               static_cast<long>(lParam));
        fflush(stdout);
        if (message == WM_COMMAND && LOWORD(wParam) == IDM_CLOSE) {
            PostMessageA(window, WM_CLOSE, 0, 0);
        } else if (message == WM_COMMAND && LOWORD(wParam) == IDM_START) {
            SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
        } else if (message == WM_COMMAND && LOWORD(wParam) == IDM_STOP) {
            SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
        } else if (message == WM_COMMAND && LOWORD(wParam) == IDM_TIP && hasTrayIcon) {
            TrayIcon(window, NIM_MODIFY, "再生中 - 曲.mid");
        } else if (message == WM_COMMAND && LOWORD(wParam) >= 1000 && LOWORD(wParam) < 2000 &&
                   hasTrayIcon && iconFile) {
            trayImage = static_cast<HICON>(LoadImageA(
                iconFile, MAKEINTRESOURCEA(LOWORD(wParam) - 1000), IMAGE_ICON, 16, 16, 0));
            TrayIcon(window, NIM_MODIFY, "icon");
        } else if (message == WM_COMMAND && LOWORD(wParam) == IDM_CAPTION) {
            SetWindowTextA(window, "再生中");
        } else if (message == WM_SYSCOMMAND) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        return 0;
    case WM_DESTROY:
        if (hasTrayIcon) {
            TrayIcon(window, NIM_DELETE, "");
        }
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

static int ShowWindowFixture(const char* caption, const char* tip) {
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = FixtureWndProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = PLAYER_CLASS;
    if (!RegisterClassA(&windowClass)) {
        return 2;
    }
    HWND window = CreateWindowExA(0, PLAYER_CLASS, caption, WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL,
                                  windowClass.hInstance, NULL);
    if (window == NULL) {
        return 2;
    }
    if (tip != NULL) {
        hasTrayIcon = 1;
        TrayIcon(window, NIM_ADD, tip);
        ShowWindow(window, SW_HIDE);
    } else {
        ShowWindow(window, SW_SHOWMINIMIZED);
    }
    printf("ready\n");
    fflush(stdout);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    printf("closed\n");
    return 0;
}

static int KeepDesktop() {
    // Wine closes a desktop, and its shell with the tray, soon after its last program
    // ends; a window that stays keeps the tray and its state visible between programs.
    HWND window = CreateWindowExA(0, "STATIC", "keep-desktop", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    if (window == NULL) {
        return 2;
    }
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return 0;
}

int main(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        if (!DecodeText(argv[i])) {
            return 100;
        }
    }
    if (argc == 5 && strcmp(argv[1], "box") == 0) {
        UINT flags = static_cast<UINT>(strtoul(argv[2], NULL, 0));
        return MessageBoxA(NULL, argv[4], argv[3], flags);
    }
    if (argc == 4 && strcmp(argv[1], "open-file") == 0) {
        return ShowOpenFile(argv[2], argv[3]);
    }
    if (argc == 2 && strcmp(argv[1], "keep-desktop") == 0) {
        return KeepDesktop();
    }
    if (argc == 2 && strcmp(argv[1], "dialog") == 0) {
        return ShowDialog();
    }
    if (argc >= 3 && argc <= 5 && strcmp(argv[1], "window") == 0) {
        if (argc == 5) {
            iconFile = LoadLibraryExA(argv[4], NULL, LOAD_LIBRARY_AS_DATAFILE);
        }
        return ShowWindowFixture(argv[2], argc >= 4 ? argv[3] : NULL);
    }
    fprintf(stderr, "usage: fixture box|open-file|dialog|window|keep-desktop ...\n");
    return 100;
}
