#!/bin/sh
# Adds LHA archives of the YM corpus's files, at header levels 0, 1 and 2, to the corpus:
#   archive_corpus.sh ym-corpus-folder
# Does nothing where lha is not installed (CI installs it).
set -eu
folder="$1"
command -v lha >/dev/null 2>&1 || { echo "lha is not installed: no archives in the corpus"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for file in "$folder"/*-ym3 "$folder"/*-ym5-drums "$folder"/*-ym6-frames; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    cp "$file" "$work/tune.ym"
    for level in 0 1 2; do
        rm -f "$work/tune.lha"
        (cd "$work" && lha "a$level" tune.lha tune.ym >/dev/null)
        cp "$work/tune.lha" "$folder/$name-lha$level"
        size=$(wc -c <"$work/tune.lha")
        head -c $((size * 2 / 3)) "$work/tune.lha" >"$folder/$name-lha$level-cut"
    done
done
