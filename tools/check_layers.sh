#!/usr/bin/env bash
# Refuses an include that reaches up a layer. app/ is on top; sources/,
# playback/ and settings/ below it reach the shell only through its two narrow
# headers; song/ is below them; platform/ is the ground.
set -euo pipefail
cd "$(dirname "$0")/.."

narrow='services/'
declare -A allowed=(
    # Inspection reads the one routing field of the settings record.
    [song]='song/|platform/win32\.h|settings/settings\.h'
    [settings]="settings/|song/|platform/win32\.h|resources/resource\.h|$narrow"
    [playback]="playback/|settings/settings\.h|song/|platform/win32\.h|$narrow"
    [sources]="sources/|playback/playback\.h|settings/settings\.h|song/|platform/win32\.h|$narrow"
)
status=0
for dir in "${!allowed[@]}"; do
    while IFS= read -r line; do
        echo "check_layers: $line reaches up from $dir/" >&2
        status=1
    done < <(grep -HnE '^#include "' "$dir"/*.cpp "$dir"/*.h |
        grep -vE "#include \"(${allowed[$dir]})" || true)
done
# The narrow headers themselves stand on song/ and platform/ only.
while IFS= read -r line; do
    echo "check_layers: $line: a narrow header of the shell reaches further" >&2
    status=1
done < <(grep -HnE '^#include "' services/shell_services.h services/player_state.h services/settings_record.h |
    grep -vE '#include "(song/|platform/win32\.h|services/)' || true)
[ "$status" = 0 ] && echo "check_layers: no include reaches up"
exit "$status"
