#!/usr/bin/env bash
# cmake --install of the Linux build into a scratch prefix puts the program,
# its desktop entry, metadata, icons and manual where desktops look for them,
# and the installed program says its version without opening a window.
#   tests/linux/install-check.sh BUILD_DIR
set -euo pipefail
build=$1
id=com.duskpane.DuskPane
prefix=$(mktemp -d "${TMPDIR:-/tmp}/dp-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/duskpane share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/man/man1/duskpane.1.gz \
         share/doc/duskpane/copyright; do
  [ -f "$prefix/$f" ] || { echo "missing: $f"; fail=1; }
done
for s in 16 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png"
  [ "$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "no PNG icon at ${s}x${s}"; fail=1; }
done
[ -x "$prefix/bin/duskpane" ] || { echo "not executable: bin/duskpane"; fail=1; }
entry="$prefix/share/applications/$id.desktop"
for line in 'Type=Application' 'Exec=duskpane' "Icon=$id" 'StartupWMClass=DuskPane'; do
  grep -qx "$line" "$entry" || { echo "desktop entry lacks: $line"; fail=1; }
done
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
  { echo "the metadata does not launch $id.desktop"; fail=1; }
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || { echo "icon is not SVG"; fail=1; }
# No display at all: a window would fail; the version alone must not need one.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/duskpane" --version) || { echo "--version failed"; fail=1; }
[ "$said" = "DuskPane $version" ] || { echo "--version said: $said"; fail=1; }
[ $fail -eq 0 ] && echo "install layout ok"
exit $fail
