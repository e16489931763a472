#!/bin/sh
# Runs a Windows executable under Wine with the build tree's own prefix.
# Usage: wine-run.sh PREFIX EXE [ARGS...]
prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$prefix/system.reg" ]; then
  "$(dirname "$0")/wine-prefix.sh" "$prefix" || exit 1
fi
exec wine "$@"
