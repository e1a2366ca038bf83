#!/usr/bin/env bash
# Archive steps as the player takes them, through UNLHA32.DLL's exports under Wine, beside
# bsdtar on the same archive: 1000 small MIDI entries made by jlha (-lh5-, level 2). Prints
# the median of ROUNDS interleaved rounds (default 21) of the listing, the extraction of
# entry 1 and of entry 1000; bsdtar's figures are whole runs of the tool, printed with the
# run of a tool that does nothing (the cost of starting a process) beside them.
# Usage: tools/bench_archive.sh [ROUNDS]   (after cmake --build --preset win32)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-21}
for tool in wine jlha bsdtar python3; do
    command -v "$tool" >/dev/null || { echo "bench_archive: $tool missing (tools/install_deps.sh)" >&2; exit 2; }
done
win32=$root/build/win32
for file in "$win32/bin/UNLHA32.DLL" "$win32/lzh/bench_archive.exe"; do
    [ -f "$file" ] || { echo "bench_archive: $file missing: cmake --build --preset win32" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1000 songs of 1 to 3 KB, each a little different, so -lh5- shrinks them all.
mkdir -p "$work/songs"
python3 - "$work/songs" <<'PY'
import struct, sys
for n in range(1, 1001):
    events = b"\x00\xff\x03" + bytes([len(f"song {n}")]) + f"song {n}".encode()
    for i in range(40 + n % 80):
        note = 36 + (n * 7 + i * 5) % 48
        events += bytes([0x00, 0x90, note, 80 + i % 40, 0x30, 0x80, note, 0])
    events += b"\x00\xff\x2f\x00"
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(events)) + events
    open(f"{sys.argv[1]}/E{n:04d}.MID", "wb").write(data)
PY
(cd "$work/songs" && jlha a2 ../songs.lzh E*.MID >/dev/null)
count=$(bsdtar -tf "$work/songs.lzh" 2>/dev/null | wc -l)
[ "$count" = 1000 ] || { echo "bench_archive: bsdtar lists $count entries, not 1000" >&2; exit 2; }
# jlha stores what does not shrink as -lh0-: every entry must be -lh5- (level-2 headers).
python3 - "$work/songs.lzh" <<'PY'
import struct, sys
data, offset, methods = open(sys.argv[1], "rb").read(), 0, []
while offset + 26 <= len(data) and data[offset] != 0:
    size, method, packed = struct.unpack_from("<H5sI", data, offset)
    methods.append(method)
    offset += size + packed
if methods != [b"-lh5-"] * 1000:
    sys.exit(f"bench_archive: not 1000 -lh5- entries: {sorted(set(methods))}, {len(methods)}")
PY

# A prefix of the benchmark's own, kept between runs.
export WINEPREFIX=$win32/bench_prefix WINEARCH=win32 WINEDEBUG=-all
if [ ! -d "$WINEPREFIX" ]; then
    wineboot -i >/dev/null 2>&1
fi
cp "$win32/bin/UNLHA32.DLL" "$win32/lzh/bench_archive.exe" "$work/"
archive=$(winepath -w "$work/songs.lzh" 2>/dev/null)
echo "UNLHA32.DLL under Wine, $(stat -c %s "$work/songs.lzh") bytes, median and best of $rounds rounds (ms):"
wine "$work/bench_archive.exe" "$archive" E0001.MID E1000.MID "$rounds" | tr -d '\r' |
    awk '$1 == "entries" { print "  entries " $2; next }
         { printf "  %-16s %8s   best %8s\n", ($1 == "list" ? "listing" : $1 == "first" ? "entry 1" : "entry 1000"), $2, $3 }'

# bsdtar, whole runs of the tool; the same rounds, interleaved.
python3 - "$work/songs.lzh" "$rounds" <<'PY'
import statistics, subprocess, sys, time
archive, rounds = sys.argv[1], int(sys.argv[2])
runs = {"process start": ["bsdtar", "--version"], "listing": ["bsdtar", "-tf", archive],
        "entry 1": ["bsdtar", "-xOf", archive, "E0001.MID"],
        "entry 1000": ["bsdtar", "-xOf", archive, "E1000.MID"]}
times = {k: [] for k in runs}
for _ in range(rounds):
    for k, command in runs.items():
        t = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        times[k].append((time.perf_counter() - t) * 1000)
print(f"bsdtar, whole runs, median and best of {rounds} rounds (ms):")
for k, v in times.items():
    print(f"  {k:16s} {statistics.median(v):8.3f}   best {min(v):8.3f}")
PY
