#!/usr/bin/env bash
# The README's play command: installs what is needed, builds the Windows
# binaries and plays a MIDI file (or the project's demo song) in RONDELAY.EXE
# under Wine, then tells what reached the MIDI port.
#
#   bash tools/play.sh [FILE.MID]
set -euo pipefail

# A relative path names a file of the caller's folder, not of the repository.
args=()
for arg in "$@"; do
    if [ -e "$arg" ]; then arg="$(realpath "$arg")"; fi
    args+=("$arg")
done
cd "$(dirname "$0")/.."

bash tools/install_deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32
exec python3 -B tools/play.py "${args[@]}"
