#!/bin/sh
# Checks that the C++ lines changed since BASE follow .clang-format; the
# lines nobody touched are left as they are. BASE defaults to the commit
# that last changed .clang-format, so every change since the style was
# set is checked.
#
#   scripts/check_format.sh [BASE]     # prints the fix as a diff, exit 1
#   git clang-format BASE              # applies it
set -eu
cd "$(dirname "$0")/.."

if ! git rev-parse --git-dir >/dev/null 2>&1; then
    echo "check_format: not a git checkout; skipped"
    exit 0
fi
if ! command -v git-clang-format >/dev/null 2>&1; then
    echo "check_format: git-clang-format is missing (scripts/bootstrap.sh installs clang-format)" >&2
    exit 1
fi

base=${1:-$(git log -1 --format=%H -- .clang-format)}
if [ -z "$base" ]; then
    echo "check_format: .clang-format has no history here; skipped"
    exit 0
fi

diff=$(git clang-format --quiet --diff --extensions cpp,h "$base" -- src tests bench 2>&1 || true)
case "$diff" in
    "" | "no modified files to format"* | "clang-format did not modify any files"*)
        echo "check_format: the lines changed since $(git rev-parse --short "$base") follow .clang-format"
        exit 0 ;;
esac
printf '%s\n' "$diff"
echo "check_format: lines changed since $(git rev-parse --short "$base") do not follow .clang-format;" \
     "run: git clang-format $base" >&2
exit 1
