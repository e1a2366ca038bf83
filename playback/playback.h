// Playback: one song at a time on the MCI sequencer, and the tone generator
// reset before it.
#pragma once

#include "platform/win32.h"
#include "song/inspect.h"

// The song's kind picks the port, its title is shown while it plays.
int StartPlayback(HWND window, const char* playPath, const SongInfo& song);
// After a StartPlayback that gave 0: true when the song was never tried,
// because the program began to end or took a hand-off in the reset's box.
bool PlaybackHeldBack();
int StartSequencePlayback(HWND window, const char* playPath, const SongInfo& song);
void StopPlayback(HWND window);
// Closes a device whose close failed before; 0 after telling the user that
// it still cannot be closed.
int CloseUnclosedDevice(HWND window);

void ResetToneGenerator(HWND window, SongKind kind);
// A port of the reset that would not close: it is closed again before the
// next song (0 after telling the user that it still will not), and at the end.
bool PortLeftOpen();
int CloseUnclosedPort(HWND window);
void ReleaseUnclosedPort();
