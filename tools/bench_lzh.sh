#!/usr/bin/env bash
# Decoding throughput of rondelay-lzh beside libdeflate, bsdtar (libarchive) and lhasa, in the
# same run: a 64 MiB mixed input archived by jlha as -lh5-, -lh6- and -lh7- (and by gzip -6 for
# libdeflate), each decoded to /dev/null in RUNS interleaved rounds (default 7); prints the
# median MiB/s of each tool and the median ratios of paired runs.
# Usage: tools/bench_lzh.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}
for tool in java bsdtar lhasa libdeflate-gunzip gzip cmake; do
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
gz=$work/input.gz
gzip -6 -c "$input" >"$gz"

# Wall time in nanoseconds of one run of a command, its output thrown away.
nanoseconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $((end - start))
}

# The median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for method in lh5 lh6 lh7; do
    # The figures count only if the bytes are right.
    cmp -s <("$ours" p "$work/$method.lzh") "$input" || { echo "bench_lzh: -$method- output differs" >&2; exit 1; }
done
cmp -s <(libdeflate-gunzip -c "$gz") "$input" || { echo "bench_lzh: libdeflate output differs" >&2; exit 1; }

# Rounds of one run of each tool on each method, so that a busy spell of the machine falls on
# all of them alike; every other tool's run sits beside one of ours, and the ratios are the
# medians of those pairs. Every other round runs the tools in reverse order, so that none
# always comes first.
tools="rondelay libdeflate bsdtar lhasa"
reversed="lhasa bsdtar libdeflate rondelay"
times=$work/times
for round in $(seq "$runs"); do
    order=$tools
    if [ $((round % 2)) = 0 ]; then order=$reversed; fi
    for method in lh5 lh6 lh7; do
        archive=$work/$method.lzh
        for tool in $order; do
            case $tool in
            rondelay) t=$(nanoseconds "$ours" p "$archive") ;;
            libdeflate) t=$(nanoseconds libdeflate-gunzip -c "$gz") ;;
            bsdtar) t=$(nanoseconds bsdtar -xOf "$archive") ;;
            lhasa) t=$(nanoseconds lhasa p "$archive") ;;
            esac
            echo "$method $round $tool $t"
        done
    done
done >"$times"

mib=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1048576 }')
echo "bench_lzh: $mib MiB input, $runs interleaved rounds, median MiB/s of output"
echo "  libdeflate-gunzip inflates a gzip -6 stream of the same input;"
echo "  each ratio is their time over ours, above 1 where rondelay-lzh is faster"
printf '%-7s %10s %10s %10s %10s %9s %9s %9s\n' method rondelay libdeflate bsdtar lhasa \
    "vs libdef" "vs bsdtar" "vs lhasa"
for method in lh5 lh6 lh7; do
    row="-$method-"
    for tool in $tools; do
        t=$(awk -v m="$method" -v k="$tool" '$1 == m && $3 == k { print $4 }' "$times" | median)
        row="$row $(awk -v s="$size" -v t="$t" 'BEGIN { printf "%.1f", s / 1048576 / (t / 1e9) }')"
    done
    for tool in libdeflate bsdtar lhasa; do
        r=$(awk -v m="$method" -v k="$tool" '$1 == m && $3 == "rondelay" { ours[$2] = $4 }
            $1 == m && $3 == k { theirs[$2] = $4 }
            END { for (i in ours) printf "%.4f\n", theirs[i] / ours[i] }' "$times" | median)
        row="$row $(printf '%.2fx' "$r")"
    done
    # shellcheck disable=SC2086 # the row splits into its columns
    printf '%-7s %10s %10s %10s %10s %9s %9s %9s\n' $row
done

# perf counts instructions where the machine lets it, else samples the CPU clock (virtual
# machines often give no counters); without perf at all, callgrind counts instructions.
if perf stat -e instructions true 2>&1 | grep -q "not supported"; then
    event=cpu-clock
else
    event=instructions
fi
if ! perf stat -e "$event" true >/dev/null 2>&1; then
    event=""
    command -v valgrind >/dev/null || { echo "bench_lzh: neither perf nor valgrind to profile with" >&2; exit 2; }
fi
# Lines of "share function", largest first.
profile() {
    if [ -n "$event" ]; then
        perf record -q -e "$event" -o "$work/perf.data" "$ours" p "$1" >/dev/null 2>&1
        perf report -q -i "$work/perf.data" --stdio --sort symbol 2>/dev/null |
            sed -E 's/^ *([0-9.]+)% +\[.\] ([^ ]+( [^ -][^ ]*)*).*$/\1 \2/'
    else
        valgrind -q --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$ours" p "$1" >/dev/null
        callgrind_annotate "$work/callgrind.out" |
            sed -nE 's/^ *[0-9,]+ \( *([0-9.]+)%\) +[^:]*:(.*) \[.*$/\1 \2/p' | sed -E 's/\([^()]*\)$//'
    fi
}
echo "bench_lzh: profile of rondelay-lzh (${event:-callgrind instructions}), share of the data CRC and the largest functions"
for method in lh5 lh6 lh7; do
    profile "$work/$method.lzh" >"$work/profile"
    crc=$(awk '/Crc16/ { s += $1 } END { printf "%.1f", s }' "$work/profile")
    top=$(head -4 "$work/profile" | awk '{ share = $1; $1 = ""; printf "%s%s %.1f%%", sep, substr($0, 2), share; sep = ", " }')
    printf '%-7s CRC %5s%%   %s\n' "-$method-" "$crc" "$top"
done
