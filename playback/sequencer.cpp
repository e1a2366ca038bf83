// Sequencer playback: opens a song on the MCI sequencer, routes it to the
// port of its kind and starts it with a completion notice to the window. The
// device is closed when that notice arrives, never here after a success.
#include "playback/playback.h"

#include "services/player_state.h"
#include "services/shell_services.h"
#include "settings/settings.h"

#include <string.h>

// After a failure nothing more is told; a device that will not close is
// kept, so that no other opens beside it.
static void CloseQuietly(MCIDEVICEID device) {
    if (mciSendCommandA(device, MCI_CLOSE, MCI_WAIT, 0))
        player.unclosedDevice = device;
}

int CloseUnclosedDevice(HWND window) {
    if (!player.unclosedDevice)
        return 1;
    const MCIERROR error = mciSendCommandA(player.unclosedDevice, MCI_CLOSE, MCI_WAIT, 0);
    if (error) {
        ShowMciError(window, error, "", "RONDELAY(MCI_CLOSE)");
        return 0;
    }
    player.unclosedDevice = 0;
    return 1;
}

static bool heldBack;

bool PlaybackHeldBack() {
    return heldBack;
}

int StartPlayback(HWND window, const char* playPath, const SongInfo& song) {
    const SongKind kind = song.kind;
    // A handler that resumes after a log-off inside its wait finds the
    // program ending: no device may outlive Shutdown. A hand-off taken in
    // such a wait plays instead of this song.
    heldBack = NewSongsHeldBack();
    if (heldBack)
        return 0;
    ShowPreparingStatus(window);
    if (!CloseUnclosedDevice(window) || !CloseUnclosedPort(window)) {
        ShowIdleStatus(window);
        return 0;
    }
    if (settings.resetEachSong) {
        ResetToneGenerator(window, kind);
        // Its error box is a modal wait, in which the program may have
        // begun to end or a hand-off may have come.
        heldBack = NewSongsHeldBack();
        if (heldBack) {
            // Nothing plays: the icon says so, also to an end that a later
            // hand-off may call off (after Shutdown there is no icon).
            if (player.programEnd != EndDone)
                ShowIdleStatus(window);
            return 0;
        }
        // A song that would be silent is not started: the box said why.
        if (PortLeftOpen()) {
            ShowIdleStatus(window);
            return 0;
        }
    }

    MCI_OPEN_PARMSA open;
    memset(&open, 0, sizeof open);
    open.lpstrDeviceType = "sequencer";
    open.lpstrElementName = playPath;
    player.deviceState = Open;
    MCIERROR error = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                     reinterpret_cast<DWORD_PTR>(&open));
    if (error) {
        ShowMciError(window, error, playPath, "RONDELAY(MCI_OPEN)");
        player.deviceState = Closed;
        ShowIdleStatus(window);
        return 0;
    }
    const MCIDEVICEID device = open.wDeviceID;

    const DWORD port = PortSettingOf(kind);
    if (kind != Default && port != 0) {
        player.mciDeviceId = device;
        MCI_SEQ_SET_PARMS set;
        memset(&set, 0, sizeof set);
        set.dwPort = port - 1;
        error = mciSendCommandA(device, MCI_SET, MCI_SEQ_SET_PORT | MCI_WAIT,
                                reinterpret_cast<DWORD_PTR>(&set));
        if (error) {
            ShowMciError(window, error, playPath, "RONDELAY(MCI_SET)");
            player.deviceState = Closed;
            CloseQuietly(device);
            ShowIdleStatus(window);
            return 0;
        }
    }

    player.mciDeviceId = device;
    MCI_PLAY_PARMS play;
    memset(&play, 0, sizeof play);
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    player.deviceState = Playing;
    error = mciSendCommandA(player.mciDeviceId, MCI_PLAY, MCI_NOTIFY,
                            reinterpret_cast<DWORD_PTR>(&play));
    if (error) {
        ShowMciError(window, error, playPath, "RONDELAY(MCI_PLAY)");
        player.deviceState = Closed;
        CloseQuietly(player.mciDeviceId);
        ShowIdleStatus(window);
        return 0;
    }

    player.noticeDevice = player.mciDeviceId;
    ShowSongStatus(window, song);
    MenusForPlaying();
    if (!settings.keepPriority && SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS))
        player.priorityRaised = 1;
    return 1;
}

int StartSequencePlayback(HWND window, const char* playPath, const SongInfo& song) {
    player.launchMode = Interactive;
    player.autoAdvance = 1;
    if (StartPlayback(window, playPath, song))
        return 1;
    player.autoAdvance = 0;
    MenusForIdle();
    return 0;
}

// Only the stop is sent: the notice of the interrupted play closes the device
// and decides what follows.
void StopPlayback(HWND window) {
    player.deviceState = Open;
    const MCIERROR error = mciSendCommandA(player.mciDeviceId, MCI_STOP, MCI_WAIT, 0);
    if (error) {
        ShowMciError(window, error, "", "RONDELAY(MCI_STOP)");
        player.deviceState = Closed;
        CloseQuietly(player.mciDeviceId);
    }
}
