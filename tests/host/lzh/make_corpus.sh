#!/usr/bin/env bash
# Makes the golden corpus for the LZH tests in OUT_DIR: source files (Shift-JIS names, names
# whose second byte is 0x5C, folders, an empty file, a file over 1 MiB), archives of them by
# the jlha command (levels 0-2, -lh5-/-lh6-/-lh7-/-lh0-) and by the jLHA library (the other
# methods and level 3), and expected.tsv: kind, CP932 name in hex, source path of each entry.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make_corpus.sh OUT_DIR}
jars=/usr/share/java
for jar in jlha.jar jlhafrontend.jar; do
    [ -f "$jars/$jar" ] || { echo "make_corpus: $jars/$jar missing (libjlha-java, jlha-utils)" >&2; exit 1; }
done
command -v javac >/dev/null || { echo "make_corpus: javac missing (default-jdk-headless)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/src" "$out/classes"
export LC_ALL=C.UTF-8
src=$out/src

# Source files. Random parts come fresh each run; the tests compare with these files.
seq 1 40000 | sed 's/$/ lorem ipsum dolor sit amet/' >"$src/text.txt"
head -c 65536 /dev/urandom >"$src/random.bin"
: >"$src/empty.txt"
{
    head -c 300000 "$src/text.txt"
    head -c 200000 /dev/urandom
    head -c 300000 /dev/zero
    seq 1 60000
    head -c 100000 /dev/urandom | od -An -tx1
} >"$src/big.mid"
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\4\0\377\57\0' >"$src/ソ表.mid"
mkdir -p "$src/フォルダ" "$src/dir/sub"
seq 1 3000 >"$src/フォルダ/能.txt"
seq 5 5 20000 >"$src/dir/sub/deep.txt"
printf 'short\n' >"$src/UPPER.TXT"
seq 1 500 | tr '0-9' 'あいうえおかきくけこ' >"$src/日本語.txt"

# expected.tsv: every entry any of the archives holds.
(cd "$src" && find . -mindepth 1 | sed 's|^\./||' | sort) | while IFS= read -r path; do
    kind=f
    [ -d "$src/$path" ] && kind=d
    hex=$(printf '%s' "${path//\//\\}" | iconv -f UTF-8 -t CP932 | od -An -tx1 | tr -d ' \n')
    printf '%s\t%s\t%s\n' "$kind" "$hex" "$path"
done >"$out/expected.tsv"

# The jlha command: the level digit must come before o, or the method is ignored.
jlha() {
    (cd "$src" && java -Dlha.encoding=Windows-31J -jar "$jars/jlhafrontend.jar" "$1" "$2" * >/dev/null)
}
pids=()
for level in 0 1 2; do
    jlha "a$level" "$out/j_lh5_$level.lzh" & pids+=($!)
    jlha "a${level}o6" "$out/j_lh6_$level.lzh" & pids+=($!)
    jlha "a${level}o7" "$out/j_lh7_$level.lzh" & pids+=($!)
    jlha "a${level}z" "$out/j_lh0_$level.lzh" & pids+=($!)
done

javac -d "$out/classes" -cp "$jars/jlha.jar" "$here/MakeArchives.java"
gen() {
    java -cp "$jars/jlha.jar:$out/classes" MakeArchives "$src" "$out" "$@"
}
for method in -lh1- -lh4- -lzs- -lz5- -lz4-; do
    gen "$method" 0 1 2 3 & pids+=($!)
done
for method in -lh0- -lh5- -lh6- -lh7-; do
    gen "$method" 3 & pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid"
done
ls "$out"/*.lzh | wc -l | sed 's/$/ archives made/'
