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

void OnOptions(HWND window);
void OnAbout(HWND window);
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void InitOptions(HWND dialog);
int ApplyOptions(HWND dialog);
