#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a while (default 60 s
# each), starting from its seed corpus; fails on the first crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
found=0
for target in build/fuzz/tests/fuzz/fuzz_* build/fuzz/lzh/fuzz_*; do
    [ -x "$target" ] || continue
    found=1
    name=$(basename "$target")
    name=${name#fuzz_}
    work=build/fuzz/corpus/$name
    mkdir -p "$work" build/fuzz/artifacts
    if [ -d "tests/fuzz/corpus/$name" ]; then
        cp -r "tests/fuzz/corpus/$name/." "$work/"
    fi
    # Archives large enough for every decoder's slow paths (the -lh1- tree rebuild).
    options=()
    case $name in lzh | facade) options=(-max_len=262144) ;; esac
    echo "run_fuzz: $name for $seconds s"
    "$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build/fuzz/artifacts/"$name"- "$work" 2>build/fuzz/"$name".log ||
        { tail -40 build/fuzz/"$name".log; exit 1; }
    grep -E '^(Done|stat::number_of_executed_units)' build/fuzz/"$name".log || true
done
[ "$found" = 1 ] || { echo "run_fuzz: no fuzz targets built" >&2; exit 1; }
