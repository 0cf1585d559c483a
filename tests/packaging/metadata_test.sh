#!/bin/sh
# The desktop entry and the AppStream metadata pass their validators, and
# the versions the package states (changelog, metadata release) are the
# project's version.
#
# usage: metadata_test.sh SOURCE_DIR PROJECT_VERSION
set -u
src=$1
version=$2
metainfo=$src/resources/org.trimvane.Trimvane.metainfo.xml
desktop=$src/resources/trimvane.desktop
for tool in appstreamcli desktop-file-validate; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/bootstrap.sh installs it)"
        exit 77
    fi
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --no-net: the check must not depend on the network; --explain keeps the
# reason in the log.
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate $metainfo"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"

# The metadata names the desktop entry that is installed beside it.
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metadata's launchable is not $(basename "$desktop")"

# "Open with Trimvane" hands the chosen files to the program, which adds
# them to its list: Exec takes a file list and the four types are named.
grep -q '^Exec=trimvane %F$' "$desktop" || fail "the desktop entry's Exec does not pass the files (%F)"
for type in image/jpeg image/bmp image/gif image/png; do
    grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry's MimeType lacks $type"
done

changelog_version=$(sed -n '1s/^trimvane (\([^)]*\)).*/\1/p' "$src/packaging/changelog")
[ "$changelog_version" = "$version" ] ||
    fail "packaging/changelog starts with version '$changelog_version', the project is $version"
release_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$release_version" = "$version" ] ||
    fail "the newest release in $metainfo is '$release_version', the project is $version"

[ "$failures" -eq 0 ] || exit 1
echo "ok: metadata"
