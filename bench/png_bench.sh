#!/bin/sh
# Wall time of the PNG path (trimvane-cli over every PNG file of the corpus)
# against OptiPNG run directly on copies of the same files, in the same run.
#
#   bench/png_bench.sh [BUILD_DIR] [CORPUS_DIR]      (REPEAT=n, default 3)
#
# Both sides run OptiPNG with its default settings once per file, one file
# at a time (trimvane-cli -j 1, as the window's run does); the figure
# is the best of REPEAT rounds, the rounds alternating between the two
# sides so that neither gets a warmer cache. OptiPNG given all files in one
# process is shown too, for reference.
#
# A second pair times one generated file of 990 zTXt chunks that inflate
# to 7.5 MiB each (bench/make_text_png.py, within libpng's default limits),
# trimvane-cli against OptiPNG on it, in the same rounds: the check of the
# result must pass over text as OptiPNG does (target: within 2x).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
corpus=${2:-${TRIMVANE_CORPUS:-$here/../../shared/corpus}}
repeat=${REPEAT:-3}
cli=$build/trimvane-cli

[ -x "$cli" ] || { echo "png_bench: $cli not built" >&2; exit 1; }
[ -d "$corpus/png" ] || { echo "png_bench: no corpus at $corpus" >&2; exit 1; }
optipng=$(command -v optipng) || { echo "png_bench: optipng not installed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "png_bench: python3 not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/src"
find "$corpus/png" -type f -name '*.png' -exec cp {} "$work/src/" \;
chmod -R u+w "$work/src"
files=$(find "$work/src" -name '*.png' | wc -l)
bytes=$(cat "$work/src"/*.png | wc -c)
mkdir "$work/text"
python3 "$here/make_text_png.py" "$work/text/many-ztxt.png"
text_bytes=$(wc -c < "$work/text/many-ztxt.png")

now() { date +%s.%N; }
elapsed() { echo "$1 $2" | awk '{ printf "%.3f", $2 - $1 }'; }
best() {
    if [ -z "$1" ]; then echo "$2"; else echo "$1 $2" | awk '{ print ($2 < $1) ? $2 : $1 }'; fi
}

ours="" peer="" peer_one="" text_ours="" text_peer="" text_status=""
i=0
while [ "$i" -lt "$repeat" ]; do
    i=$((i + 1))
    rm -rf "$work/out" "$work/peer"
    mkdir "$work/out"
    cp -r "$work/src" "$work/peer"

    t0=$(now)
    "$cli" -j 1 -o "$work/out" -- "$work"/src/*.png >/dev/null 2>&1 || true
    t1=$(now)
    ours=$(best "$ours" "$(elapsed "$t0" "$t1")")

    t0=$(now)
    for f in "$work"/peer/*.png; do
        "$optipng" "$f" >/dev/null 2>&1 || true
    done
    t1=$(now)
    peer=$(best "$peer" "$(elapsed "$t0" "$t1")")

    rm -rf "$work/peer"
    cp -r "$work/src" "$work/peer"
    t0=$(now)
    "$optipng" "$work"/peer/*.png >/dev/null 2>&1 || true
    t1=$(now)
    peer_one=$(best "$peer_one" "$(elapsed "$t0" "$t1")")

    rm -rf "$work/text/out" "$work/text/peer.png"
    mkdir "$work/text/out"
    cp "$work/text/many-ztxt.png" "$work/text/peer.png"
    t0=$(now)
    text_status=$("$cli" -j 1 -o "$work/text/out" -- "$work/text/many-ztxt.png" 2>/dev/null | head -n 1) || true
    t1=$(now)
    text_ours=$(best "$text_ours" "$(elapsed "$t0" "$t1")")
    t0=$(now)
    "$optipng" "$work/text/peer.png" >/dev/null 2>&1 || true
    t1=$(now)
    text_peer=$(best "$text_peer" "$(elapsed "$t0" "$t1")")
done

out_bytes=$(cat "$work"/out/*.png | wc -c)
peer_bytes=$(cat "$work"/peer/*.png | wc -c)

echo "PNG files: $files ($bytes bytes), best of $repeat rounds"
echo "trimvane-cli (PNG path):          ${ours} s -> $out_bytes bytes"
echo "optipng, one process per file:    ${peer} s -> $peer_bytes bytes"
echo "optipng, one process for all:     ${peer_one} s"
echo "$ours $peer $peer_one" | awk '{ printf "ratio vs optipng per file: %.3fx (target <= 1.05x)\nratio vs optipng all at once: %.3fx\n", $1 / $2, $1 / $3 }'
echo
echo "many-zTXt file: 990 zTXt chunks of 7.5 MiB inflated ($text_bytes bytes), best of $repeat rounds"
echo "trimvane-cli:                     ${text_ours} s ($text_status)"
echo "optipng:                          ${text_peer} s"
echo "$text_ours $text_peer" | awk '{ printf "ratio vs optipng: %.3fx (target <= 2x)\n", $1 / $2 }'
