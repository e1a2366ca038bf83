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
};

extern Settings settings;

// The groups in which values are written.
enum SettingsGroup {
    SETTINGS_OPTIONS = 1,  // the nine options
    SETTINGS_POSITION = 2, // CONTLINE
    SETTINGS_SOURCE = 3,   // CONTDIR, DIR, LZH
};

int LoadSettings(HWND window);
int SaveSettings(HWND window, int group);
// The source and the position of a sequence that has just started.
void SaveSequence(HWND window);
int DeleteSettings(HWND window);
