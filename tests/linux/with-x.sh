#!/usr/bin/env bash
# Runs one command on a private X display with a window manager: Xvfb and
# openbox (or icewm with DP_WM=icewm, whose frames and workspaces behave
# otherwise), both started here and ended by their process ids. The command
# also gets private XDG folders, so nothing lands in the user's own.
#   [DP_WM=icewm] tests/linux/with-x.sh COMMAND [ARGS...]
set -uo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dp-x11.XXXXXX")
chmod 700 "$scratch"
xvfb_pid="" wm_pid=""
finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  # The web processes may still be writing their caches as they end.
  rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap finish EXIT

# Xvfb picks a free display itself and names it, so two runs side by side
# never share one.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
n=$(head -n1 "$scratch/display" 2>/dev/null)
if [ -z "$n" ]; then echo "with-x: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; fi
export DISPLAY=":$n"
mkdir -p "$scratch/runtime" "$scratch/cache" "$scratch/config" "$scratch/state"
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
  XDG_STATE_HOME="$scratch/state"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS LOCALAPPDATA

wm=${DP_WM:-openbox}
case "$wm" in
  openbox) openbox --sm-disable >"$scratch/openbox.log" 2>&1 & ;;
  icewm) icewm >"$scratch/openbox.log" 2>&1 & ;;
  *) echo "with-x: unknown window manager $wm" >&2; exit 1 ;;
esac
wm_pid=$!
# Ready once the manager announces itself on the root window.
ready=""
for _ in $(seq 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then ready=1; break; fi
  sleep 0.05
done
if [ -z "$ready" ]; then echo "with-x: $wm did not start" >&2; cat "$scratch/openbox.log" >&2; exit 1; fi
# It announces itself a moment before it takes windows on, and a window mapped
# in between is never managed: ready once a probe client is, started again
# until it is (each probe ended by its pid).
managed=""
for _ in $(seq 20); do
  xlogo -geometry 1x1+0+0 >/dev/null 2>&1 &
  probe=$!
  for _ in $(seq 20); do
    if xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '0x'; then managed=1; break; fi
    sleep 0.05
  done
  kill "$probe" 2>/dev/null; wait "$probe" 2>/dev/null
  [ -n "$managed" ] && break
done
for _ in $(seq 100); do
  xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '0x' || break
  sleep 0.02
done
if [ -z "$managed" ]; then echo "with-x: $wm never managed a window" >&2; cat "$scratch/openbox.log" >&2; exit 1; fi

"$@"
status=$?
exit $status
