// Window classes, windows, the message queue and the modal waits that
// dispatch it; menus, icons, the tray and dialogs.
#include "platform/sim/sim_internal.h"

#include <cstring>
#include <deque>
#include <map>

namespace sim {

namespace {

struct Process {
    std::deque<MSG> queue;
    bool quit = false;
    int quitCode = 0;
};

struct WindowRecord {
    WindowState state;
    WNDPROC proc = nullptr;
    DLGPROC dialogProc = nullptr;
    bool isDialog = false;
    bool ended = false;
    INT_PTR result = 0;
    std::map<int, HWND> controls;
};

struct Menu {
    std::vector<MenuItem> items;
    int defaultId = -1;
};

struct Class {
    WNDCLASSA wc;
    std::string name;
};

int currentProcess = 1;
std::map<int, Process> processes;
std::map<HWND, WindowRecord> windows;
std::vector<HWND> windowOrder; // creation order, for FindWindowA
std::map<std::pair<int, std::string>, Class> classes;
std::map<HMENU, Menu> menus;
std::map<HWND, HMENU> systemMenus;
std::map<std::string, HICON> icons;
std::map<HICON, std::string> iconNames;
std::vector<PopupRecord> popups;
std::vector<TrayCall> trayCalls;
bool trayShown = false;
NOTIFYICONDATAA trayIcon{};
POINT cursor{0, 0};
HWND focus = nullptr;
bool stuck = false;
int modalDepth = 0;

Process& Current() {
    return processes[currentProcess];
}

WindowRecord* Record(HWND h) {
    auto it = windows.find(h);
    return it == windows.end() ? nullptr : &it->second;
}

HWND NewWindow(const std::string& className, const std::string& text, DWORD style, HWND parent) {
    HWND h = NewHandle();
    WindowRecord r;
    r.state = WindowState{h, currentProcess, className, text, style, -1, true, nullptr,
                          0, false,          parent,    0,    0,     {}, -1};
    windows[h] = r;
    windowOrder.push_back(h);
    return h;
}

void RemoveWindow(HWND h) {
    WindowRecord* r = Record(h);
    if (!r)
        return;
    for (auto& [id, control] : r->controls)
        windows.erase(control);
    auto sys = systemMenus.find(h);
    if (sys != systemMenus.end()) {
        menus.erase(sys->second);
        systemMenus.erase(sys);
    }
    windows.erase(h);
    if (focus == h)
        focus = nullptr;
}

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

LRESULT ControlMessage(WindowRecord& c, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowState& s = c.state;
    switch (message) {
    case BM_GETCHECK: return s.check;
    case BM_SETCHECK: s.check = static_cast<int>(wParam); return 0;
    case CB_RESETCONTENT:
        s.items.clear();
        s.selection = -1;
        return 0;
    case CB_ADDSTRING:
        s.items.push_back(reinterpret_cast<LPCSTR>(lParam));
        return static_cast<LRESULT>(s.items.size() - 1);
    case CB_GETCOUNT: return static_cast<LRESULT>(s.items.size());
    case CB_SETCURSEL:
        if (static_cast<size_t>(wParam) >= s.items.size()) {
            s.selection = -1;
            return CB_ERR;
        }
        s.selection = static_cast<int>(wParam);
        return s.selection;
    case CB_GETCURSEL: return s.selection;
    case WM_SETTEXT: s.text = reinterpret_cast<LPCSTR>(lParam); return TRUE;
    default: return 0;
    }
}

LRESULT Deliver(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Record(h);
    if (!r)
        return 0;
    if (r->isDialog) {
        INT_PTR handled = r->dialogProc(h, message, wParam, lParam);
        if (!handled && message == WM_CLOSE)
            Deliver(h, WM_COMMAND, IDCANCEL, 0);
        return handled;
    }
    if (r->proc)
        return r->proc(h, message, wParam, lParam);
    return ControlMessage(*r, message, wParam, lParam);
}

void ResetWindows() {
    currentProcess = 1;
    processes.clear();
    windows.clear();
    windowOrder.clear();
    classes.clear();
    menus.clear();
    systemMenus.clear();
    icons.clear();
    iconNames.clear();
    popups.clear();
    trayCalls.clear();
    trayShown = false;
    trayIcon = NOTIFYICONDATAA{};
    cursor = POINT{0, 0};
    focus = nullptr;
    stuck = false;
    modalDepth = 0;
    onIdle = nullptr;
    onPopupMenu = nullptr;
    onDialog = nullptr;
}

ResetHook hook(ResetWindows);

} // namespace

std::function<void()> onIdle;
std::function<UINT(HMENU)> onPopupMenu;
std::function<void(HWND, int)> onDialog;

int CurrentProcess() {
    return currentProcess;
}

void AsProcess(int pid, const std::function<void()>& body) {
    const int saved = currentProcess;
    currentProcess = pid;
    body();
    currentProcess = saved;
}

WindowState* Window(HWND window) {
    WindowRecord* r = Record(window);
    return r ? &r->state : nullptr;
}

HWND FindWindowOfClass(const std::string& className) {
    for (HWND h : windowOrder) {
        WindowRecord* r = Record(h);
        if (r && r->state.parent == nullptr && r->state.className == className)
            return h;
    }
    return nullptr;
}

std::optional<WNDCLASSA> RegisteredClass(const std::string& className) {
    auto it = classes.find(std::make_pair(currentProcess, className));
    if (it == classes.end())
        return std::nullopt;
    return it->second.wc;
}

std::vector<MSG> Queue() {
    return std::vector<MSG>(Current().queue.begin(), Current().queue.end());
}

int Pump(int limit) {
    int n = 0;
    Process& p = Current();
    while (!p.queue.empty() && n < limit) {
        MSG m = p.queue.front();
        p.queue.pop_front();
        Deliver(m.hwnd, m.message, m.wParam, m.lParam);
        n++;
    }
    return n;
}

bool QuitPosted() {
    return Current().quit;
}

int QuitCode() {
    return Current().quitCode;
}

bool Stuck() {
    return stuck;
}

void RunModalLoop() {
    // A modal wait inside a modal wait dispatches too, as on Windows; the
    // depth only guards the simulation against running away.
    if (modalDepth > 16)
        return;
    modalDepth++;
    Pump();
    modalDepth--;
}

std::vector<MenuItem> MenuItems(HMENU menu) {
    auto it = menus.find(menu);
    return it == menus.end() ? std::vector<MenuItem>{} : it->second.items;
}

const MenuItem* FindMenuItem(HMENU menu, UINT id) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return nullptr;
    for (auto& item : it->second.items)
        if (!item.separator && item.id == id)
            return &item;
    return nullptr;
}

