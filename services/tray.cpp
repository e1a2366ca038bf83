// The tray icon, kept in the tray when the shell starts late or restarts,
// and the status displays that show the player's state as the tray icon and
// its tip, or as the minimized window's icon and caption; a title shown wide
// where the system has the wide calls.
#include "services/player_state.h"
#include "services/settings_record.h"
#include "services/shell_services.h"

#include "resources/resource.h"
#include "song/narrow_path.h"
#include "song/text.h"

#include <string.h>

static const int iconIds[ICON_COUNT] = {IDI_PLAY, IDI_IDLE, IDI_BUSY, IDI_PLAY_XG, IDI_PLAY_OTHER};
static const unsigned trayTipSize = 64;
static const UINT trayRetryWait = 2000; // ms
static const int trayRetryLimit = 5;

// Loading an icon when it is first shown keeps the other nine off the way to
// the first note of a command-line song. LoadIconA takes the image of the
// system's large-icon size (32, 40 or 48 pixels at 100, 125 and 150 %), and its
// icon is shared, so Windows draws the caption's small icon from the resource's
// own small image instead of shrinking this one.
HICON LargeIcon(IconIndex icon) {
    if (!shell.largeIcons[icon])
        shell.largeIcons[icon] = LoadIconA(shell.instance, MAKEINTRESOURCEA(iconIds[icon]));
    return shell.largeIcons[icon];
}

// The tray draws its icons at the system's small-icon size: 16 pixels at
// 100 %, 20 at 125 %, 24 at 150 %. An image of that size from the resource is
// sharp where a 16-pixel one would be stretched.
static HICON SmallIcon(IconIndex icon) {
    if (!shell.smallIcons[icon])
        shell.smallIcons[icon] = static_cast<HICON>(LoadImageA(
            shell.instance, MAKEINTRESOURCEA(iconIds[icon]), IMAGE_ICON,
            GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    return shell.smallIcons[icon];
}

// One call of the shell about the icon. The first form of the record (88
// bytes on Windows, a 64-byte tip; 152 bytes in the wide form) is the one
// every version of the shell takes.
static BOOL NotifyTray(DWORD message, HWND window, UINT flags, HICON icon, const char* tip,
                       unsigned ansiStart) {
    if (!shell.ansiDisplay) {
        NOTIFYICONDATAW data;
        memset(&data, 0, sizeof data);
        data.cbSize = NOTIFYICONDATAW_V1_SIZE;
        data.hWnd = window;
        data.uID = 1;
        data.uFlags = flags;
        data.uCallbackMessage = WM_TRAYNOTIFY;
        data.hIcon = icon;
        WidenShown(tip, ansiStart, data.szTip, trayTipSize);
        SetLastError(0);
        const BOOL done = Shell_NotifyIconW(message, &data);
        if (done || !WideCallMissing())
            return done;
    }
    NOTIFYICONDATAA data;
    memset(&data, 0, sizeof data);
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = flags;
    data.uCallbackMessage = WM_TRAYNOTIFY;
    data.hIcon = icon;
    CopyText(data.szTip, trayTipSize, tip);
    return Shell_NotifyIconA(message, &data);
}

// True once the shell holds the icon. An add that timed out may still have
// reached the shell, and a shell that broadcasts its start twice still has
// the icon: either way the icon is there to be changed.
static bool AddCurrentIcon(HWND window) {
    const UINT flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    HICON icon = SmallIcon(shell.trayStatusIcon);
    const char* tip = shell.trayStatusTip;
    const bool added = NotifyTray(NIM_ADD, window, flags, icon, tip, shell.trayStatusAnsiStart) ||
                       NotifyTray(NIM_MODIFY, window, flags, icon, tip, shell.trayStatusAnsiStart);
    if (added)
        shell.trayIconAdded = 1;
    return added;
}

static void StopRetries(HWND window) {
    if (shell.trayRetriesLeft > 0)
        KillTimer(window, IDT_TRAY_RETRY);
    shell.trayRetriesLeft = 0;
}

// A shell that is not ready yet (at log-on) refuses the add: a timer tries
// again a few times, and the shell's broadcast when it starts tries again in
// any case. The timer lives only while an add is pending, so an idle player
// is never woken.
static void AddOrRetry(HWND window) {
    if (AddCurrentIcon(window)) {
        StopRetries(window);
        return;
    }
    if (shell.trayRetriesLeft == 0 && SetTimer(window, IDT_TRAY_RETRY, trayRetryWait, nullptr))
        shell.trayRetriesLeft = trayRetryLimit;
}

void TrayAdd(HWND window) {
    shell.trayStatusIcon = ICON_IDLE;
    CopyText(shell.trayStatusTip, trayTipSize, "RONDELAY");
    shell.trayStatusAnsiStart = allCp932;
    AddOrRetry(window);
}

void TrayAddAgain(HWND window) {
    if (settings.useTray == 1 && player.programEnd != EndDone)
        AddOrRetry(window);
}

void OnTrayRetryTimer(HWND window) {
    // A tick that was queued before the timer was killed ends nothing new.
    if (shell.trayRetriesLeft == 0 || settings.useTray != 1 || player.programEnd == EndDone) {
        shell.trayRetriesLeft = 0;
        KillTimer(window, IDT_TRAY_RETRY);
        return;
    }
    if (AddCurrentIcon(window) || shell.trayRetriesLeft == 1)
        StopRetries(window);
    else
        shell.trayRetriesLeft--;
}

static void TrayModify(HWND window, HICON icon, const char* tip, unsigned ansiStart) {
    NotifyTray(NIM_MODIFY, window, NIF_MESSAGE | NIF_ICON | NIF_TIP, icon, tip, ansiStart);
}

void TrayDelete(HWND window) {
    StopRetries(window);
    shell.trayIconAdded = 0;
    NotifyTray(NIM_DELETE, window, 0, nullptr, "", allCp932);
}

// A window of the A calls would pass a wide text of SetWindowTextW through
// the ANSI code page; the default handling keeps it as it is.
static void ShowCaption(HWND window, const char* text, unsigned ansiStart) {
    if (!shell.ansiDisplay) {
        WCHAR wide[trayTipSize];
        WidenShown(text, ansiStart, wide, trayTipSize);
        if (DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide)) ||
            !WideCallMissing())
            return;
    }
    SetWindowTextA(window, text);
}

