#!/usr/bin/env bash
# The running Linux card as a picture: docs/screenshots/linux-timer.png.
#   tests/linux/screenshot.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/linux}
exec tests/linux/with-x.sh bash -c '
  "$0/duskpane" 2>/dev/null & pid=$!
  for _ in $(seq 100); do xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -q "0x[1-9a-f]" && break; sleep 0.1; done
  sleep 3  # the page paints
  "$0/tests-linux/x11shot" docs/screenshots/linux-timer.png DuskPane
  kill "$pid"; wait "$pid"' "$build"
