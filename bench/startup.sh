#!/usr/bin/env bash
# Start-up time (process start to the main window mapped) and peak memory of
# jtkz-upgrader under Xvfb, over several runs; prints each run and the medians.
# Needs: xvfb x11-utils time (apt-get install xvfb x11-utils time).
# One xev client watches the root window for the map: a client that polls by
# connecting again and again can crowd the server so that the program itself
# fails to connect.
set -euo pipefail
bin=${1:-build/release/Source/gui/qt/jtkz-upgrader}
runs=${RUNS:-9}
export DISPLAY=:97
work=$(mktemp -d)
Xvfb "$DISPLAY" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
maps=$work/maps
: >"$maps"
(stdbuf -oL xev -root -event substructure | while read -r line; do
  case "$line" in MapNotify*) date +%s%N ;; esac
done >"$maps") &
sleep 0.5
times=() mems=()
for _ in $(seq "$runs"); do
  seen=$(wc -l <"$maps")
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$bin" >/dev/null 2>&1 &
  pid=$!
  until [ "$(wc -l <"$maps")" -gt "$seen" ]; do sleep 0.002; done
  end=$(tail -1 "$maps")
  sleep 0.5
  pkill -TERM -P "$pid" || true
  wait "$pid" 2>/dev/null || true
  ms=$(((end - start) / 1000000))
  kb=$(grep -E '^[0-9]+$' "$work/rss" | tail -1)
  echo "run: ${ms} ms to the window, peak RSS ${kb} KiB"
  times+=("$ms") mems+=("$kb")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median start-up: $(median "${times[@]}") ms; median peak RSS: $(median "${mems[@]}") KiB"
