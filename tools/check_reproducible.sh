#!/usr/bin/env bash
# Builds the release package twice, each in a fresh clone of the current
# commit in a folder of its own, and fails unless the two zips are the same
# bytes; a difference names the files that differ. Leaves the package in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for side in first second-clone; do
    git clone --quiet --no-checkout . "$work/$side"
    git -C "$work/$side" checkout --quiet "$commit"
    bash "$work/$side/tools/package.sh" >"$work/$side.log" 2>&1 ||
        { cat "$work/$side.log" >&2; echo "check_reproducible: the $side build failed" >&2; exit 1; }
done

name=$(basename "$work"/first/dist/*.zip)
first=$work/first/dist/$name
second=$work/second-clone/dist/$name
if ! cmp -s "$first" "$second"; then
    mkdir "$work/a" "$work/b"
    (cd "$work/a" && unzip -q "$first") && (cd "$work/b" && unzip -q "$second")
    differ=$( (cd "$work/a" && ls; cd "$work/b" && ls) | sort -u | while read -r file; do
        cmp -s "$work/a/$file" "$work/b/$file" || echo "$file"
    done | paste -sd ' ')
    echo "check_reproducible: two builds of $commit differ: ${differ:-only in the records of the zip itself}" >&2
    exit 1
fi
mkdir -p dist
cp "$first" dist/
echo "check_reproducible: two builds of ${commit:0:12} give the same $name ($(stat -c %s "$first") bytes, sha256 $(sha256sum "$first" | cut -c1-16)...)"
