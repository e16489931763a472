#!/usr/bin/env bash
# Renders the application icon from its vector source into one .ico holding
# six sizes (PNG-compressed entries, as Windows Vista and later read them).
# Needs rsvg-convert (Debian package librsvg2-bin) and python3.
# Usage: tools/make-icon.sh [SVG] [ICO]
set -euo pipefail
cd "$(dirname "$0")/.."
svg=${1:-src/webview/webview2/res/duskpane.svg}
ico=${2:-src/webview/webview2/res/duskpane.ico}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes=(16 24 32 48 64 256)
for s in "${sizes[@]}"; do
  rsvg-convert -w "$s" -h "$s" -f png -o "$tmp/$s.png" "$svg"
done
python3 - "$ico" "$tmp" "${sizes[@]}" <<'PY'
import struct, sys
out, tmp, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
pngs = [open(f"{tmp}/{s}.png", "rb").read() for s in sizes]
head = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
dirs, data = b"", b""
for s, png in zip(sizes, pngs):
    dim = 0 if s >= 256 else s
    dirs += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset + len(data))
    data += png
open(out, "wb").write(head + dirs + data)
PY
echo "wrote $ico (${sizes[*]})"
