#!/usr/bin/env bash
# Start to first note under Wine: RONDELAY.EXE (a song on its command line, reset off)
# beside the floor program and the bare MCI program, in alternating rounds; prints the
# paired median ratios. Builds the Windows binaries first.
# Usage: tools/bench_start.sh [--rounds N] [--tray]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null
exec python3 -B tools/bench_start.py "$@"
