#!/usr/bin/env bash
# Start-up time (process start to the main window mapped) and peak memory of
# jtkz-upgrader under Xvfb, over several runs; prints each run and the medians.
# Needs: xvfb xdotool time (apt-get install xvfb xdotool time).
set -euo pipefail
bin=${1:-build/release/Source/app/jtkz-upgrader}
runs=${RUNS:-7}
export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
times=() mems=()
for _ in $(seq "$runs"); do
  out=$(mktemp)
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$out" "$bin" >/dev/null 2>&1 &
  pid=$!
  xdotool search --sync --onlyvisible --name '^JtKzUpgrader$' >/dev/null
  end=$(date +%s%N)
  sleep 0.5
  pkill -TERM -P "$pid" || true
  wait "$pid" 2>/dev/null || true
  ms=$(( (end - start) / 1000000 ))
  kb=$(grep -E '^[0-9]+$' "$out" | tail -1)
  rm -f "$out"
  echo "run: ${ms} ms to the window, peak RSS ${kb} KiB"
  times+=("$ms") mems+=("$kb")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median start-up: $(median "${times[@]}") ms; median peak RSS: $(median "${mems[@]}") KiB"
