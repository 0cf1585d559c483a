#!/bin/sh
# The whole-system benchmark (make bench). Builds trimvane-cli in release
# mode (build-release/) and measures, in one run, each type's path over
# the public corpus against the peer tool a user would pick instead:
#
#   JPEG  corpus/jpeg            jpegoptim -m75 (one process for all files),
#                                djpeg | cjpeg -quality 75 -optimize (per file)
#   JPEGthorough corpus/jpeg     trimvane-cli --thorough against the standard
#                                mode and jpegoptim -m75 --all-progressive
#   BMP   corpus/bmp/photos      convert-im6.q16 -colors 256 -type Palette -compress None BMP3:
#                                (per file; 8-bit uncompressed like ours)
#   GIF   corpus/gif/animations  gifsicle -O1, -O2, -O3 (per file)
#         and large-static
#   GIFall corpus/gif (every GIF)  trimvane-cli --thorough against gifsicle -O2, -O3
#   GIFanim corpus/gif/animations  the same
#   GIFsp-* bench/make_sparse_gifs.py  --thorough against gifsicle -O3, one row
#                                each (small changes on large screens)
#   PNG   corpus/png/large       optipng (one process for all files)
#   PNGtext one generated PNG of 990 zTXt chunks (bench/make_text_png.py),
#                                optipng
#
# and the whole mixed batch of a generated large set (BATCH files, default
# 200, made from the corpus files above) with -j 1 and -j <all cores>,
# checking that both give the same bytes. Ours runs as one trimvane-cli
# process per type with -j 1, so it is compared with single-threaded peers.
# Every per-type time is the median of REPS runs (default 3) after a
# warm-up run, tools interleaved so that load from other work hits them
# alike; the batch runs BATCH_REPS times (default 1) each.
#
# The table goes to stdout and to bench/results/<UTC date>.txt with the
# machine (uname, CPU model, cores), the date and the load average.
# BENCH_TYPES=GIFall,GIFanim,GIFsparse (comma-separated row types;
# GIFsparse stands for every GIFsp-* row) runs only those
# rows, without the batch: the thorough GIF mode (--thorough) against
# gifsicle -O2 and -O3 over every GIF of corpus/gif and over its
# animations.
# Per-type detail: bench/jpeg_bench.sh, bench/jpeg_thorough_bench.sh (thorough
# JPEG against jpegoptim), bench/bmp_path_bench.sh, bench/gifopt_bench.sh,
# bench/png_bench.sh (same peer command lines), bench/png_thorough_bench.sh
# (thorough PNG against zopflipng).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-release}
CORPUS=${TRIMVANE_CORPUS:-$ROOT/../shared/corpus}
[ -d "$CORPUS" ] || { echo "run_all: corpus $CORPUS not found" >&2; exit 1; }
for tool in jpegoptim djpeg cjpeg gifsicle optipng zopflipng python3; do
    command -v "$tool" >/dev/null || { echo "run_all: $tool not found (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
CONVERT=/usr/bin/convert-im6.q16
[ -x "$CONVERT" ] || { echo "run_all: $CONVERT not found (imagemagick)" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIMVANE_BUILD_GUI=OFF \
    -DTRIMVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target trimvane-cli >/dev/null

mkdir -p "$ROOT/bench/results"
# A run of some row types only is kept under a name of its own.
OUT="$ROOT/bench/results/$(date -u +%Y-%m-%d)${BENCH_TYPES:+-$(echo "$BENCH_TYPES" | tr ',' '-')}.txt"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
python3 "$ROOT/bench/run_all.py" --cli "$BUILD/trimvane-cli" --corpus "$CORPUS" --convert "$CONVERT" \
    --work "$WORK" --reps "${REPS:-3}" --batch "${BATCH:-200}" --batch-reps "${BATCH_REPS:-1}" \
    --types "${BENCH_TYPES:-}" | tee "$OUT"
echo "written to $OUT" >&2
