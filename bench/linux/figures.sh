#!/usr/bin/env bash
# Figures of the Linux program on the X display it is given (run it through
# tests/linux/with-x.sh): start to the page's first call (the page asks for
# the state as soon as it runs) beside a bare GTK + WebKitGTK window's, CPU
# while idle, resident memory of the program and its web processes.
#   bench/linux/figures.sh PROGRAM [IDLE_SECONDS]   (default 60)
set -euo pipefail
prog=$1
idle=${2:-60}
cache=${XDG_CACHE_HOME:?run through tests/linux/with-x.sh}
hz=$(getconf CLK_TCK)

tree() {  # the program and every process below it
  local all=("$1") next=("$1") p c
  while [ ${#next[@]} -gt 0 ]; do
    local found=()
    for p in "${next[@]}"; do
      for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do found+=("$c"); done
    done
    all+=("${found[@]}")
    next=("${found[@]}")
  done
  echo "${all[@]}"
}
cpu_ticks() {  # utime + stime of the tree
  local t=0 p
  for p in $(tree "$1"); do
    [ -r /proc/"$p"/stat ] || continue
    t=$((t + $(awk '{print $14 + $15}' /proc/"$p"/stat)))
  done
  echo "$t"
}
mem_kib() {  # RSS or Pss (shared pages split between their users) of the tree
  local t=0 p
  for p in $(tree "$1"); do
    t=$((t + $(awk -v k="$2:" '$1 == k {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)))
  done
  echo "$t"
}

# The log lies in the state folder (older versions: the cache folder).
find_log() {
  local d
  for d in "${XDG_STATE_HOME:-$HOME/.local/state}/duskpane" "$cache/duskpane" "$cache"; do
    [ -f "$d/duskpane.log" ] && { echo "$d/duskpane.log"; return 0; }
  done
  return 0
}

# The yardstick: a bare GTK window with one WebKitGTK view set up as the
# card's, loading a small page that calls back at once (built here).
bare=$(mktemp -d "${TMPDIR:-/tmp}/dp-bare.XXXXXX")
g++ -O2 -std=c++20 -o "$bare/bare_webview" "$(dirname "$0")/bare_webview.cpp" \
  $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) 2>/dev/null || { echo "the bare window did not build"; exit 1; }

# Start to the page's first call, from the program's own start-up lines
# (milliseconds since the process started); the bare window's before each.
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
runs=${DP_START_RUNS:-5}
bares=() progs=()
for _ in $(seq "$runs"); do
  bares+=("$(timeout 30 "$bare/bare_webview" 2>/dev/null || echo 0)")
  for f in "${XDG_STATE_HOME:-$HOME/.local/state}/duskpane/duskpane.log" "$cache/duskpane/duskpane.log" "$cache/duskpane.log"; do
    rm -f "$f"
  done
  "$prog" 2>/dev/null &
  pid=$!
  ms=""
  for _ in $(seq 300); do
    log=$(find_log)
    ms=$(grep -m1 -o "start-up: the page's first call at [0-9]*" "$log" 2>/dev/null | grep -o '[0-9]*$' || true)
    [ -n "$ms" ] && break
    sleep 0.05
  done
  [ -n "$ms" ] || { echo "the page never called"; kill $pid; exit 1; }
  progs+=("$ms")
  echo "  start-up steps: $(grep -o 'start-up: .* at [0-9]* ms' "$log" | sed 's/start-up: //' | paste -sd';')"
  kill $pid 2>/dev/null
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -9 $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
done
rm -rf "$bare"
b=$(printf '%s\n' "${bares[@]}" | median)
p=$(printf '%s\n' "${progs[@]}" | median)
echo "start to first call:         $p ms (median of $runs; each: ${progs[*]})"
echo "bare window to first call:   $b ms (median of $runs; each: ${bares[*]})"
awk -v p="$p" -v b="$b" 'BEGIN { printf "ratio program / bare window: %.2f\n", p / b }'

"$prog" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT

sleep 5  # past start-up work
c0=$(cpu_ticks "$pid")
sleep "$idle"
c1=$(cpu_ticks "$pid")
awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$idle" \
  'BEGIN { printf "idle CPU over %d s:          %.2f %% of one core\n", s, 100 * d / hz / s }'
echo "resident memory:             $(($(mem_kib "$pid" Rss) / 1024)) MiB RSS, $(($(mem_kib "$pid" Pss) / 1024)) MiB PSS over $(tree "$pid" | wc -w) processes"
