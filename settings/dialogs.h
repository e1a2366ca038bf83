// The Options and About dialogs.
#pragma once

#include "platform/win32.h"

// Results of the Options dialog.
enum {
    OPTIONS_NO_MODE_CHANGE = 0,
    OPTIONS_DELETE = 1,
    OPTIONS_TRAY_OFF = 10,
    OPTIONS_TRAY_ON = 11,
};

// Shows the Options dialog; what it returns is for the shell to carry out.
INT_PTR ShowOptions(HWND window);
void OnAbout(HWND window);
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
