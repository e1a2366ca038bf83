// floorplay.exe: the least that a player of this kind must do before a song named
// on its command line can sound, then that song on the MCI sequencer; the mark for
// the player's start-to-first-note time.
//
// floorplay FILE
// In the player's order: open the settings key and read its values, ask for the
// system's version, create the start-up mutex, look for a running instance, register the window
// class, create the captioned window whose creation builds the system menu's items and a pop-up
// menu, show it minimized, post the start message; in the loop, read the head of the file, then
// open and play it with a notice. Ends at the notice. Exit code 0 after a natural end, 2 on an
// error, 1 on bad arguments.

#include "tests/wine/win32/player.h"

#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

static const UINT WM_PLAY_FILE = WM_APP + 1;
static const char className[] = "FLOORPLAY";

static const char* songPath;
static HMENU popupMenu;
static int exitCode = 2;

static void ReadSettingsKey() {
    static const char* const numbers[] = {"DIRPLAY", "LOOPPLAY", "INIT", "PRI",      "TRAY", "DIST",
                                          "GS",      "XG",       "ETC",  "CONTLINE", "LZH"};
    static const char* const texts[] = {"CONTDIR", "DIR"};
    HKEY key;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, PLAYER_KEY, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, NULL, &key, &disposition) != ERROR_SUCCESS)
        return;
    for (const char* name : numbers) {
        DWORD value = 0, size = sizeof value;
        RegQueryValueExA(key, name, NULL, NULL, reinterpret_cast<BYTE*>(&value), &size);
    }
    for (const char* name : texts) {
        char value[261];
        DWORD size = sizeof value;
        RegQueryValueExA(key, name, NULL, NULL, reinterpret_cast<BYTE*>(value), &size);
    }
    RegCloseKey(key);
}

// The player's two menus hold the same eight items; the pop-up one has Close too.
static void AppendItems(HMENU menu) {
    for (UINT id = 100; id < 107; ++id)
        AppendMenuA(menu, MF_STRING, id, "item");
    AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
}

static void PlayFile(HWND window) {
    char head[1024];
    DWORD got = 0;
    HANDLE file = CreateFileA(songPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE || !ReadFile(file, head, sizeof head, &got, NULL)) {
        printf("error read %lu\n", static_cast<unsigned long>(GetLastError()));
        DestroyWindow(window);
        return;
    }
    CloseHandle(file);

    MCI_OPEN_PARMSA open;
    memset(&open, 0, sizeof open);
    open.lpstrDeviceType = "sequencer";
    open.lpstrElementName = songPath;
    MCIERROR error = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                     reinterpret_cast<DWORD_PTR>(&open));
    if (error == 0) {
        MCI_PLAY_PARMS play;
        memset(&play, 0, sizeof play);
        play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
        error = mciSendCommandA(open.wDeviceID, MCI_PLAY, MCI_NOTIFY,
                                reinterpret_cast<DWORD_PTR>(&play));
        if (error == 0)
            return;
        mciSendCommandA(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0);
    }
    printf("error mci %lu\n", static_cast<unsigned long>(error));
    DestroyWindow(window);
}

static LRESULT CALLBACK FloorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        popupMenu = CreatePopupMenu();
        if (!popupMenu)
            return -1;
        AppendMenuA(GetSystemMenu(window, FALSE), MF_SEPARATOR, 0, NULL);
        AppendItems(GetSystemMenu(window, FALSE));
        AppendMenuA(popupMenu, MF_STRING, 118, "close");
        AppendItems(popupMenu);
        return 0;
    case WM_QUERYOPEN: return 0;
    case WM_PLAY_FILE: PlayFile(window); return 0;
    case MM_MCINOTIFY:
        mciSendCommandA(LOWORD(lParam), MCI_CLOSE, MCI_WAIT, 0);
        exitCode = wParam == MCI_NOTIFY_SUCCESSFUL ? 0 : 2;
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        DestroyMenu(popupMenu);
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR argument, int) {
    if (argument[0] == 0) {
        printf("usage: floorplay FILE\n");
        return 1;
    }
    songPath = argument;
    ReadSettingsKey();
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    HANDLE mutex = CreateMutexA(NULL, FALSE, "FLOORPLAY.MUTEX1");
    // A single-instance program looks for the running one before it makes its own.
    if (FindWindowA(className, NULL)) {
        printf("error running\n");
        return 2;
    }

    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = FloorWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    HWND window =
        CreateWindowExA(0, className, "FLOORPLAY", WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL);
    if (!window) {
        printf("error CreateWindow %lu\n", static_cast<unsigned long>(GetLastError()));
        return 2;
    }
    ShowWindow(window, SW_SHOWMINIMIZED);
    UpdateWindow(window);
    PostMessageA(window, WM_PLAY_FILE, 0, 0);
    CloseHandle(mutex);

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return exitCode;
}
