// The one record of the persisted values, which every subsystem reads and
// changes; the settings store loads it and saves it by group.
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
