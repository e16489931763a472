#!/usr/bin/env bash
# The Linux package as a distribution would check it: the desktop entry and the
# AppStream metadata validate cleanly, the metadata names this version, and the
# Debian package built from the same install rules passes lintian with no error.
#   packaging/check-linux.sh BUILD_DIR     (a configured, built Linux build tree)
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1
id=com.duskpane.DuskPane
fail=0
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build"; exit 1; }

desktop-file-validate "packaging/linux/$id.desktop" || fail=1
# Warnings fail the validation as errors do; pedantic hints do not.
appstreamcli validate --no-net --no-color "packaging/linux/$id.metainfo.xml" || fail=1
grep -q "<release version=\"$version\"" "packaging/linux/$id.metainfo.xml" ||
  { echo "the metadata has no release $version"; fail=1; }
grep -q "\"DuskPane $version\"" packaging/linux/duskpane.1 ||
  { echo "the manual page names another version than $version"; fail=1; }

out=$(mktemp -d "${TMPDIR:-/tmp}/dp-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log"; echo "cpack failed"; exit 1
fi
deb="$out/duskpane_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$out"; echo "no $(basename "$deb")"; exit 1; }
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/duskpane ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/icons/hicolor/16x16/apps/$id.png \
         ./usr/share/icons/hicolor/256x256/apps/$id.png ./usr/share/man/man1/duskpane.1.gz \
         ./usr/share/doc/duskpane/copyright ./usr/share/doc/duskpane/changelog.gz; do
  grep -qx "$f" <<<"$contents" || { echo "the package lacks $f"; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libwebkit2gtk-4.1 libgtk-3 libx11; do
  grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; fail=1; }
done
# Errors fail; the warnings left are listed (and explained in the README).
lintian --fail-on error --tag-display-limit 0 "$deb" || fail=1
[ $fail -eq 0 ] && echo "package check: $(basename "$deb") ok (Depends: $depends)"
exit $fail
