#!/usr/bin/env bash
# Runs one command with a private X display (Xvfb), ended by its process id
# afterwards. Usage: tools/xvfb-run.sh COMMAND [ARGS...]
set -u
n=${DP_DISPLAY_BASE:-100}
while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null; wait $xpid 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
DISPLAY=":$n" "$@"
