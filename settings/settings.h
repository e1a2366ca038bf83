// The settings store: the persisted options and resume position, mirrored in
// the registry under HKEY_CURRENT_USER\Software\TALVIK\RONDELAY.
#pragma once

#include "platform/win32.h"
#include "services/settings_record.h"
#include "song/inspect.h"
#include "song/text.h"

// The groups in which values are written.
enum SettingsGroup {
    SETTINGS_OPTIONS = 1,  // the nine options and the three device names
    SETTINGS_POSITION = 2, // CONTLINE
    SETTINGS_SOURCE = 3,   // CONTDIR, DIR, LZH
};

int LoadSettings(HWND window);
// The undo of a failed start: the stored values back, but the tray mode
// stays the one in effect, which the tray icon and the window follow.
int ReloadSettings(HWND window);
int SaveSettings(HWND window, int group);
// The source and the position of a sequence that has just started.
void SaveSequence(HWND window);
int DeleteSettings(HWND window);

// The product name of an output device into name; 0 when it cannot be read.
int ReadDeviceName(UINT device, char name[MAXPNAMELEN]);
// The port setting to use for a stored port and its device name: the stored
// one, unless a name is stored and the device at that number has another
// name; then the first device that has the name, if any.
DWORD FindPort(DWORD port, const char* name);
// 1 when the device of a stored port is there now: the standard port always,
// a named port when a device has its name, one without a name when its
// number is a device's.
int PortConnected(DWORD port, const char* name);
// The port setting for a kind of song: 0 the standard port, n the device n - 1,
// found again by its stored name when the devices have been renumbered.
DWORD PortSettingOf(SongKind kind);
