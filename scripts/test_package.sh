#!/bin/sh
# Installs the Debian package into a fresh minimal Debian 12 root and uses
# it there as a user would:
#   1. lintian reports no error on the package;
#   2. `apt-get install ./trimvane_*.deb` installs it with what it depends
#      on and recommends, and every library the programs and Qt's X11
#      plugin need is found;
#   3. `trimvane-cli -o out /usr/share/trimvane/Samples` reduces every
#      sample;
#   4. the window starts under Xvfb (a window titled "Trimvane" is mapped)
#      and reports that it found the installed samples, which "Load
#      Sample/Example Files" adds, and the drag pointer;
#   5. `man` shows both pages and bash loads the completion.
#
# usage: scripts/test_package.sh [PACKAGE.deb]    (as root; default: the
#        newest build-package/trimvane_*.deb that `make package` wrote)
#
# Needs root, debootstrap, xvfb-run, xwininfo (x11-utils), lintian and a
# Debian mirror. Environment:
#   TEST_ROOT      the root, made anew at each run
#                  (default /var/tmp/trimvane-package-root)
#   DEBIAN_MIRROR  default http://deb.debian.org/debian
#   KEEP_ROOT=1    leave the root in place afterwards
set -eu
cd "$(dirname "$0")/.."

root=${TEST_ROOT:-/var/tmp/trimvane-package-root}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=/var/tmp/trimvane-package-root.debs
marker=.trimvane-package-test-root

say() { printf '== %s\n' "$*"; }
die() { printf 'test_package: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run as root (it makes a Debian root with debootstrap and chroot)"
for tool in debootstrap chroot xvfb-run xwininfo lintian dpkg-deb; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/bootstrap.sh installs it)"
done
deb=${1:-$(ls -t build-package/trimvane_*.deb 2>/dev/null | head -n 1)}
[ -n "$deb" ] && [ -f "$deb" ] || die "no package: run make package first, or name the .deb"
deb=$(realpath "$deb")
case $root in /*) ;; *) die "TEST_ROOT must be an absolute path" ;; esac
[ "$root" != / ] || die "TEST_ROOT must not be /"

# Everything mounted inside the root, innermost first.
unmount_all() {
    for m in $(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r); do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
}
remove_root() {
    [ -e "$root" ] || return 0
    [ -e "$root/$marker" ] || [ -z "$(ls -A "$root")" ] ||
        die "$root exists and was not made by this script; remove it or set TEST_ROOT"
    unmount_all
    if awk -v r="$root/" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
        die "cannot unmount everything below $root"
    fi
    rm -rf --one-file-system "$root"
}
window_pid=
cleanup() {
    [ -z "$window_pid" ] || kill "$window_pid" 2>/dev/null || true
    unmount_all
    if [ "${KEEP_ROOT:-}" = 1 ]; then echo "the root stays in $root"; else remove_root; fi
}
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

say "lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || die "lintian reports errors"

say "a fresh Debian 12 root in $root"
remove_root
mkdir -p "$root" "$cache"
touch "$root/$marker"
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; die "debootstrap failed"; }
mount -t proc proc "$root/proc" 2>/dev/null || echo "(no /proc in the root: mounting is not allowed here)"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

say "apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" >"$root/tmp/install.log" 2>&1 ||
    { tail -n 30 "$root/tmp/install.log"; die "the package does not install"; }
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' trimvane optipng
in_root dpkg-query -W trimvane optipng >/dev/null || die "trimvane or its recommended optipng is not installed"
version=$(in_root dpkg-query -W -f='${Version}' trimvane)
for program in trimvane trimvane-cli; do
    [ "$(in_root $program --version)" = "$program $version" ] || die "$program --version is not the package's version $version"
done
plugin=$(in_root sh -c 'ls /usr/lib/*/qt6/plugins/platforms/libqxcb.so' | head -n 1)
for file in /usr/bin/trimvane /usr/bin/trimvane-cli $plugin; do
    if in_root ldd "$file" | grep "not found"; then die "$file: libraries not found"; fi
done

say "trimvane-cli -o out /usr/share/trimvane/Samples"
samples=$(in_root sh -c 'ls /usr/share/trimvane/Samples | wc -l')
in_root sh -c 'cd /root && mkdir -p out && trimvane-cli -o out /usr/share/trimvane/Samples' >"$root/tmp/cli.out" ||
    { cat "$root/tmp/cli.out"; die "trimvane-cli failed"; }
cat "$root/tmp/cli.out"
grep -q "^total: $samples reduced, 0 skipped, 0 failed" "$root/tmp/cli.out" || die "not every one of the $samples samples was reduced"
[ "$(in_root sh -c 'ls /root/out | wc -l')" -eq "$samples" ] || die "not every result was written"

say "the window under Xvfb"
# The X server runs outside the root; the program reaches it through its
# socket (bound into the root where mounting is allowed; Linux's abstract
# socket otherwise) with a copy of the cookie.
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" 2>/dev/null || true
export root
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    cp "$XAUTHORITY" "$root/tmp/xauthority"
    chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" \
        XAUTHORITY=/tmp/xauthority QT_LOGGING_RULES=trimvane.files.info=true \
        trimvane >"$root/tmp/window.log" 2>&1 &
    pid=$!
    tries=0
    until grep -qs "^trimvane.files: skin:" "$root/tmp/window.log" || [ $tries -ge 600 ]; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1; tries=$((tries + 1))
    done
    sleep 1
    xwininfo -root -tree >"$root/tmp/windows.txt"
    if kill -0 $pid 2>/dev/null; then echo running >"$root/tmp/window.state"; fi
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null || true
'
cat "$root/tmp/window.log"
[ -f "$root/tmp/window.state" ] || die "the window program ended by itself"
grep -q '"Trimvane"' "$root/tmp/windows.txt" || die "no window titled Trimvane on the display"
grep -qx "trimvane.files: samples folder: /usr/share/trimvane/Samples/ found" "$root/tmp/window.log" ||
    die "the window did not find the installed samples"
grep -qx "trimvane.files: sample files the button adds: $samples" "$root/tmp/window.log" ||
    die "\"Load Sample/Example Files\" would not add the $samples samples"
grep -qx "trimvane.files: drag pointer: /usr/share/trimvane/drag.ico loaded" "$root/tmp/window.log" ||
    die "the window did not load the drag pointer"
umount "$root/tmp/.X11-unix" 2>/dev/null || true

say "man pages and bash completion"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq man-db bash-completion >/dev/null 2>&1 ||
    die "cannot install man-db and bash-completion into the root"
for page in trimvane-cli trimvane; do
    in_root env MANWIDTH=80 man -P cat "$page" >"$root/tmp/$page.man" 2>"$root/tmp/$page.man.err" ||
        die "man $page: $(cat "$root/tmp/$page.man.err")"
    head -n 6 "$root/tmp/$page.man"
done
grep -q "^EXIT STATUS" "$root/tmp/trimvane-cli.man" || die "man trimvane-cli shows no EXIT STATUS"
in_root bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader trimvane-cli; complete -p trimvane-cli' |
    grep -q "_trimvane_cli" || die "bash does not load the completion of trimvane-cli"

say "ok: the package installs in a fresh Debian 12 root and works there"