int MenuDefault(HMENU menu) {
    auto it = menus.find(menu);
    return it == menus.end() ? -1 : it->second.defaultId;
}

bool MenuExists(HMENU menu) {
    return menus.count(menu) != 0;
}

HMENU SystemMenuOf(HWND window) {
    auto it = systemMenus.find(window);
    return it == systemMenus.end() ? nullptr : it->second;
}

std::vector<PopupRecord>& Popups() {
    return popups;
}

void SetCursor(int x, int y) {
    cursor = POINT{x, y};
}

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

HWND Control(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}

void ToggleCheck(HWND dialog, int id) {
    HWND c = Control(dialog, id);
    WindowState* s = Window(c);
    s->check = s->check ? BST_UNCHECKED : BST_CHECKED;
    Deliver(dialog, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(c));
}

void PressButton(HWND dialog, int id) {
    Deliver(dialog, WM_COMMAND, static_cast<WPARAM>(id),
            reinterpret_cast<LPARAM>(Control(dialog, id)));
}

void CloseBox(HWND dialog) {
    Deliver(dialog, WM_CLOSE, 0, 0);
}

void SelectLine(HWND dialog, int id, int line) {
    Window(Control(dialog, id))->selection = line;
}

bool DialogEnded(HWND dialog) {
    WindowRecord* r = Record(dialog);
    return r && r->isDialog && r->ended;
}

HWND FocusWindow() {
    return focus;
}

} // namespace sim

