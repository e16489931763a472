#!/usr/bin/env bash
# The Debian package on a machine that never saw the project: a clean Debian 12
# root (made with mmdebstrap once, then kept as a tarball), the package installed
# there with apt-get, then `duskpane --version` and a real start on an Xvfb
# display inside the root, until the card's window is up and its page has called.
#   packaging/clean-root-test.sh DEB CACHE_TAR      (as root)
set -euo pipefail
deb=$(realpath "$1")
cache=$2
if [ ! -f "$cache" ]; then
  echo "making a clean Debian 12 root (once; kept in $cache)"
  # mmdebstrap makes a tarball when the name ends in .tar, else a folder.
  part="${cache%.tar}.part.tar"
  # The host's own package sources, so the root sees the same updates.
  sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ]; then
    mmdebstrap --quiet --variant=apt --include=xvfb,xauth,xdotool bookworm "$part" - <"$sources"
  else
    mmdebstrap --quiet --variant=apt --include=xvfb,xauth,xdotool bookworm "$part"
  fi
  mv "$part" "$cache"
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/dp-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
tar -C "$root" -xf "$cache"
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
name=$(basename "$deb")

# A mount namespace of its own: whatever is mounted for the root goes with it.
unshare --mount --propagation private bash -s "$root" "$name" <<'INNER'
set -euo pipefail
root=$1 name=$2
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
mount -t tmpfs tmpfs "$root/tmp/.X11-unix" 2>/dev/null || { mkdir -p "$root/tmp/.X11-unix"; chmod 1777 "$root/tmp/.X11-unix"; }
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root bash -s "$name" <<'CHROOT'
set -euo pipefail
name=$1
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "/tmp/$name" >/tmp/install.log 2>&1 || { tail -30 /tmp/install.log; exit 1; }
echo "installed: $(dpkg-query -W -f='${Package} ${Version}' duskpane)"
v=$(duskpane --version)
echo "duskpane --version: $v"
case "$v" in "DuskPane "*) ;; *) echo "unexpected version text"; exit 1 ;; esac
for f in /usr/share/applications/com.duskpane.DuskPane.desktop /usr/share/metainfo/com.duskpane.DuskPane.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/com.duskpane.DuskPane.png /usr/share/man/man1/duskpane.1.gz; do
  [ -f "$f" ] || { echo "missing after install: $f"; exit 1; }
done
Xvfb :42 -screen 0 1280x800x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X42 ] && break; sleep 0.1; done
export DISPLAY=:42
duskpane >/tmp/duskpane.out 2>&1 &
app=$!
ok=0
for _ in $(seq 600); do
  log=$(find /root -name duskpane.log 2>/dev/null | head -n1)
  if [ -n "$log" ] && grep -q "the page's first call came" "$log" && xdotool search --name '^DuskPane$' >/dev/null 2>&1; then
    ok=1; break
  fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [ $ok -eq 1 ]; then
  echo "the card is up and its page answered: $(grep -h "first call came" "$log")"
else
  echo "the card did not come up"; cat /tmp/duskpane.out; [ -n "${log:-}" ] && cat "$log"
fi
kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true
[ $ok -eq 1 ]
CHROOT
INNER
echo "clean-root install test passed"
