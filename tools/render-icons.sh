#!/bin/sh
# Renders the icon's PNG sizes from its SVG (needs rsvg-convert, package
# librsvg2-bin). Run after changing packaging/icons/com.vortane.Lintra.svg and
# commit the PNGs: the build installs them as they are.
set -eu
cd "$(dirname "$0")/../packaging/icons"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" com.vortane.Lintra.svg -o "png/com.vortane.Lintra-$size.png"
done
