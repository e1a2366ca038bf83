// The end of every play: the sequencer's notice closes the device and leads to
// the next song, to idle, to the end of the program, or to a file that a
// second instance handed over.
#include "app/shell.h"

#include "playback/playback.h"
#include "settings/settings.h"
#include "song/text.h"
#include "sources/sources.h"

static void GoIdle(HWND window) {
    ShowIdleStatus(window);
    MenusForIdle();
}

static void PlayNextOfSequence(HWND window) {
    char playPath[PATH_SIZE];
    SongInfo info;
    // Once the end is decided, or a hand-off has come in one of the
    // sequence's boxes, nothing starts: the song found stays the one to
    // resume. The end may be decided inside the song's own error box, after
    // it has failed.
    if (AdvanceSequence(window, playPath, &info, captionProgram) && !NewSongsHeldBack()) {
        if (StartPlayback(window, playPath, info))
            return;
        // A later Resume starts after the song that failed, but at one that
        // the end or a hand-off kept from being tried.
        if (!PlaybackHeldBack()) {
            settings.contLine++;
            SaveSettings(window, SETTINGS_POSITION);
        }
    }
    player.autoAdvance = 0;
    CloseSourceCursor();
    GoIdle(window);
}

// The notice of the stop that a hand-off asked for: play the handed-off file.
static void PlayPendingHandoff(HWND window) {
    CloseSourceCursor();
    player.launchMode = QuitAfterSong;
    SongInfo info;
    const int r = OpenNamedFile(window, shell.handoffPath, &info, captionProgram);
    if (r == OPEN_FAILED || r == OPEN_NO_TEMP) {
        GoIdle(window);
        if (r == OPEN_FAILED)
            ShowQuestion(window, textMidiNotFound, captionProgram);
        player.launchMode = Interactive;
        return;
    }
    if (r == OPEN_ARCHIVE) {
        settings.archiveMode = 1;
        settings.contLine = 1;
        CopyText(settings.contDir, sizeof settings.contDir, shell.handoffPath);
        char playPath[PATH_SIZE];
        if (!NextArchiveSong(window, shell.handoffPath, playPath, &info, captionProgram)) {
            if (player.programEnd != EndDone)
                ReloadSettings(window);
            GoIdle(window);
            ShowQuestion(window, textMidiNotFound, captionProgram);
            player.launchMode = Interactive;
            return;
        }
        SaveSequence(window);
        player.launchMode = Interactive;
        player.autoAdvance = 1;
        if (!StartPlayback(window, playPath, info)) {
            player.autoAdvance = 0;
            GoIdle(window);
        }
        return;
    }
    if (!PlayUntilQuit(window, r, info)) {
        player.autoAdvance = 0;
        player.launchMode = Interactive;
        GoIdle(window);
    }
}

// A hand-off kept behind a stop's notice replaces the file that the stop
// was for: that notice plays it.
void TakeHandoffKeptForThePendingOne() {
    if (player.handoffKept && player.launchMode == HandoffPending) {
        CopyText(shell.handoffPath, PATH_SIZE, shell.keptHandoffPath);
        player.handoffKept = 0;
    }
}

void OnSequencerNotify(HWND window, WPARAM status, LPARAM lParam) {
    // A notice that no play of the program's waits for (another program's,
    // or a second one for the same play) ends no song.
    if (player.noticeDevice == 0 || LOWORD(lParam) != player.noticeDevice)
        return;
    player.noticeDevice = 0;
    if (!settings.keepPriority || player.priorityRaised)
        SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    player.priorityRaised = 0;
    MenusBusy();
    if (status == MCI_NOTIFY_SUCCESSFUL)
        Sleep(1000);
    if (player.deviceState != Closed) {
        player.deviceState = Closed;
        // The notice names the device that played, which need not be the
        // last one opened.
        const MCIERROR error = mciSendCommandA(LOWORD(lParam), MCI_CLOSE, MCI_WAIT, 0);
        if (error) {
            ShowMciError(window, error, "", "RONDELAY(MCI_CLOSE)");
            // Closed again before the next song opens. A sequence stops
            // here; a file to play until the end, or one handed over, goes
            // on, so that the player is never left in a mode it cannot
            // leave.
            player.unclosedDevice = static_cast<MCIDEVICEID>(LOWORD(lParam));
            if (player.launchMode == Interactive) {
                player.autoAdvance = 0;
                GoIdle(window);
                return;
            }
        }
    }
    switch (player.launchMode) {
    case Interactive:
        if (settings.archiveMode == 1 || settings.dirPlay == 1) {
            if (player.autoAdvance == 1) {
                PlayNextOfSequence(window);
            } else {
                CloseSourceCursor();
                GoIdle(window);
            }
        } else {
            player.autoAdvance = 0;
            GoIdle(window);
        }
        break;
    case QuitAfterSong: EndProgram(window); break;
    case HandoffPending:
        // A close in this notice's box wins over the file the stop was for;
        // a file handed over there replaces it.
        if (player.programEnd != NotEnding) {
            player.launchMode = Interactive;
            GoIdle(window);
            break;
        }
        TakeHandoffKeptForThePendingOne();
        PlayPendingHandoff(window);
        break;
    }
}
