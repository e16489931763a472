#!/usr/bin/env bash
# Figures of the Linux program on the X display it is given (run it through
# tests/linux/with-x.sh): start to the page's first call (the page asks for
# the state as soon as it runs), CPU while idle, resident memory of the
# program and its web processes.
#   bench/linux/figures.sh PROGRAM [IDLE_SECONDS]   (default 60)
set -euo pipefail
prog=$1
idle=${2:-60}
cache=${XDG_CACHE_HOME:?run through tests/linux/with-x.sh}
log="$cache/duskpane.log"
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

rm -f "$log"
t0=$(date +%s%3N)
"$prog" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
stamp=""
for _ in $(seq 300); do
  stamp=$(grep -m1 "the page's first call" "$log" 2>/dev/null | cut -c1-23 || true)
  [ -n "$stamp" ] && break
  sleep 0.1
done
[ -n "$stamp" ] || { echo "the page never called"; exit 1; }
t1=$(date -d "$stamp" +%s%3N)
echo "start to first state:        $((t1 - t0)) ms"

sleep 5  # past start-up work
c0=$(cpu_ticks "$pid")
sleep "$idle"
c1=$(cpu_ticks "$pid")
awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$idle" \
  'BEGIN { printf "idle CPU over %d s:          %.2f %% of one core\n", s, 100 * d / hz / s }'
echo "resident memory:             $(($(mem_kib "$pid" Rss) / 1024)) MiB RSS, $(($(mem_kib "$pid" Pss) / 1024)) MiB PSS over $(tree "$pid" | wc -w) processes"
