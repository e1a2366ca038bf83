#!/usr/bin/env bash
# Every benchmark in one run: start to first note under Wine, the archive
# library under Wine (where its benchmark exists), the LZH decoder beside
# libdeflate, bsdtar and lhasa, and the sizes of the two Windows binaries.
# Each part runs even when an earlier one failed; the exit code tells.
# Usage: tools/bench.sh
set -uo pipefail
cd "$(dirname "$0")/.."
failed=0
for bench in bench_start bench_archive bench_lzh; do
    [ -f "tools/$bench.sh" ] || continue
    echo "== $bench"
    bash "tools/$bench.sh" || { echo "bench: $bench failed" >&2; failed=1; }
done
echo "== sizes"
for binary in RONDELAY.EXE UNLHA32.DLL; do
    stat -c "$binary: %s bytes" "build/win32/bin/$binary" || failed=1
done
exit $failed
