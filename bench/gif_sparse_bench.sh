#!/bin/sh
# The thorough GIF mode on animations whose changes are small beside their
# screen (bench/make_sparse_gifs.py writes them into a temporary folder),
# against gifsicle -O3, in the same run: per file the bytes (source, ours,
# -O3) and the wall times (best of REPS, default 3, the two tools taking
# turns) with their ratio. Target: ours at most twice -O3's time.
#
# Usage: bench/gif_sparse_bench.sh BUILD_DIR      (REPS=n to change the count)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: gif_sparse_bench.sh BUILD_DIR}
REPS=${REPS:-3}
CLI="$BUILD/trimvane-cli"
[ -x "$CLI" ] || { echo "gif_sparse_bench: $CLI not built" >&2; exit 2; }
command -v gifsicle >/dev/null || { echo "gif_sparse_bench: gifsicle not found" >&2; exit 2; }
command -v python3 >/dev/null || { echo "gif_sparse_bench: python3 not found" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/gif_sparse_bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
mkdir "$WORK/src" "$WORK/ours" "$WORK/O3"
python3 "$ROOT/bench/make_sparse_gifs.py" "$WORK/src"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
size() { if [ -f "$1" ]; then wc -c < "$1" | tr -d ' '; else echo 0; fi; }

printf '%-20s %10s %10s %10s %9s %9s %9s\n' file source ours O3 ours_s O3_s ours/O3
for f in "$WORK"/src/*.gif; do
  name=$(basename "$f")
  t_ours=""; t_O3=""
  i=0
  while [ "$i" -lt "$REPS" ]; do
    i=$((i + 1))
    rm -f "$WORK/ours/$name" "$WORK/O3/$name"
    s=$(now)
    "$CLI" --thorough -j 1 -o "$WORK/ours" "$f" >/dev/null 2>&1 || echo "gif_sparse_bench: trimvane-cli failed on $name" >&2
    t_ours="$t_ours $(elapsed "$s" "$(now)")"
    s=$(now)
    gifsicle -O3 "$f" -o "$WORK/O3/$name" 2>/dev/null || echo "gif_sparse_bench: gifsicle failed on $name" >&2
    t_O3="$t_O3 $(elapsed "$s" "$(now)")"
  done
  # shellcheck disable=SC2086
  b_ours=$(best $t_ours)
  # shellcheck disable=SC2086
  b_O3=$(best $t_O3)
  printf '%-20s %10s %10s %10s %9s %9s %9s\n' "$name" "$(size "$f")" "$(size "$WORK/ours/$name")" \
    "$(size "$WORK/O3/$name")" "$b_ours" "$b_O3" "$(awk -v a="$b_ours" -v b="$b_O3" 'BEGIN { printf "%.2f", a / b }')"
done
