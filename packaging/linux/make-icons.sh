#!/usr/bin/env bash
# Renders the application icon's PNG sizes for the Linux icon theme from its
# vector source (the scalable icon installs as it is). Run after the SVG
# changes; the PNGs are kept in the repository so a build needs no renderer.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../.."
svg=src/webview/webview2/res/duskpane.svg
for s in 16 24 32 48 64 128 256; do
  mkdir -p "packaging/linux/icons/${s}x${s}"
  rsvg-convert -w "$s" -h "$s" -f png -o "packaging/linux/icons/${s}x${s}/com.duskpane.DuskPane.png" "$svg"
done
echo "icons written"
