#!/bin/bash
# The GNU Parallel recipe of the README and the manual page: a picture tree
# listed by find, shared out to two trimvane-cli processes with --tree-root,
# gives the same results and, joined, the same --json-lines report file
# for file as one run over the tree; so does a job array's shard of the
# list (split -n r/K/N).
#
# usage: parallel_recipe_test.sh TRIMVANE_CLI SAMPLES_DIR
set -eu
cli=$(realpath "$1")
samples=$2
if ! parallel --version 2>/dev/null | grep -q 'GNU parallel'; then
    echo "SKIP: GNU parallel is not installed (scripts/bootstrap.sh installs it)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pics=$work/pics
mkdir -p "$pics/2024/summer trip" "$pics/2025" "$work/one" "$work/local" "$work/array"
# A small tree of the sample pictures, a name with a space among them.
cp "$samples"/*.jpg "$pics/"
cp "$samples"/*.bmp "$pics/2024/"
cp "$samples"/*.gif "$samples"/landscape.jpg "$pics/2024/summer trip/"
cp "$samples"/chart.png "$pics/2025/"
cp "$samples"/rings-greyscale.jpg "$pics/2025/ring one.jpg"
count=$(find "$pics" -type f | wc -l)

"$cli" --json-lines -j 1 -o "$work/one" --keep-tree "$pics" >"$work/one.jsonl"

# Local cores: with -X, parallel shares a short list evenly among the two
# job slots, so two processes each get about half of it.
find "$pics" -type f -print0 |
    parallel --will-cite -0 -X -j 2 \
        "$cli" --json-lines -j 1 -o "$work/local" --tree-root "$pics" >"$work/local.jsonl"

# A cluster's job array: task N of K takes the N-th round-robin shard.
find "$pics" -type f -print0 >"$work/list"
for task in 1 2; do
    split -t '\0' -n r/$task/2 "$work/list" >"$work/shard$task"
    "$cli" --json-lines -j 1 -o "$work/array" --tree-root "$pics" -0 --files-from "$work/shard$task"
done >"$work/array.jsonl"

python3 - "$work" "$count" <<'PY'
import json, sys
work, count = sys.argv[1], int(sys.argv[2])

def read(name, out):
    files, totals = {}, []
    for line in open("%s/%s.jsonl" % (work, name), encoding="utf-8"):
        obj = json.loads(line)
        if "total" in obj:
            totals.append(obj["total"])
            continue
        # The index is the file's place in its own process's list.
        del obj["index"]
        obj["output"] = obj["output"].replace("%s/%s/" % (work, out), "OUT/")
        files[obj["source"]] = obj
    summed = {k: sum(t[k] for t in totals) for k in totals[0]}
    return files, summed, len(totals)

one, one_total, n = read("one", "one")
if n != 1 or len(one) != count:
    sys.exit("FAIL: the single run reported %d files in %d totals" % (len(one), n))
for name, out in (("local", "local"), ("array", "array")):
    files, total, n = read(name, out)
    if n < 2:
        sys.exit("FAIL: %s: %d totals, not one per shard" % (name, n))
    if files != one:
        for k in sorted(set(files) | set(one)):
            if files.get(k) != one.get(k):
                print("  %s: %s != %s" % (k, files.get(k), one.get(k)))
        sys.exit("FAIL: %s: the joined reports differ from the single run's" % name)
    if total != one_total:
        sys.exit("FAIL: %s: summed totals %s != %s" % (name, total, one_total))
PY

for name in local array; do
    if ! diff -r "$work/one" "$work/$name" >/dev/null; then
        echo "FAIL: the results of the $name recipe differ from the single run's"
        exit 1
    fi
done
echo "ok: parallel recipe ($count files)"