static void ShowStatus(HWND window, IconIndex icon, const char* text, unsigned ansiStart) {
    // Kept in either mode, so that a switch of mode shows the status as it is.
    shell.trayStatusIcon = icon;
    CopyText(shell.trayStatusTip, trayTipSize, text);
    shell.trayStatusAnsiStart = ansiStart;
    if (settings.useTray) {
        TrayModify(window, SmallIcon(icon), text, ansiStart);
        return;
    }
    ShowCaption(window, text, ansiStart);
    SetClassLongA(window, GCL_HICON,
                  static_cast<LONG>(reinterpret_cast<LONG_PTR>(LargeIcon(icon))));
    FlashWindow(window, FALSE);
}

// Options can switch the mode while a song plays that a hand-off started
// with the dialog open: the new place shows that song, not idle.
void ShowStatusAfterModeSwitch(HWND window) {
    if (shell.trayStatusTip[0] == 0) {
        if (settings.useTray)
            TrayAdd(window);
        return;
    }
    if (settings.useTray) {
        AddOrRetry(window);
        return;
    }
    char text[trayTipSize];
    CopyText(text, sizeof text, shell.trayStatusTip);
    ShowStatus(window, shell.trayStatusIcon, text, shell.trayStatusAnsiStart);
}

void ShowSongStatus(HWND window, const SongInfo& song) {
    IconIndex icon = ICON_PLAY_OTHER;
    if (song.kind == Default || song.kind == GS)
        icon = ICON_PLAY;
    else if (song.kind == XG)
        icon = ICON_PLAY_XG;
    ShowStatus(window, icon, song.title, song.ansiStart);
}

void ShowIdleStatus(HWND window) {
    ShowStatus(window, ICON_IDLE, "RONDELAY", allCp932);
}

void ShowPreparingStatus(HWND window) {
    ShowStatus(window, ICON_BUSY, "RONDELAY", allCp932);
}
