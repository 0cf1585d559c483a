#!/bin/sh
# The mixed batch against an earlier commit, in one run (make bench-against
# BASE=<commit>, default the commit before HEAD): both trimvane-cli builds
# in release mode, the baseline from a git worktree in build-baseline/.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BASE=${BASE:-HEAD~1}
CORPUS=${TRIMVANE_CORPUS:-$ROOT/../shared/corpus}
[ -d "$CORPUS" ] || { echo "batch_against: corpus $CORPUS not found" >&2; exit 1; }
TREE="$ROOT/build-baseline/tree"
rm -rf "$TREE"
git -C "$ROOT" worktree prune
git -C "$ROOT" worktree add -f --detach "$TREE" "$BASE" >/dev/null
trap 'git -C "$ROOT" worktree remove --force "$TREE" >/dev/null 2>&1 || true' EXIT INT TERM
for dir in "$ROOT:$ROOT/build-release" "$TREE:$ROOT/build-baseline/release"; do
    src=${dir%%:*}; out=${dir#*:}
    cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIMVANE_BUILD_GUI=OFF \
        -DTRIMVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$out" --target trimvane-cli >/dev/null
done
echo "current $(git -C "$ROOT" rev-parse --short HEAD) against baseline $(git -C "$ROOT" rev-parse --short "$BASE")"
python3 "$ROOT/bench/batch_against.py" --cli "$ROOT/build-release/trimvane-cli" \
    --baseline "$ROOT/build-baseline/release/trimvane-cli" --corpus "$CORPUS" \
    --batch "${BATCH:-200}" --reps "${REPS:-5}"
