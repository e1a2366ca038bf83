#!/usr/bin/env bash
# The README's pictures, taken from the real program under Wine in a session of
# their own: docs/tray-tip.png, tray-menu.png, options.png and about.png (or
# into the folder given). Needs the win32 build (built here if it is not).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")

cmake --preset win32 >/dev/null
cmake --build --preset win32
work=build/screenshots
rm -rf "$work"
RONDELAY_SCREENSHOTS_DIR=$out python3 -B tests/wine/run_scenario.py --work "$work" \
    --win32 build/win32 tests/wine/scenarios_screenshots.py pictures
rm -rf "$work"
