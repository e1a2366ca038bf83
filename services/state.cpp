// The process-wide records: the shell's own, the player state and the
// settings, shared with the subsystems.
#include "services/player_state.h"
#include "services/settings_record.h"
#include "services/shell_services.h"

ShellState shell;
PlayerState player;
Settings settings;

bool NewSongsHeldBack() {
    return player.programEnd != NotEnding || player.handoffKept;
}