using namespace sim;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    if (FailWithLastError("RegisterClassA"))
        return 0;
    auto key = std::make_pair(currentProcess, std::string(wc->lpszClassName));
    if (classes.count(key)) {
        LastError() = 1410; // ERROR_CLASS_ALREADY_EXISTS
        return 0;
    }
    classes[key] = Class{*wc, wc->lpszClassName};
    return static_cast<ATOM>(classes.size());
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int,
                            int, HWND parent, HMENU, HINSTANCE, LPVOID) {
    if (FailWithLastError("CreateWindowExA"))
        return nullptr;
    auto it = classes.find(std::make_pair(currentProcess, std::string(className)));
    if (it == classes.end()) {
        LastError() = 1407; // ERROR_CANNOT_FIND_WND_CLASS
        return nullptr;
    }
    HWND h = NewWindow(className, windowName ? windowName : "", style, parent);
    WindowRecord* r = Record(h);
    r->proc = it->second.wc.lpfnWndProc;
    r->state.classIcon = it->second.wc.hIcon;
    if (r->proc(h, WM_CREATE, 0, 0) == -1) {
        RemoveWindow(h);
        LastError() = 1400; // ERROR_INVALID_WINDOW_HANDLE, as Windows reports it
        return nullptr;
    }
    return h;
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (!Record(window))
        return FALSE;
    Deliver(window, WM_DESTROY, 0, 0);
    RemoveWindow(window);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND window, int showCommand) {
    WindowState* s = Window(window);
    if (!s)
        return FALSE;
    const BOOL wasVisible = s->showCommand > 0;
    s->showCommand = showCommand;
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND window) {
    return Window(window) != nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR) {
    return FindWindowOfClass(className);
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    WindowState* s = Window(window);
    if (!s)
        return FALSE;
    s->text = text;
    return TRUE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int size) {
    WindowState* s = Window(window);
    if (!s || size <= 0)
        return 0;
    std::strncpy(text, s->text.c_str(), size - 1);
    text[size - 1] = 0;
    return static_cast<int>(std::strlen(text));
}

DWORD WINAPI SetClassLongA(HWND window, int index, LONG value) {
    WindowState* s = Window(window);
    if (!s || index != GCL_HICON)
        return 0;
    // The icon is kept as a handle; 32 bits hold the simulation's handles.
    HICON old = s->classIcon;
    s->classIcon = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(static_cast<DWORD>(value)));
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(old));
}

BOOL WINAPI FlashWindow(HWND window, BOOL invert) {
    WindowState* s = Window(window);
    if (!s)
        return FALSE;
    s->flashCalls++;
    s->lastFlash = invert != 0;
    return FALSE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    WindowState* s = Window(window);
    if (!s)
        return FALSE;
    const BOOL wasDisabled = !s->enabled;
    s->enabled = enable != 0;
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
    WindowState* s = Window(window);
    return s && s->enabled;
}

HWND WINAPI SetFocus(HWND window) {
    HWND old = focus;
    focus = window;
    return old;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
    *point = cursor;
    return TRUE;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Record(window);
    if (!r) {
        LastError() = 1400;
        return FALSE;
    }
    MSG m{window, message, wParam, lParam, 0, POINT{0, 0}};
    processes[r->state.process].queue.push_back(m);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Record(window);
    if (!r)
        return 0;
    LRESULT result = 0;
    AsProcess(r->state.process, [&] { result = Deliver(window, message, wParam, lParam); });
    return result;
}

void WINAPI PostQuitMessage(int exitCode) {
    Current().quit = true;
    Current().quitCode = exitCode;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND, UINT, UINT) {
    Process& p = Current();
    if (p.queue.empty() && !p.quit && onIdle)
        onIdle();
    if (!p.queue.empty()) {
        *msg = p.queue.front();
        p.queue.pop_front();
        return TRUE;
    }
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(p.quitCode), 0, 0, POINT{0, 0}};
    if (!p.quit)
        stuck = true;
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    return Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == 0xF060) // SC_CLOSE
            SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_QUERYOPEN: return TRUE;
    default: return 0;
    }
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
    Note("LoadIconA " + ResourceId(name));
    return Icon("large " + ResourceId(name));
}

HANDLE WINAPI LoadImageA(HINSTANCE, LPCSTR name, UINT, int width, int, UINT) {
    Note("LoadImageA " + ResourceId(name) + " " + std::to_string(width));
    return Icon((width == 16 ? "small " : "image ") + ResourceId(name));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
    return Icon("cursor " + ResourceId(name));
}

HGDIOBJ WINAPI GetStockObject(int object) {
    return Icon("stock " + std::to_string(object));
}

