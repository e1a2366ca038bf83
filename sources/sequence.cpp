// Sequence advance and Resume: the one position of a folder or archive
// sequence, moved and saved after every song, wrapped for loop play, and
// found again by Resume, also after a restart.
#include "sources/sources.h"

#include "playback/playback.h"
#include "services/player_state.h"
#include "services/shell_services.h"
#include "settings/settings.h"

static const char captionResume[] = "RONDELAY CONTINUE";

int NextSequenceSong(HWND window, const char* start, char* playPath, SongInfo* info,
                     const char* caption) {
    if (settings.archiveMode)
        return NextArchiveSong(window, start, playPath, info, caption);
    return NextFolderSong(window, start, playPath, info, caption);
}

int AdvanceSequence(HWND window, char* playPath, SongInfo* info, const char* caption) {
    settings.contLine++;
    int r = NextSequenceSong(window, nullptr, playPath, info, caption);
    if (!r) {
        if (settings.loopPlay) {
            settings.contLine = 1;
            r = NextSequenceSong(window, settings.contDir, playPath, info, caption);
            if (!r)
                settings.contLine = 0;
        } else {
            settings.contLine = 0;
        }
    }
    SaveSettings(window, SETTINGS_POSITION);
    return r;
}

// Finds song number contLine of the stored folder again: every playable file
// before it is loaded on the way. A folder that now holds fewer songs starts
// over at its first.
static int FindFolderSong(HWND window, char* playPath, SongInfo* info) {
    if (!NextFolderSong(window, settings.contDir, playPath, info, captionResume))
        return 0;
    for (DWORD i = 1; i < settings.contLine; i++) {
        if (!NextFolderSong(window, nullptr, playPath, info, captionResume)) {
            settings.contLine = 1;
            if (!NextFolderSong(window, settings.contDir, playPath, info, captionResume))
                return 0;
            SaveSettings(window, SETTINGS_POSITION);
            break;
        }
    }
    settings.dirPlay = 1;
    SaveSettings(window, SETTINGS_OPTIONS);
    return 1;
}

void OnResume(HWND window) {
    if (settings.contLine == 0)
        return;
    MenusBusy();
    char playPath[PATH_SIZE];
    SongInfo info;
    int r;
    if (settings.archiveMode)
        r = NextArchiveSong(window, settings.contDir, playPath, &info, captionResume);
    else
        r = FindFolderSong(window, playPath, &info);
    if (!r) {
        settings.contLine = 0;
        SaveSettings(window, SETTINGS_POSITION);
        ShowQuestion(window, textMidiNotFound, captionResume);
        MenusForIdle();
        return;
    }
    player.autoAdvance = 1;
    if (!StartPlayback(window, playPath, info)) {
        player.autoAdvance = 0;
        // The sequence ends here; its folder search must not outlive it.
        CloseSourceCursor();
        MenusForIdle();
    }
}
