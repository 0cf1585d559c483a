#!/bin/sh
# Checks the commit messages made since BASE: a subject of at most 72
# characters and, after a blank line, a body that says why. Merge commits,
# and commits of a merged branch made before BASE, are passed over. BASE
# defaults to the commit that added this script, so every commit made
# since the rule was set is checked.
#
#   scripts/check_commits.sh [BASE]
set -eu
cd "$(dirname "$0")/.."

if ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "check_commits: not a git checkout; skipped"
    exit 0
fi
base=${1:-$(git log --diff-filter=A -1 --format=%H -- scripts/check_commits.sh)}
if [ -z "$base" ] || ! git cat-file -e "$base^{commit}" 2>/dev/null; then
    echo "check_commits: no history to check here; skipped"
    exit 0
fi

since=$(git log -1 --format=%ct "$base")
faults=0
for commit in $(git rev-list --no-merges "$base..HEAD"); do
    [ "$(git log -1 --format=%ct "$commit")" -ge "$since" ] || continue
    subject=$(git log -1 --format=%s "$commit")
    body=$(git log -1 --format=%b "$commit" | grep -v '^[[:space:]]*$' || true)
    short=$(git rev-parse --short "$commit")
    length=$(printf '%s' "$subject" | wc -m)
    if [ "$length" -gt 72 ]; then
        echo "$short: subject of $length characters (at most 72): $subject"
        faults=$((faults + 1))
    fi
    if [ -z "$body" ]; then
        echo "$short: no body saying why: $subject"
        faults=$((faults + 1))
    fi
done
if [ "$faults" -gt 0 ]; then
    echo "check_commits: $faults fault(s) in the commit messages since $(git rev-parse --short "$base")" >&2
    exit 1
fi
echo "check_commits: the commit messages since $(git rev-parse --short "$base") have short subjects and bodies"
