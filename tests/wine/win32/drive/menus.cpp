// rondelay-drive: the pop-up menus of the player's process and their place on the screen;
// their items cannot be read from another process, but a real click there chooses one.

#include "tests/wine/win32/drive/drive.h"

#include <stdio.h>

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
int CmdWaitPopup(Args args) {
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

int CmdWaitPopupGone(Args args) {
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
