// The program's process-wide state back at its start values, for the host
// tests and the explorer alike.
#pragma once

#include "app/shell.h"
#include "settings/settings.h"
#include "sources/sources.h"

inline void ResetProgram() {
    settings = Settings{};
    shell = ShellState{};
    player = PlayerState{};
    sequence = SequenceCursor{};
    FreeArchiveLibrary();
    ResetSongGate();
}
