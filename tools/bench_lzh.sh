#!/usr/bin/env bash
# Decoding throughput of rondelay-lzh beside bsdtar (libarchive) and lhasa, in the same run:
# a 64 MiB mixed input archived by jlha as -lh5-, -lh6- and -lh7-, each decoded to /dev/null
# RUNS times (default 5); prints the median MiB/s of each tool and the ratios.
# Usage: tools/bench_lzh.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
for tool in java bsdtar lhasa cmake; do
    command -v "$tool" >/dev/null || { echo "bench_lzh: $tool missing (tools/install_deps.sh)" >&2; exit 2; }
done

# The tool as it ships for a user: an optimised build of its own, apart from the test builds.
build=$root/build/release
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target rondelay-lzh >/dev/null
ours=$build/lzh/rondelay-lzh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 64 chunks of 1 MiB in turn: numbered text lines, random bytes, a hex dump of random bytes and
# pieces of the system's programs, so literals, short and long matches all take their share.
input=$work/input.bin
set +o pipefail # the generators stop on a closed pipe once head has its fill
for i in $(seq 0 63); do
    case $((i % 4)) in
    0) seq $((i * 100000)) $((i * 100000 + 200000)) | sed 's/$/ alpha beta gamma/' | head -c 1048576 ;;
    1) head -c 1048576 /dev/urandom ;;
    2) head -c 400000 /dev/urandom | od -An -tx1 | head -c 1048576 ;;
    3) cat /usr/bin/* 2>/dev/null | tail -c +$((i * 1048576 + 1)) | head -c 1048576 ;;
    esac
done >"$input"
set -o pipefail
size=$(stat -c %s "$input")

jar=/usr/share/java/jlhafrontend.jar
(cd "$work" && java -jar "$jar" a2 lh5.lzh input.bin >/dev/null) &
(cd "$work" && java -jar "$jar" a2o6 lh6.lzh input.bin >/dev/null) &
(cd "$work" && java -jar "$jar" a2o7 lh7.lzh input.bin >/dev/null) &
wait

# Median wall time in seconds of RUNS runs of a command, its output thrown away.
median_seconds() {
    local times=()
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        times+=($((end - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.4f", t[int((NR + 1) / 2)] / 1e9 }'
}

mib=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1048576 }')
echo "bench_lzh: $mib MiB input, median of $runs runs, MiB/s of output"
printf '%-7s %10s %10s %10s %12s %12s\n' method rondelay bsdtar lhasa "vs bsdtar" "vs lhasa"
for method in lh5 lh6 lh7; do
    archive=$work/$method.lzh
    # The figures count only if the bytes are right.
    cmp -s <("$ours" p "$archive") "$input" || { echo "bench_lzh: -$method- output differs" >&2; exit 1; }
    t_ours=$(median_seconds "$ours" p "$archive")
    t_bsdtar=$(median_seconds bsdtar -xOf "$archive")
    t_lhasa=$(median_seconds lhasa p "$archive")
    awk -v m="-$method-" -v s="$size" -v a="$t_ours" -v b="$t_bsdtar" -v c="$t_lhasa" 'BEGIN {
        mb = s / 1048576
        printf "%-7s %10.1f %10.1f %10.1f %11.2fx %11.2fx\n", m, mb / a, mb / b, mb / c, b / a, c / a
    }'
done
