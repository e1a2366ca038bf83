#!/usr/bin/env bash
# The test command: installs what is needed, builds every preset from scratch
# and runs every test (host, static checks, the release package's
# reproducibility, fuzzing, Wine end to end).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh

rm -rf build
for preset in host win32 fuzz; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done

# The release package: two builds in fresh clones of this commit, compared
# byte for byte (about 15 s).
bash tools/check_reproducible.sh

bash tools/check_format.sh
bash tools/check_static.sh
ctest --preset host -j "$(nproc)"
bash tools/run_fuzz.sh "${RONDELAY_FUZZ_SECONDS:-60}"
# The Wine scenarios run in six sessions side by side (the preset's jobs).
ctest --preset wine
echo "test_all: everything passed"
