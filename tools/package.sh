#!/usr/bin/env bash
# Builds the release package from a clean build folder:
# dist/rondelay-<version>-win32.zip with RONDELAY.EXE, UNLHA32.DLL, the user's
# guide, the licence and their SHA-256 sums. Two runs on the same commit give
# the same bytes (tools/check_reproducible.sh proves it).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh

build=build/package
rm -rf "$build"
cmake --preset win32 -B "$build" >/dev/null
cmake --build "$build" --target RONDELAY UNLHA32

# A binary that names the folder it was built in differs from a build elsewhere.
for binary in "$build"/bin/RONDELAY.EXE "$build"/bin/UNLHA32.DLL; do
    if strings -a "$binary" | grep -F "$PWD"; then
        echo "package: $binary names the build folder" >&2
        exit 1
    fi
done

if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
    echo "package: note: the working tree has changes that no commit holds"
fi
python3 tools/make_package.py "$build/bin" dist
