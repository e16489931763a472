#!/bin/sh
# Creates the Wine prefix of a build tree once; later calls return at once.
# Several tests may start at the same moment, so creation is serialised.
prefix="$1"
mkdir -p "$prefix.lockdir" 2>/dev/null
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
) 9>"$prefix.lock"
[ -f "$prefix/system.reg" ]
