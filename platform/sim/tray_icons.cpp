// Icons, cursors and stock objects by resource id, the tray's notification
// icon as Shell_NotifyIconA leaves it, and the shell that owns the tray.
#include "platform/sim/windows_internal.h"

#include <map>

namespace sim {

namespace {

std::map<std::string, HICON> icons;
std::map<HICON, std::string> iconNames;
std::vector<TrayCall> trayCalls;
bool trayShown = false;
NOTIFYICONDATAA trayIcon{};
std::u16string trayTip;
bool shellStopped = false;
int screenDpi = 96;
int const shellProcess = 1000; // the desktop's shell, beside the programs under test

HICON Icon(const std::string& name) {
    auto it = icons.find(name);
    if (it != icons.end())
        return it->second;
    HICON h = NewHandle();
    icons[name] = h;
    iconNames[h] = name;
    return h;
}

std::string ResourceId(LPCSTR name) {
    ULONG_PTR v = reinterpret_cast<ULONG_PTR>(name);
    if (v < 0x10000)
        return std::to_string(v);
    return name;
}

void ResetTrayAndIcons() {
    icons.clear();
    iconNames.clear();
    trayCalls.clear();
    trayShown = false;
    trayIcon = NOTIFYICONDATAA{};
    trayTip.clear();
    shellStopped = false;
    screenDpi = 96;
}

ResetHook hook(ResetTrayAndIcons);

} // namespace

std::string IconName(HICON icon) {
    auto it = iconNames.find(icon);
    return it == iconNames.end() ? "" : it->second;
}

std::vector<TrayCall>& TrayCalls() {
    return trayCalls;
}

bool TrayShown() {
    return trayShown;
}

NOTIFYICONDATAA TrayIcon() {
    return trayIcon;
}

std::u16string TrayTip() {
    return trayTip;
}

void SetScreenDpi(int dpi) {
    screenDpi = dpi;
}

void StopShell() {
    shellStopped = true;
    trayShown = false;
}

void StartShell() {
    shellStopped = false;
    const UINT created = RegisterWindowMessageA("TaskbarCreated");
    // The shell is a process of the desktop's own, at medium integrity: an
    // elevated window hears it only through its message filter.
    AsProcess(shellProcess, [&] {
        for (HWND window : TopLevelWindows())
            PostMessageA(window, created, 0, 0);
    });
}

} // namespace sim

using namespace sim;

// As Windows does, at the system's large-icon size, which follows the display
// for a program that says it is DPI-aware.
HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
    Note("LoadIconA " + ResourceId(name));
    const int size = GetSystemMetrics(SM_CXICON);
    if (size == 32)
        return Icon("large " + ResourceId(name));
    return Icon("large " + ResourceId(name) + " " + std::to_string(size) + "x" +
                std::to_string(size));
}

HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR name, UINT, int width, int height, UINT) {
    Note("LoadImageA " + ResourceId(name) + " " + std::to_string(width));
    if (width == 16 && height == 16)
        return Icon("small " + ResourceId(name));
    return Icon("image " + ResourceId(name) + " " + std::to_string(width) + "x" +
                std::to_string(height));
}

int WINAPI GetSystemMetrics(int index) {
    // Windows scales its icon sizes with the display: 16 and 32 at 96 dpi.
    if (index == SM_CXSMICON || index == SM_CYSMICON)
        return 16 * screenDpi / 96;
    if (index == SM_CXICON || index == SM_CYICON)
        return 32 * screenDpi / 96;
    return 0;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
    return Icon("cursor " + ResourceId(name));
}

HGDIOBJ WINAPI GetStockObject(int object) {
    return Icon("stock " + std::to_string(object));
}

namespace {

BOOL NotifyIconUnreported(DWORD message, const TrayCall& call) {
    trayCalls.push_back(call);
    // As the shell answers: an icon is added once, and only an icon that is
    // there can be changed or deleted.
    if (FailWithLastError(call.wide ? "Shell_NotifyIconW" : "Shell_NotifyIconA") || shellStopped)
        return FALSE;
    if (message == NIM_ADD) {
        if (trayShown)
            return FALSE;
        trayShown = true;
    } else if (message == NIM_MODIFY) {
        if (!trayShown)
            return FALSE;
    } else if (message == NIM_DELETE) {
        if (!trayShown)
            return FALSE;
        trayShown = false;
        return TRUE;
    }
    trayIcon = call.data;
    trayTip = call.tip;
    return TRUE;
}

// What the user reads of the tip is reported in UTF-8.
BOOL NotifyIcon(DWORD message, const TrayCall& call) {
    const BOOL taken = NotifyIconUnreported(message, call);
    if (Observed())
        Report(call.wide ? "Shell_NotifyIconW" : "Shell_NotifyIconA",
               message == NIM_ADD      ? "add"
               : message == NIM_MODIFY ? "modify"
                                       : "delete",
               taken, 0, 0,
               message == NIM_DELETE ? "" : Utf8(call.tip) + "\t" + IconName(call.data.hIcon));
    return taken;
}

} // namespace

BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    TrayCall call{message, *data};
    call.data.szTip[63] = 0;
    call.tip = AnsiShown(call.data.szTip);
    return NotifyIcon(message, call);
}

BOOL WINAPI Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (WideStubbed("Shell_NotifyIconW"))
        return FALSE;
    NOTIFYICONDATAA a{data->cbSize,           data->hWnd,  data->uID, data->uFlags,
                      data->uCallbackMessage, data->hIcon, {}};
    std::u16string tip(data->szTip, 64);
    tip = tip.substr(0, tip.find(u'\0'));
    const std::string bytes = AnsiBytes(tip);
    for (size_t i = 0; i < bytes.size() && i < 63; i++)
        a.szTip[i] = bytes[i];
    TrayCall call{message, a, true, tip};
    return NotifyIcon(message, call);
}
