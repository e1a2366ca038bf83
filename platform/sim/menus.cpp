// Menus: the system menu of a window, pop-up menus with their items, states
// and default, and the modal wait of TrackPopupMenu with the user's choice.
#include "platform/sim/windows_internal.h"

#include <map>

namespace sim {

namespace {

struct Menu {
    std::vector<MenuItem> items;
    // The id of the default item, or -1 for none.
    int defaultId = -1;
};

// Pop-up and system menus share this map, so the item functions work on both alike.
std::map<HMENU, Menu> menus;
std::map<HWND, HMENU> systemMenus;
// One record for each TrackPopupMenu call on an existing menu, kept until the reset or until a
// test clears it through Popups.
std::vector<PopupRecord> popups;
POINT cursor{0, 0};

void ResetMenus() {
    menus.clear();
    systemMenus.clear();
    popups.clear();
    cursor = POINT{0, 0};
    // Without this a test's callback would go on choosing items in the next test.
    onPopupMenu = nullptr;
}

ResetHook hook(ResetMenus);

} // namespace

std::function<UINT(HMENU)> onPopupMenu;

void ForgetSystemMenu(HWND window) {
    auto it = systemMenus.find(window);
    if (it != systemMenus.end()) {
        // No TrackClose here, since GetSystemMenu never reports its menus as opened.
        menus.erase(it->second);
        systemMenus.erase(it);
    }
}

// Returns a copy, which later changes to the menu do not touch. An unknown menu looks like an
// empty one; MenuExists tells them apart.
std::vector<MenuItem> MenuItems(HMENU menu) {
    auto it = menus.find(menu);
    return it == menus.end() ? std::vector<MenuItem>{} : it->second.items;
}

// The pointer leads into the menu's own list, so appending an item or destroying the menu can
// invalidate it. With duplicate ids the first item wins.
const MenuItem* FindMenuItem(HMENU menu, UINT id) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return nullptr;
    for (auto& item : it->second.items)
        if (!item.separator && item.id == id)
            return &item;
    return nullptr;
}

// An unknown menu and a menu without a default both give -1.
int MenuDefault(HMENU menu) {
    auto it = menus.find(menu);
    return it == menus.end() ? -1 : it->second.defaultId;
}

bool MenuExists(HMENU menu) {
    return menus.count(menu) != 0;
}

// Only looks: unlike GetSystemMenu, it does not create the menu.
HMENU SystemMenuOf(HWND window) {
    auto it = systemMenus.find(window);
    return it == systemMenus.end() ? nullptr : it->second;
}

std::vector<PopupRecord>& Popups() {
    return popups;
}

// Changes only what GetCursorPos answers; TrackPopupMenu records the coordinates it is given.
void SetCursor(int x, int y) {
    cursor = POINT{x, y};
}

} // namespace sim

using namespace sim;

BOOL WINAPI GetCursorPos(LPPOINT point) {
    *point = cursor;
    return TRUE;
}

HMENU WINAPI GetSystemMenu(HWND window, BOOL) {
    if (!Record(window))
        return nullptr;
    // The menu is built once, at the first request, and then returned again, so items that the
    // program has added stay in it.
    auto it = systemMenus.find(window);
    if (it != systemMenus.end())
        return it->second;
    HMENU h = NewHandle();
    // The system's own items, which the program's items follow.
    menus[h].items = {{SC_RESTORE, "Restore", false, false, u"Restore"},
                      {SC_MOVE, "Move", false, false, u"Move"},
                      {SC_MINIMIZE, "Minimize", false, false, u"Minimize"},
                      {0, "", true, false},
                      {SC_CLOSE, "Close", false, false, u"Close"}};
    systemMenus[window] = h;
    return h;
}

HMENU WINAPI CreatePopupMenu() {
    if (FailWithLastError("CreatePopupMenu")) {
        Report("CreatePopupMenu", "", 0, LastError());
        return nullptr;
    }
    HMENU h = NewHandle();
    menus[h] = Menu{};
    TrackOpen(h, "menu");
    // The call record is filled by hand so that its window field can carry the new menu's handle.
    if (onCall) {
        Call c;
        c.function = "CreatePopupMenu";
        c.result = 1;
        c.window = static_cast<long long>(reinterpret_cast<ULONG_PTR>(h));
        c.process = CurrentProcess();
        c.time = VirtualTime();
        onCall(c);
    }
    return h;
}

