#!/usr/bin/env bash
# Line coverage per source file of what each fuzz target's corpus reaches: builds the targets
# with clang's source-based coverage in build/fuzzcov, runs every input of
# build/fuzz/corpus/<name> (where tools/run_fuzz.sh leaves it, or CORPUS_ROOT/<name>) once,
# and prints llvm-cov's report for the program's own files.
# Usage: tools/fuzz_coverage.sh [CORPUS_ROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
corpora=${1:-build/fuzz/corpus}
build=build/fuzzcov
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER=clang -DRONDELAY_FUZZ=ON -DRONDELAY_FUZZ_COVERAGE=ON >/dev/null
cmake --build "$build" >/dev/null
for target in "$build"/tests/fuzz/fuzz_*; do
    name=$(basename "$target")
    name=${name#fuzz_}
    [ -d "$corpora/$name" ] || { echo "fuzz_coverage: no corpus $corpora/$name" >&2; continue; }
    rm -f "$build/$name".profraw
    LLVM_PROFILE_FILE="$build/$name.profraw" "$target" -runs=0 -max_len=262144 \
        "$corpora/$name" >/dev/null 2>&1
    llvm-profdata merge -sparse "$build/$name.profraw" -o "$build/$name.profdata"
    echo "== fuzz_$name: $(find "$corpora/$name" -type f | wc -l) inputs"
    llvm-cov report "$target" -instr-profile="$build/$name.profdata" \
        -ignore-filename-regex='tests/fuzz/' |
        awk '/\.cpp / || /^TOTAL/ { printf "  %-28s lines %8s  (%s of %s missed)\n", $1, $(NF-3), $(NF-4), $(NF-5) }'
done
