// The shell's own record and the player state, shared with the subsystems.
#include "services/player_state.h"
#include "services/shell_services.h"

ShellState shell;
PlayerState player;

bool NewSongsHeldBack() {
    return player.programEnd != NotEnding || player.handoffKept;
}
