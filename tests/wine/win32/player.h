// The player's names and numbers that the test programs speak to it with: its window
// class, its registry key, its private messages and the ids of its menu items.
#pragma once

#include "resources/resource.h"

static const char PLAYER_CLASS[] = "RONDELAY";
static const char VENDOR_KEY[] = "Software\\TALVIK";
static const char PLAYER_KEY[] = "Software\\TALVIK\\RONDELAY";

// The tray icon's notices come as this message, wParam the icon id, lParam the mouse message.
static const unsigned WM_TRAYNOTIFY = 1027;
static const unsigned TRAY_ICON_ID = 1;

static const int IDM_ABOUT = 100;
static const int IDM_RESUME = 110;
static const int IDM_START = 112;
static const int IDM_NEXT = 114;
static const int IDM_STOP = 116;
static const int IDM_CLOSE = 118;
static const int IDM_OPTIONS = 120;

// The small status icons the tray may show, by resource id.
static const int PLAYER_TRAY_ICONS[] = {IDI_PLAY, IDI_IDLE, IDI_BUSY, IDI_PLAY_XG, IDI_PLAY_OTHER};
