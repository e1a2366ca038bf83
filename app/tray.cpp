// The tray icon, and the status displays that show the player's state as the
// tray icon and its tip, or as the minimized window's icon and caption.
#include "app/shell.h"

#include "resources/resource.h"
#include "settings/settings.h"
#include "song/text.h"

#include <string.h>

static const int iconIds[ICON_COUNT] = {IDI_PLAY, IDI_IDLE, IDI_BUSY, IDI_PLAY_XG, IDI_PLAY_OTHER};
static const unsigned trayTipSize = 64;

// Loading an icon when it is first shown keeps the other nine off the way to
// the first note of a command-line song.
HICON LargeIcon(IconIndex icon) {
    if (!shell.largeIcons[icon])
        shell.largeIcons[icon] = LoadIconA(shell.instance, MAKEINTRESOURCEA(iconIds[icon]));
    return shell.largeIcons[icon];
}

static HICON SmallIcon(IconIndex icon) {
    if (!shell.smallIcons[icon])
        shell.smallIcons[icon] = static_cast<HICON>(LoadImageA(
            shell.instance, MAKEINTRESOURCEA(iconIds[icon]), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    return shell.smallIcons[icon];
}

static void FillTrayData(NOTIFYICONDATAA* data, HWND window, UINT flags) {
    memset(data, 0, sizeof *data);
    // The first form of the record (88 bytes on Windows, a 64-byte tip) is
    // the one every version of the shell takes.
    data->cbSize = NOTIFYICONDATAA_V1_SIZE;
    data->hWnd = window;
    data->uID = 1;
    data->uFlags = flags;
    data->uCallbackMessage = WM_TRAYNOTIFY;
}

void TrayAdd(HWND window) {
    NOTIFYICONDATAA data;
    FillTrayData(&data, window, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    data.hIcon = SmallIcon(ICON_IDLE);
    CopyText(data.szTip, trayTipSize, "RONDELAY");
    Shell_NotifyIconA(NIM_ADD, &data);
}

static void TrayModify(HWND window, HICON icon, const char* tip) {
    NOTIFYICONDATAA data;
    FillTrayData(&data, window, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    data.hIcon = icon;
    CopyText(data.szTip, trayTipSize, tip);
    Shell_NotifyIconA(NIM_MODIFY, &data);
}

void TrayDelete(HWND window) {
    NOTIFYICONDATAA data;
    FillTrayData(&data, window, 0);
    Shell_NotifyIconA(NIM_DELETE, &data);
}

static void ShowStatus(HWND window, IconIndex icon, const char* text) {
    if (settings.useTray) {
        TrayModify(window, SmallIcon(icon), text);
        return;
    }
    SetWindowTextA(window, text);
    SetClassLongA(window, GCL_HICON,
                  static_cast<LONG>(reinterpret_cast<LONG_PTR>(LargeIcon(icon))));
    FlashWindow(window, FALSE);
}

void ShowSongStatus(HWND window, const char* title, SongKind kind) {
    IconIndex icon = ICON_PLAY_OTHER;
    if (kind == Default || kind == GS)
        icon = ICON_PLAY;
    else if (kind == XG)
        icon = ICON_PLAY_XG;
    ShowStatus(window, icon, title);
}

void ShowIdleStatus(HWND window) {
    ShowStatus(window, ICON_IDLE, "RONDELAY");
}

void ShowPreparingStatus(HWND window) {
    ShowStatus(window, ICON_BUSY, "RONDELAY");
}
