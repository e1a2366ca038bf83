// The player state: what plays, how the program was started and whether it
// is ending. All 0 at start; read and changed by the shell, the sources and
// playback.
#pragma once

#include "platform/win32.h"

enum DeviceState { Closed = 0, Open = 1, Playing = 2 };
enum LaunchMode { Interactive = 0, QuitAfterSong = 1, HandoffPending = 2 };
// Once the program has begun to end, nothing new starts. EndDecided: it has
// posted WM_DESTROY to itself or deleted its settings; EndDone: Shutdown has
// run.
enum ProgramEnd { NotEnding = 0, EndDecided = 1, EndDone = 2 };

struct PlayerState {
    DeviceState deviceState;
    MCIDEVICEID mciDeviceId;
    int autoAdvance; // the notice of the playing song starts the next one
    LaunchMode launchMode;
    int uiBusy; // a dialog or the open-file box is up
    UINT defaultTrayCommand;
    ProgramEnd programEnd;
};
extern PlayerState player;
