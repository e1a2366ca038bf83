// Shared by the window files of the simulation (windows and queue, menus,
// dialogs), never seen by tests.
#pragma once

#include "platform/sim/kernel_internal.h"

#include <map>
#include <string>
#include <vector>

namespace sim {

struct WindowRecord {
    WindowState state;
    WNDPROC proc = nullptr;
    DLGPROC dialogProc = nullptr;
    bool isDialog = false;
    bool ended = false;
    INT_PTR result = 0;
    std::map<int, HWND> controls;
    std::vector<HWND> children; // the template's controls, in order
    HFONT dialogFont = nullptr; // what WM_GETFONT answers for a dialog
};

// nullptr when the handle names no living window.
WindowRecord* Record(HWND window);
// A window of the current process, without a window procedure yet.
HWND NewWindow(const std::string& className, const std::string& text, DWORD style, HWND parent);
// Gone with its controls and its system menu, without WM_DESTROY.
void RemoveWindow(HWND window);
// Runs the window's procedure (a dialog's, or the control's own) at once.
LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// How a dialog's control answers the messages the program sends it; wide
// for SendMessageW.
LRESULT ControlMessage(WindowRecord& control, UINT message, WPARAM wParam, LPARAM lParam,
                       bool wide = false);
// The window's system menu, if it had one, ends with the window.
void ForgetSystemMenu(HWND window);
// Every living window without a parent, of every process, in creation order.
std::vector<HWND> TopLevelWindows();

} // namespace sim