HMENU WINAPI GetSystemMenu(HWND window, BOOL) {
    if (!Record(window))
        return nullptr;
    auto it = systemMenus.find(window);
    if (it != systemMenus.end())
        return it->second;
    HMENU h = NewHandle();
    // The system's own items, which the program's items follow.
    menus[h].items = {{0xF120, "Restore", false, false},
                      {0xF010, "Move", false, false},
                      {0xF020, "Minimize", false, false},
                      {0, "", true, false},
                      {0xF060, "Close", false, false}};
    systemMenus[window] = h;
    return h;
}

HMENU WINAPI CreatePopupMenu() {
    if (FailWithLastError("CreatePopupMenu"))
        return nullptr;
    HMENU h = NewHandle();
    menus[h] = Menu{};
    TrackOpen(h, "menu");
    return h;
}

BOOL WINAPI DestroyMenu(HMENU menu) {
    if (!menus.erase(menu))
        return FALSE;
    TrackClose(menu);
    return TRUE;
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return FALSE;
    const bool separator = (flags & MF_SEPARATOR) != 0;
    it->second.items.push_back({separator ? 0u : static_cast<UINT>(id),
                                separator || !text ? "" : text, separator,
                                (flags & MF_GRAYED) != 0});
    return TRUE;
}

BOOL WINAPI ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return FALSE;
    for (auto& item : it->second.items) {
        if (!item.separator && item.id == position) {
            item =
                MenuItem{static_cast<UINT>(id), text ? text : "", false, (flags & MF_GRAYED) != 0};
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return -1;
    for (auto& item : it->second.items) {
        if (!item.separator && item.id == id) {
            const BOOL old = item.grayed ? MF_GRAYED : MF_ENABLED;
            item.grayed = (enable & MF_GRAYED) != 0;
            return old;
        }
    }
    return -1;
}

BOOL WINAPI SetMenuDefaultItem(HMENU menu, UINT item, UINT) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return FALSE;
    if (item == static_cast<UINT>(-1)) {
        it->second.defaultId = -1;
        return TRUE;
    }
    if (!FindMenuItem(menu, item))
        return FALSE;
    it->second.defaultId = static_cast<int>(item);
    return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!MenuExists(menu))
        return FALSE;
    popups.push_back(PopupRecord{menu, flags, x, y, owner});
    const UINT chosen = onPopupMenu ? onPopupMenu(menu) : 0;
    RunModalLoop();
    if (chosen)
        PostMessageA(owner, WM_COMMAND, chosen, 0);
    return TRUE;
}

BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    trayCalls.push_back(TrayCall{message, *data});
    if (message == NIM_ADD) {
        trayShown = true;
        trayIcon = *data;
    } else if (message == NIM_MODIFY && trayShown) {
        trayIcon = *data;
    } else if (message == NIM_DELETE) {
        trayShown = false;
    }
    return TRUE;
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam) {
    if (FailWithLastError("DialogBoxParamA"))
        return -1;
    const int templateId = static_cast<int>(reinterpret_cast<ULONG_PTR>(templateName));
    HWND dialog = NewWindow("#32770", "", WS_POPUP | WS_CAPTION | WS_SYSMENU, nullptr);
    WindowRecord* r = Record(dialog);
    r->isDialog = true;
    r->dialogProc = dialogProc;
    Note("Dialog " + std::to_string(templateId));
    if (owner)
        EnableWindow(owner, FALSE);
    dialogProc(dialog, WM_INITDIALOG, 0, initParam);
    RunModalLoop();
    if (onDialog && !Record(dialog)->ended)
        onDialog(dialog, templateId);
    RunModalLoop();
    if (!Record(dialog)->ended)
        CloseBox(dialog);
    INT_PTR result = Record(dialog)->ended ? Record(dialog)->result : -1;
    RemoveWindow(dialog);
    if (owner)
        EnableWindow(owner, TRUE);
    return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    WindowRecord* r = Record(dialog);
    if (!r || !r->isDialog)
        return FALSE;
    r->ended = true;
    r->result = result;
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    WindowRecord* r = Record(dialog);
    if (!r)
        return nullptr;
    auto it = r->controls.find(id);
    if (it != r->controls.end())
        return it->second;
    HWND c = NewWindow("control", "", WS_CHILD, dialog);
    Record(c)->state.controlId = id;
    Record(dialog)->controls[id] = c;
    return c;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    WindowState* s = Window(GetDlgItem(dialog, id));
    if (!s)
        return FALSE;
    s->check = static_cast<int>(check);
    return TRUE;
}
