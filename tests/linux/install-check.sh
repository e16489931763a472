#!/usr/bin/env bash
# cmake --install of the Linux build into a scratch prefix puts the program,
# its desktop entry and its icon where desktops look for them.
#   tests/linux/install-check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/dp-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/duskpane share/applications/duskpane.desktop share/icons/hicolor/scalable/apps/duskpane.svg; do
  [ -f "$prefix/$f" ] || { echo "missing: $f"; fail=1; }
done
[ -x "$prefix/bin/duskpane" ] || { echo "not executable: bin/duskpane"; fail=1; }
entry="$prefix/share/applications/duskpane.desktop"
for line in 'Type=Application' 'Exec=duskpane' 'Icon=duskpane' 'StartupWMClass=DuskPane'; do
  grep -qx "$line" "$entry" || { echo "desktop entry lacks: $line"; fail=1; }
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/duskpane.svg" || { echo "icon is not SVG"; fail=1; }
[ $fail -eq 0 ] && echo "install layout ok"
exit $fail
