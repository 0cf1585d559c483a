#!/bin/sh
# Time to scan a generated tree of 50 000 files, against GNU find doing the
# same walk (every regular file, and a case-insensitive "*.jpg"), measured
# in the same run. Usage: bench/scan_tree.sh [BUILD_DIR]
set -eu
BUILD=${1:-build}
cmake --build "$BUILD" --target scan_bench scan_list_bench >/dev/null
TREE=$(mktemp -d)
trap 'rm -rf "$TREE"' EXIT

# 10 x 10 x 5 = 500 folders on three levels, 100 files each (every fifth a .JPG).
python3 - "$TREE" <<'PY'
import os, sys
root = sys.argv[1]
n = 0
for a in range(10):
    for b in range(10):
        for c in range(5):
            d = os.path.join(root, f"a{a}", f"b{b}", f"c{c}")
            os.makedirs(d, exist_ok=True)
            for i in range(100):
                ext = ".JPG" if i % 5 == 0 else ".txt"
                open(os.path.join(d, f"f{i}{ext}"), "w").close()
                n += 1
print(f"tree: {n} files in 500 folders (plus 110 folders above them)")
PY

best_of_3() {
    best=""
    for _ in 1 2 3; do
        s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
        ms=$(( (e - s) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

for pattern in '*.*' '*.jpg'; do
    ours=$("$BUILD/scan_bench" "$TREE" "$pattern" 3)
    ours_ms=$(echo "$ours" | sed 's/.*best_ms //')
    if [ "$pattern" = '*.*' ]; then
        find_ms=$(best_of_3 find "$TREE" -type f)
    else
        find_ms=$(best_of_3 find "$TREE" -type f -iname '*.jpg')
    fi
    echo "pattern $pattern: scan $ours; find ${find_ms} ms; ratio scan/find $(python3 -c "print(round($ours_ms/max($find_ms,1),2))")"
done

# The same tree into a shown list widget, yielding as the window does.
echo "into the list: $("$BUILD/scan_list_bench" "$TREE" '*.*')"

# A chain of 1000 nested folders: each level is one more round of the
# collector, so this shows any cost that grows with depth squared.
DEEP="$TREE/deep"
python3 - "$DEEP" <<'PY'
import os, sys
os.makedirs(sys.argv[1]); os.chdir(sys.argv[1])
for i in range(1000):
    os.mkdir("d"); os.chdir("d")
open("bottom.txt", "w").close()
PY
deep_ours=$("$BUILD/scan_bench" "$DEEP" '*.*' 1)
deep_find=$(best_of_3 find "$DEEP" -type f)
echo "1000 nested folders: scan $deep_ours; find ${deep_find} ms"
