#!/bin/sh
# The thorough mode for PNG files (OptiPNG, then Zopfli) against zopflipng
# with its default settings, over every PNG file of the corpus, in the
# same run; the standard mode (OptiPNG alone) beside them.
#
#   bench/png_thorough_bench.sh [BUILD_DIR] [CORPUS_DIR]
#
# Figures: bytes written and CPU time (user + system, children included:
# OptiPNG runs as a child of trimvane-cli), one file at a time. Bytes are
# compared over the files every tool wrote (zopflipng refuses the corrupt
# files). zopflipng keeps only IHDR, PLTE, tRNS, IDAT and IEND by default;
# trimvane keeps the colour chunks and text, so the bytes of those five
# chunk types are shown as well, and zopflipng is run a second time told
# to keep the source's other chunks (bytes only).
# Every thorough result is decoded by ImageMagick and compared with its
# source. CPU times are noisy when other work shares the machine.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-release}
corpus=${2:-${TRIMVANE_CORPUS:-$here/../../shared/corpus}}
cli=$build/trimvane-cli

[ -x "$cli" ] || { echo "png_thorough_bench: $cli not built" >&2; exit 1; }
[ -d "$corpus/png" ] || { echo "png_thorough_bench: no corpus at $corpus" >&2; exit 1; }
for tool in zopflipng convert python3; do
    command -v "$tool" >/dev/null || { echo "png_thorough_bench: $tool not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/src" "$work/standard" "$work/thorough" "$work/zopflipng" "$work/zopflipng-keep"
find "$corpus/png" -type f -name '*.png' -exec cp {} "$work/src/" \;
chmod -R u+w "$work/src"

cpu() { # label, then the command; prints "user+sys" seconds
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/time" | awk '{ printf "%.2f", $1 + $2 }'
}

standard=$(cpu "$cli" -j 1 -o "$work/standard" -- "$work"/src/*.png)
thorough=$(cpu "$cli" --thorough -j 1 -o "$work/thorough" -- "$work"/src/*.png)
cat > "$work/zopflipng.sh" <<'SCRIPT'
for f in "$1"/src/*.png; do zopflipng -y "$f" "$1/zopflipng/$(basename "$f")" >/dev/null 2>&1 || true; done
SCRIPT
peer=$(cpu sh "$work/zopflipng.sh" "$work")

# zopflipng again, told to keep every chunk of the source that is not about
# the image data (the chunks trimvane keeps): the same content, for bytes.
python3 - "$work" <<'PY'
import os, struct, subprocess, sys
work = sys.argv[1]
SKIP = {b"IHDR", b"PLTE", b"tRNS", b"IDAT", b"IEND", b"acTL", b"fcTL", b"fdAT"}
for name in sorted(os.listdir(os.path.join(work, "src"))):
    data = open(os.path.join(work, "src", name), "rb").read()
    at, kinds = 8, []
    while at + 8 <= len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        if kind not in SKIP and kind.isalpha() and kind.decode() not in kinds: kinds.append(kind.decode())
        at += 12 + n
        if kind == b"IEND": break
    args = ["zopflipng", "-y"] + (["--keepchunks=" + ",".join(kinds)] if kinds else [])
    subprocess.run(args + [os.path.join(work, "src", name), os.path.join(work, "zopflipng-keep", name)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
PY

# Lossless: every thorough result shows its source's pixels.
bad=0
for f in "$work"/thorough/*.png; do
    s="$work/src/$(basename "$f")"
    a=$(convert "$s" -depth 16 rgba:- 2>/dev/null | md5sum) || continue
    b=$(convert "$f" -depth 16 rgba:- 2>/dev/null | md5sum)
    [ "$a" = "$b" ] || { bad=$((bad + 1)); echo "differs: $(basename "$f")"; }
done

python3 - "$work" "$standard" "$thorough" "$peer" "$bad" <<'PY'
import os, struct, sys
work, standard, thorough, peer, bad = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
CORE = {b"IHDR", b"PLTE", b"tRNS", b"IDAT", b"IEND"}
def core(path):
    data = open(path, "rb").read(); at, total = 8, 8
    while at + 8 <= len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]; kind = data[at + 4:at + 8]
        if kind in CORE: total += 12 + n
        at += 12 + n
        if kind == b"IEND": break
    return total
names = [n for n in sorted(os.listdir(os.path.join(work, "src")))
         if all(os.path.exists(os.path.join(work, d, n)) for d in ("standard", "thorough", "zopflipng", "zopflipng-keep"))]
size = lambda d: sum(os.path.getsize(os.path.join(work, d, n)) for n in names)
cores = lambda d: sum(core(os.path.join(work, d, n)) for n in names)
src, std, tho, zop, keep = size("src"), size("standard"), size("thorough"), size("zopflipng"), size("zopflipng-keep")
print(f"PNG files every tool wrote: {len(names)} ({src} bytes)")
print(f"standard (OptiPNG):        {std:>9} bytes  {standard:7.2f} s CPU")
print(f"thorough (OptiPNG+Zopfli): {tho:>9} bytes  {thorough:7.2f} s CPU")
print(f"zopflipng (defaults):      {zop:>9} bytes  {peer:7.2f} s CPU")
print(f"thorough vs zopflipng: bytes {tho / zop:.4f}x, CPU {thorough / peer:.3f}x (targets <= 1)")
print(f"zopflipng keeping the source's other chunks: {keep} bytes; thorough vs it: {tho / keep:.4f}x")
print(f"IHDR/PLTE/tRNS/IDAT/IEND bytes only: thorough {cores('thorough')}, zopflipng {cores('zopflipng')}, "
      f"{cores('thorough') / cores('zopflipng'):.4f}x")
print(f"thorough results whose pixels differ from the source (ImageMagick): {bad}")
PY
