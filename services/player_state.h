// The player state: what plays, how the program was started and whether it
// is ending. All 0 at start; read and changed by the shell, the sources and
// playback.
#pragma once

#include "platform/win32.h"

enum DeviceState { Closed = 0, Open = 1, Playing = 2 };
enum LaunchMode { Interactive = 0, QuitAfterSong = 1, HandoffPending = 2 };
// Once the program has begun to end, nothing new starts. EndDecided: the user
// closed it or it ends itself; a handler at work still saves the position it
// moved. SettingsDeleted: the key is gone, nothing more is written. EndDone:
// Shutdown has run, nothing more is opened or written.
enum ProgramEnd { NotEnding = 0, EndDecided = 1, SettingsDeleted = 2, EndDone = 3 };

struct PlayerState {
    DeviceState deviceState;
    MCIDEVICEID mciDeviceId;
    // The device whose play's notice is still to come, also after a refused
    // stop has closed it; 0 for none.
    MCIDEVICEID noticeDevice;
    int autoAdvance; // the notice of the playing song starts the next one
    LaunchMode launchMode;
    int uiBusy; // a dialog or the open-file box is up
    UINT defaultTrayCommand;
    ProgramEnd programEnd;
    // The program has raised its priority for the song: lowered at the
    // song's end even when "do not raise" was switched on meanwhile.
    int priorityRaised;
    // A hand-off taken while the player could not act on it yet: it plays
    // next, so no song that a waiting handler would start starts before it.
    int handoffKept;
    // A device whose close failed: closed again before the next song opens,
    // so that one device at most is ever open; 0 for none.
    MCIDEVICEID unclosedDevice;
    // The tone generator reset's port, when it would not close: the
    // sequencer plays nothing while the program holds a port.
    HMIDIOUT unclosedPort;
};
extern PlayerState player;
