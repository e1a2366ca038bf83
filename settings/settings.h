// The persisted options and resume position, mirrored in the registry under
// HKEY_CURRENT_USER\Software\TALVIK\RONDELAY.
#pragma once

#include "platform/win32.h"
#include "song/text.h"

struct Settings {
    DWORD dirPlay;           // DIRPLAY: Start plays the chosen file's whole folder
    DWORD loopPlay;          // LOOPPLAY: a sequence starts again after its last song
    DWORD resetEachSong;     // INIT: GM System On before each song
    DWORD keepPriority;      // PRI: leave the process priority alone while playing
    DWORD useTray;           // TRAY: a tray icon rather than a minimized window
    DWORD archiveMode;       // LZH: the current sequence is an archive, not a folder
    DWORD routePorts;        // DIST: classify songs and route them by kind
    DWORD portGS;            // GS: 0 the standard port, n the output device n - 1
    DWORD portXG;            // XG
    DWORD portOther;         // ETC
    DWORD contLine;          // CONTLINE: current song of the sequence from 1; 0 none
    char contDir[PATH_SIZE]; // CONTDIR: folder prefix or archive path
    char lastDir[PATH_SIZE]; // DIR: folder of the last chosen file
    // GSNAME, XGNAME, ETCNAME: the product name of the device that the port
    // setting named when it was chosen, so that the port can be found again
    // after the devices have been renumbered; empty: none stored.
    char nameGS[MAXPNAMELEN];
    char nameXG[MAXPNAMELEN];
    char nameOther[MAXPNAMELEN];
};

extern Settings settings;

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
