#!/usr/bin/env bash
# The program's layers. A folder includes its own headers and those of the
# folders below it in the table, nothing else: app/ on top, then sources/,
# playback/, settings/, the shell's services/, song/, and platform/ and
# resources/ at the ground; lzh/ is the portable reader beside them, lzh/dll/
# its Windows face. An include that climbs is named with its file and line.
# With a host build at hand, the calls between the files of one folder of the
# player must not go round in a circle either (read from the objects).
#
#   tools/check_layers.sh [HOST_BUILD_FOLDER]     (default build/host)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}

declare -A below=(
    [app]="sources playback settings services song resources platform"
    [sources]="playback settings services song platform"
    [playback]="settings services song platform"
    [settings]="services song resources platform"
    [services]="song resources platform"
    [song]="platform"
    [resources]=""
    [platform]="platform/host"
    [platform/host]=""
    [lzh/dll]="lzh platform"
    [lzh]=""
)
status=0

# The members of the first loop that tsort reports.
FirstLoop() {
    echo "$1" | awk '/input contains a loop/ {n++; next} n == 1 {sub(/^tsort: /, ""); printf "%s ", $0}' | sed 's/ $//'
}

# The table is a ladder: a loop in it would let two folders need each other.
if ! loop=$(for dir in "${!below[@]}"; do
    for lower in ${below[$dir]}; do echo "$dir $lower"; done
done | tsort 2>&1 >/dev/null); then
    echo "check_layers: the table of folders has a loop: $(FirstLoop "$loop")" >&2
    status=1
fi

# Every include of the program's code (the simulated Windows is test code).
while IFS=: read -r file line text; do
    dir=$(dirname "$file")
    if [ -z "${below[$dir]+set}" ]; then
        echo "check_layers: $file is in $dir/, which the table of folders does not place" >&2
        status=1
        continue
    fi
    header=$(echo "$text" | sed -E 's/^\s*#\s*include "([^"]*)".*/\1/')
    to=$(dirname "$header")
    [ "$to" = "$dir" ] && continue
    case " ${below[$dir]} " in *" $to "*) continue ;; esac
    may=$(for lower in ${below[$dir]}; do printf ' %s/' "$lower"; done)
    echo "check_layers: $file:$line: #include \"$header\" climbs: $dir/ may include${may:- nothing else}" >&2
    status=1
done < <(git ls-files -- app services sources playback settings song resources platform lzh |
    grep -v '^platform/sim/' | grep -E '\.(cpp|h)$' | xargs grep -HnE '^\s*#\s*include "')

# Calls: file A needs file B of its folder when A's object uses a symbol that
# B's object defines. Each folder's files must form a ladder too.
if [ ! -d "$build" ]; then
    echo "check_layers: no host build in $build: the calls between files are not checked" >&2
else
    for dir in app services sources playback settings song lzh; do
        defined=$(mktemp) used=$(mktemp)
        for source in $(git ls-files "$dir/*.cpp"); do
            # Sources of the Windows build alone (WinMain) are not in it.
            grep -q "\"file\": \".*/$source\"" "$build/compile_commands.json" || continue
            name=$(basename "$source")
            object=$(ls -t "$build/$dir"/CMakeFiles/*.dir/"$name.o" 2>/dev/null | head -1 || true)
            if [ -z "$object" ] || [ "$object" -ot "$source" ]; then
                echo "check_layers: $source is not built in $build: build it for its calls to be checked" >&2
                continue
            fi
            nm -g --defined-only "$object" | awk -v f="$source" '$2 ~ /^[TDBRG]$/ {print $3, f}' >>"$defined"
            nm -u "$object" | awk -v f="$source" '{print $2, f}' >>"$used"
        done
        edges=$(join <(sort -u "$defined") <(sort -u "$used") | awk '$2 != $3 {print $3, $2}' | sort -u)
        rm -f "$defined" "$used"
        [ -n "$edges" ] || continue
        if ! loop=$(echo "$edges" | tsort 2>&1 >/dev/null); then
            echo "check_layers: the files of $dir/ call each other in a circle: $(FirstLoop "$loop")" >&2
            status=1
        fi
    done
fi
[ "$status" = 0 ] && echo "check_layers: no include climbs, no folder needs one above it, no circle of calls"
exit "$status"
