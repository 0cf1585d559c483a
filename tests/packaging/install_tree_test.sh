#!/bin/sh
# Installs the build into a private prefix, as the Debian package does into
# /usr, and uses it from there: every file the package ships is in place,
# trimvane-cli reduces the installed samples from another folder, man
# finds both pages, and the window finds the samples and the drag pointer
# in <prefix>/share/trimvane.
#
# usage: install_tree_test.sh BUILD_DIR MANPAGES
#   MANPAGES: ON when the build makes the manual pages
set -u
build=$(realpath "$1")
manpages=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
prefix=$work/usr
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
}

gui=no
[ -e "$build/trimvane" ] && gui=yes
expected="bin/trimvane-cli
share/bash-completion/completions/trimvane-cli
share/doc/trimvane/changelog.gz
share/doc/trimvane/copyright
share/trimvane/drag.ico"
if [ "$manpages" = ON ]; then expected="$expected
share/man/man1/trimvane-cli.1.gz"; fi
if [ $gui = yes ]; then
    expected="$expected
bin/trimvane
share/applications/trimvane.desktop
share/icons/hicolor/256x256/apps/trimvane.png
share/icons/hicolor/scalable/apps/trimvane.svg
share/metainfo/org.trimvane.Trimvane.metainfo.xml"
    if [ "$manpages" = ON ]; then expected="$expected
share/man/man1/trimvane.1.gz"; fi
fi
for file in $expected; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for program in trimvane-cli trimvane; do
    [ ! -e "$prefix/bin/$program" ] || [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done
samples=$prefix/share/trimvane/Samples
count=$(find "$samples" -type f | wc -l)
[ "$count" -ge 4 ] || fail "only $count files in $samples"

# The command line, started from an unrelated folder.
mkdir "$work/elsewhere" "$work/elsewhere/out"
cd "$work/elsewhere" || exit 1
"$prefix/bin/trimvane-cli" -o out "$samples" >"$work/cli.out" 2>"$work/cli.err"
status=$?
written=$(find out -type f | wc -l)
[ "$written" -eq "$count" ] || fail "trimvane-cli wrote $written results for $count samples"
if command -v optipng >/dev/null; then
    [ $status -eq 0 ] || fail "trimvane-cli exit status $status: $(cat "$work/cli.out" "$work/cli.err")"
    # A sample already as small as it gets comes back the same size.
    grep -Eq "^total: [0-9]+ reduced, 0 skipped, 0 failed(, [0-9]+ same size)?;" "$work/cli.out" &&
        [ "$(grep -Ec '^(reduced|same size) ' "$work/cli.out")" -eq "$count" ] || fail "not every sample reduced: $(cat "$work/cli.out")"
fi

# man finds the pages under the prefix.
if command -v man >/dev/null && [ "$manpages" = ON ]; then
    for page in trimvane-cli $([ $gui = yes ] && echo trimvane); do
        MANPATH=$prefix/share/man man -w "$page" 2>/dev/null | grep -qx "$prefix/share/man/man1/$page.1.gz" ||
            fail "man does not find $page in $prefix/share/man"
    done
fi

# The window: its report of the files it found, once it is up.
if [ $gui = yes ]; then
    mkdir "$work/home"
    HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=offscreen \
        QT_LOGGING_RULES=trimvane.files.info=true "$prefix/bin/trimvane" 2>"$work/window.log" &
    pid=$!
    tries=0
    until grep -q "^trimvane.files: skin:" "$work/window.log" || [ $tries -ge 300 ]; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
        tries=$((tries + 1))
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    grep -qx "trimvane.files: samples folder: $samples/ found" "$work/window.log" ||
        fail "the window did not find $samples"
    grep -qx "trimvane.files: sample files the button adds: $count" "$work/window.log" ||
        fail "the sample button would not add the $count samples"
    grep -qx "trimvane.files: drag pointer: $prefix/share/trimvane/drag.ico loaded" "$work/window.log" ||
        fail "the window did not load the drag pointer"
    [ $failures -eq 0 ] || cat "$work/window.log"
fi

[ $failures -eq 0 ] || exit 1
echo "ok: installed into $prefix and used from there"
