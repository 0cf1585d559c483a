#!/bin/sh
# Installs everything the build, the tests and the benchmarks need on Debian 12.
# Safe to run again: only missing packages are installed.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config
qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl-dev
libjpeg62-turbo-dev libjpeg-turbo-progs
libgtest-dev libgmock-dev libbenchmark-dev
libgif-dev gifsicle
libpng-dev libacl1-dev libzopfli-dev zopfli
optipng
imagemagick jpegoptim libimage-exiftool-perl
clang libclang-rt-14-dev clang-format
xvfb xauth
python3 parallel
help2man man-db bash-completion appstream desktop-file-utils
dpkg-dev file lintian debootstrap x11-utils
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "bootstrap: installing:$missing"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