BOOL WINAPI DestroyMenu(HMENU menu) {
    // A second destroy of the same handle finds nothing and returns before TrackClose, so a close
    // is counted once.
    if (!menus.erase(menu))
        return FALSE;
    TrackClose(menu);
    return TRUE;
}

namespace {

// An item with its text as the user reads it: bytes in the ANSI code page,
// a wide text as it is.
MenuItem Item(UINT flags, UINT_PTR id, const std::string& text, const std::u16string& shown,
              bool wide) {
    // A separator loses its id and texts whatever the caller passed: MF_SEPARATOR with id 5 is
    // stored with id 0. The searches skip separators, so that 0 is never taken for a command.
    const bool separator = (flags & MF_SEPARATOR) != 0;
    MenuItem item{separator ? 0u : static_cast<UINT>(id), separator ? "" : text, separator,
                  (flags & MF_GRAYED) != 0};
    item.shown = separator ? u"" : shown;
    item.wide = wide;
    return item;
}

BOOL Append(HMENU menu, const MenuItem& item) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return FALSE;
    it->second.items.push_back(item);
    return TRUE;
}

// Here position is compared with the items' ids, not used as an index. The whole item is replaced,
// so an item that was grayed becomes enabled unless the new flags hold MF_GRAYED again.
BOOL Modify(HMENU menu, UINT position, const MenuItem& item) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return FALSE;
    for (auto& old : it->second.items) {
        if (!old.separator && old.id == position) {
            old = item;
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    const std::string bytes = text ? text : "";
    return Append(menu, Item(flags, id, bytes, AnsiShown(bytes), false));
}

BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    if (WideStubbed("AppendMenuW") || FailWithLastError("AppendMenuW"))
        return FALSE;
    const std::u16string wide = WideText(text);
    // The ANSI text is only a best fit, with '?' where nothing fits; the wide text is kept beside
    // it so that no character is lost.
    return Append(menu, Item(flags, id, AnsiBytes(wide), wide, true));
}

BOOL WINAPI ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
    const std::string bytes = text ? text : "";
    return Modify(menu, position, Item(flags, id, bytes, AnsiShown(bytes), false));
}

BOOL WINAPI ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    if (WideStubbed("ModifyMenuW") || FailWithLastError("ModifyMenuW"))
        return FALSE;
    const std::u16string wide = WideText(text);
    return Modify(menu, position, Item(flags, id, AnsiBytes(wide), wide, true));
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    auto it = menus.find(menu);
    if (it == menus.end())
        return -1;
    for (auto& item : it->second.items) {
        if (!item.separator && item.id == id) {
            // The answer is the state before the change: graying an enabled item returns
            // MF_ENABLED, which is 0, and the next call returns MF_GRAYED. So 0 is a success, and
            // only -1 means that no such item was found.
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
    // The value -1 clears the default instead of naming an item.
    if (item == static_cast<UINT>(-1)) {
        it->second.defaultId = -1;
        return TRUE;
    }
    // Refuses an id that the menu lacks and leaves the earlier default in place.
    if (!FindMenuItem(menu, item))
        return FALSE;
    it->second.defaultId = static_cast<int>(item);
    return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!MenuExists(menu))
        return FALSE;
    // Recorded before the modal loop, so code that runs while the menu is open already finds it in
    // Popups.
    popups.push_back(PopupRecord{menu, flags, x, y, owner});
    Report("TrackPopupMenu", "", 0, 0, 0, "", true);
    // The menu's loop dispatches what comes while it is open; the user's
    // click ends it, and its command is posted at once.
    RunModalLoop();
    // Asked only after the loop has dispatched the waiting messages, so the callback sees the menu
    // as they left it. Without a callback, or when it returns 0, nothing is chosen.
    const UINT chosen = onPopupMenu ? onPopupMenu(menu) : 0;
    Report("TrackPopupMenu", "", chosen);
    // The choice reaches the owner through its queue, after this function has returned. The return
    // value is TRUE with or without a choice.
    if (chosen)
        PostMessageA(owner, WM_COMMAND, chosen, 0);
    return TRUE;
}
