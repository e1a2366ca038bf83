#!/usr/bin/env bash
# Static check of the program code (everything that goes into the Windows
# binaries) with cppcheck, on the host declarations of the platform seam.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=()
for d in app services song sources playback settings lzh; do
    [ -d "$d" ] && dirs+=("$d")
done
cppcheck --quiet --error-exitcode=1 --std=c++17 --language=c++ -I . \
    --enable=warning,performance,portability --inline-suppr \
    --suppress=missingIncludeSystem "${dirs[@]}"
echo "check_static: cppcheck clean on ${dirs[*]}"
# The layers of the program: no include reaches up.
bash tools/check_layers.sh
