#!/bin/sh
# Renders the program icon trimvane.png (256 x 256) from trimvane.svg with
# Qt's SVG plugin. The PNG is kept in the repository so building needs no
# SVG renderer; run this again after editing the SVG.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC render_icon.cpp -o "$tmp/render_icon" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/render_icon" trimvane.svg trimvane.png 256
